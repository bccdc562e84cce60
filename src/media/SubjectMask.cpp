// The subject mask on OpenCV's GrabCut. Its headers stay in this file.
#include "media/SubjectMask.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// The band along the edges that seeds the background, as a share of the shorter side.
constexpr double kEdgeBandShare = 0.04;
constexpr int kGrabCutRounds = 5;
// A region smaller than this share of the frame, or of the largest region, is a speck.
constexpr double kSpeckOfFrame = 0.002;
constexpr double kSpeckOfLargest = 0.05;
// Less than this share of the frame is no subject; more than this share of the area inside
// the band is the whole picture, not a subject in it.
constexpr double kLeastSubject = 0.005;
constexpr double kMostOfInside = 0.9;
// A picture whose channels all vary less than this (standard deviation, 0 ... 255) is plain.
constexpr double kPlainDeviation = 1.0;
// Noise of this standard deviation, added to the copy GrabCut sees. A flat background gives its
// colour model almost no spread, and then the slightest deviation (a JPEG's ringing around the
// subject) counts as subject; with the noise a few levels of difference no longer decide.
constexpr double kDitherDeviation = 3.0;

}  // namespace

std::variant<SubjectMask, NoSubject> findSubject(std::span<const std::uint8_t> rgb, int width, int height) {
    if (width < 8 || height < 8 || rgb.size() < std::size_t(width) * std::size_t(height) * 3)
        return NoSubject::none;
    try {
        const cv::Mat source(height, width, CV_8UC3, const_cast<std::uint8_t*>(rgb.data()));
        cv::Scalar mean, deviation;
        cv::meanStdDev(source, mean, deviation);
        if (std::max({deviation[0], deviation[1], deviation[2]}) < kPlainDeviation) return NoSubject::none;

        // The models start from k-means and the dither from OpenCV's generator of this thread:
        // the same seed every time gives the same cut for the same picture.
        cv::theRNG().state = 0x5eed;
        cv::Mat dither(height, width, CV_16SC3), image;
        cv::randn(dither, cv::Scalar::all(0), cv::Scalar::all(kDitherDeviation));
        cv::add(source, dither, image, cv::noArray(), CV_8UC3);

        int band = std::max(2, int(std::lround(std::min(width, height) * kEdgeBandShare)));
        cv::Rect inside(band, band, width - 2 * band, height - 2 * band);
        cv::Mat mask(height, width, CV_8UC1, cv::Scalar(cv::GC_BGD));
        mask(inside).setTo(cv::Scalar(cv::GC_PR_FGD));
        cv::Mat backgroundModel, subjectModel;
        cv::grabCut(image, mask, cv::Rect(), backgroundModel, subjectModel, kGrabCutRounds, cv::GC_INIT_WITH_MASK);

        cv::Mat kept = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
        cv::Mat labels, stats, centroids;
        int count = cv::connectedComponentsWithStats(kept, labels, stats, centroids, 8, CV_32S);
        int largest = 0;
        for (int i = 1; i < count; ++i) largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
        double frame = double(width) * height;
        double least = std::max(frame * kSpeckOfFrame, largest * kSpeckOfLargest);
        std::vector<std::uint8_t> keep(std::size_t(count), 0);
        double area = 0;
        for (int i = 1; i < count; ++i) {
            int a = stats.at<int>(i, cv::CC_STAT_AREA);
            if (a < least) continue;
            keep[std::size_t(i)] = 255;
            area += a;
        }
        if (area < frame * kLeastSubject || area > double(inside.area()) * kMostOfInside) return NoSubject::none;

        SubjectMask out(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            const int* row = labels.ptr<int>(y);
            for (int x = 0; x < width; ++x) out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = keep[std::size_t(row[x])];
        }
        return out;
    } catch (const cv::Exception&) {
        return NoSubject::failed;
    }
}

}  // namespace media
