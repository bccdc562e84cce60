// Background removal: the subject kept opaque where it was, the background transparent, the
// whole frame upright in a PNG without the source's metadata; pictures with no subject that
// stands apart get the no-subject answer and leave nothing behind.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "media/MediaEngine.h"
#include "media/MediaExport.h"
#include "media/SubjectMask.h"

namespace fs = std::filesystem;
using media::EngineError;
using media::JobResult;

namespace {

// Checks background removal on painted pictures whose true subject is known exactly. A picture is
// painted from a background function and discs, written by the fixture through libvips into the
// test's own directory, cut, and read back, and its alpha is compared with the same disc geometry
// that painted it. Edges may differ a little after compression and scaling, so shapes are held to
// an overlap or a count of wrong pixels, while names, sizes and errors are compared exactly.
// Directory listings show that refused pictures leave no extra files. The last test calls the
// subject finder directly on pixels in memory.
struct Disc {
    double x, y, r;  // centre and radius, in pixels
    // Compares squared distances, with the rim included: for centre (60, 40) and radius 20, pixel
    // (80, 40) gives 400 <= 400 and is covered, while (81, 40) gives 441 and is not.
    bool covers(int px, int py) const { return (px - x) * (px - x) + (py - y) * (py - y) <= r * r; }
};

// A w×h RGB picture: `background(x, y)` with each disc painted over it in `ink`.
struct Picture {
    int width, height;
    // Rows from the top without padding, three bytes a pixel, so the size must be width * height *
    // 3.
    std::vector<std::uint8_t> rgb;
};
Picture paint(int w, int h, const std::function<std::array<std::uint8_t, 3>(int, int)>& background,
              const std::vector<Disc>& discs = {}, std::array<std::uint8_t, 3> ink = {200, 40, 30}) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto colour = background(x, y);
            for (auto& d : discs)
                if (d.covers(x, y)) colour = ink;
            // In a picture 120 wide, pixel (60, 40) starts at byte (40 * 120 + 60) * 3 = 14580.
            std::copy(colour.begin(), colour.end(), p.rgb.begin() + (std::size_t(y) * w + x) * 3);
        }
    return p;
}

// Captures by value, so the returned function stays valid after this call's arguments are gone.
auto plain(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return [=](int, int) { return std::array<std::uint8_t, 3>{r, g, b}; };
}

// Alpha and colour of a written cut-out.
struct Cutout {
    int width = 0, height = 0, bands = 0;
    bool hasExif = false;
    // Filled only for a four-band image. alpha() and colour() index it unchecked with four bytes a
    // pixel, so they need bands == 4 and a position inside the frame.
    std::vector<std::uint8_t> pixels;
    std::uint8_t alpha(int x, int y) const { return pixels[(std::size_t(y) * width + x) * 4 + 3]; }
    const std::uint8_t* colour(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
};

struct CutoutDir : ::testing::Test {
    fs::path dir = base::makePrivateTempDirectory("media-cutout-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override {
        // Starts from an empty directory whatever the path held, since entries() is compared with
        // exact lists.
        fs::remove_all(dir);
        fs::create_directories(dir);
        vips_init("tests");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The suffix of `name` picks the file format. A nonzero orientation also adds GPS fields, so
    // one source serves both the turning and the metadata checks.
    fs::path write(const Picture& p, const std::string& name, int orientation = 0) {
        VipsImage* image = vips_image_new_from_memory_copy(p.rgb.data(), p.rgb.size(), p.width, p.height, 3,
                                                           VIPS_FORMAT_UCHAR);
        if (orientation) {
            vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
            vips_image_set_string(image, "exif-ifd3-GPSLatitudeRef", "N");
            vips_image_set_string(image, "exif-ifd3-GPSLatitude", "52/1 31/1 0/1");
        }
        auto path = dir / name;
        // EXPECT rather than ASSERT: gtest's ASSERT returns without a value, which a function
        // returning a path cannot do, and the image still has to be released below.
        EXPECT_EQ(vips_image_write_to_file(image, path.c_str(), nullptr), 0) << vips_error_buffer();
        g_object_unref(image);
        return path;
    }

    // An unreadable file gives an empty Cutout with zero sizes and bands, so the caller's size or
    // band assertion is what fails.
    static Cutout read(const fs::path& path) {
        Cutout out;
        VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
        if (!image) return out;
        out.width = image->Xsize;
        out.height = image->Ysize;
        out.bands = image->Bands;
        out.hasExif = vips_image_get_typeof(image, VIPS_META_EXIF_NAME) != 0;
        if (out.bands == 4) {
            size_t size = 0;
            // libvips hands over a buffer that the caller must release with g_free once it is
            // copied.
            auto* data = static_cast<std::uint8_t*>(vips_image_write_to_memory(image, &size));
            out.pixels.assign(data, data + size);
            g_free(data);
        }
        g_object_unref(image);
        return out;
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::ranges::sort(names);
        return names;
    }
};

// Intersection over union of the opaque pixels with a disc, counted inside the disc's box
// grown by half its radius.
double discIou(const Cutout& c, const Disc& d) {
    int inter = 0, uni = 0;
    // For centre (399, 600) and radius 220 the box spans x 69 to 728 and y 270 to 929. Opaque
    // pixels outside it do not lower the score, so callers check the rest of the frame separately.
    for (int y = std::max(0, int(d.y - 1.5 * d.r)); y < std::min(c.height, int(d.y + 1.5 * d.r)); ++y)
        for (int x = std::max(0, int(d.x - 1.5 * d.r)); x < std::min(c.width, int(d.x + 1.5 * d.r)); ++x) {
            // Soft edges are split at half: alpha 128 and above counts as opaque.
            bool opaque = c.alpha(x, y) > 127, in = d.covers(x, y);
            inter += opaque && in;
            uni += opaque || in;
        }
    // An empty box, or one with neither disc nor opaque pixels, scores 0 and so fails the
    // threshold instead of dividing by zero.
    return uni ? double(inter) / uni : 0;
}

TEST_F(CutoutDir, ADiscOnAPlainBackgroundComesOutOpaqueOnATransparentFrame) {
    // Larger than the size the subject is looked for at, so the mask is scaled back up; held
    // on its side by its orientation, with EXIF and GPS that must not travel.
    const int w = 1200, h = 800;
    Disc disc{600, 400, 220};
    auto source = write(paint(w, h, plain(235, 235, 225), {disc}), "photo one.jpg", 6);

    auto outcome = media::removeBackground(source);
    auto* result = std::get_if<JobResult>(&outcome);
    ASSERT_TRUE(result) << std::get<EngineError>(outcome).message();
    EXPECT_EQ(result->output, dir / "photo one-nobg.png");
    EXPECT_EQ(result->originalBytes, std::int64_t(fs::file_size(source)));
    EXPECT_EQ(result->outputBytes, std::int64_t(fs::file_size(result->output)));

    auto cut = read(result->output);
    ASSERT_EQ(cut.bands, 4);
    // Upright: the orientation turned the frame, and nothing of the metadata came along.
    EXPECT_EQ(cut.width, h);
    EXPECT_EQ(cut.height, w);
    EXPECT_FALSE(cut.hasExif);
    // Orientation 6 is shown by a quarter turn clockwise, which takes stored (x, y) to (h - 1 - y,
    // x): the centre (600, 400) moves to (399, 600) in a frame 800 wide and 1200 high.
    Disc upright{double(h) - 1 - disc.y, disc.x, disc.r};
    EXPECT_GE(discIou(cut, upright), 0.95);
    EXPECT_EQ(cut.alpha(int(upright.x), int(upright.y)), 255);
    // The ink is 200, 40, 30; the bounds leave room for JPEG loss yet exclude the background,
    // whose green is 235.
    EXPECT_GT(cut.colour(int(upright.x), int(upright.y))[0], 180);  // the subject keeps its colour
    EXPECT_LT(cut.colour(int(upright.x), int(upright.y))[1], 70);
    // Four corners and a point near the top middle, (400, 30), well above the disc, whose upper
    // rim is at y = 380.
    for (auto [x, y] : {std::pair{0, 0}, {cut.width - 1, 0}, {0, cut.height - 1}, {cut.width - 1, cut.height - 1},
                        {cut.width / 2, 30}})
        EXPECT_EQ(cut.alpha(x, y), 0) << x << "," << y;

    // A second cut of the same photo takes the next name.
    auto again = media::removeBackground(source);
    ASSERT_TRUE(std::holds_alternative<JobResult>(again));
    EXPECT_EQ(std::get<JobResult>(again).output, dir / "photo one-nobg-2.png");
}

TEST_F(CutoutDir, TwoDiscsOnAGradientBothStayAndTheRestGoes) {
    const int w = 480, h = 320;
    Disc left{130, 170, 70}, right{350, 140, 55};
    // Runs from (60, 170, 200) at x = 0 to (179, 111, 200) at x = 479, so no single background
    // colour fits the whole frame.
    auto gradient = [&](int x, int) {
        return std::array<std::uint8_t, 3>{std::uint8_t(60 + x * 120 / w), std::uint8_t(170 - x * 60 / w), 200};
    };
    auto source = write(paint(w, h, gradient, {left, right}, {240, 200, 20}), "pair.png");
    auto outcome = media::removeBackground(source, dir / "out");
    // An output folder that does not exist: the name cannot be taken.
    ASSERT_EQ(outcome, media::JobOutcome(EngineError{EngineError::Kind::destinationCreationFailed, {}}));
    fs::create_directory(dir / "out");
    outcome = media::removeBackground(source, dir / "out");
    auto* result = std::get_if<JobResult>(&outcome);
    ASSERT_TRUE(result) << std::get<EngineError>(outcome).message();
    EXPECT_EQ(result->output, dir / "out" / "pair-nobg.png");
    auto cut = read(result->output);
    ASSERT_EQ(cut.width, w);
    ASSERT_EQ(cut.height, h);
    // The two boxes do not meet (the left ends at x = 234, the right starts at 267), so neither
    // disc counts against the other's score.
    EXPECT_GE(discIou(cut, left), 0.9);
    EXPECT_GE(discIou(cut, right), 0.9);
    int strayOpaque = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) strayOpaque += !left.covers(x, y) && !right.covers(x, y) && cut.alpha(x, y) > 127;
    // At most 1535 of the 153600 pixels may be opaque outside both discs, soft rims included; this
    // covers what the boxes of discIou leave out.
    EXPECT_LT(strayOpaque, w * h / 100);
}

TEST_F(CutoutDir, NoSubjectThatStandsApartWritesNothing) {
    // The fixed seed gives the same noise on each run, so the refusal does not depend on chance.
    std::mt19937 random(7);
    auto noise = [&](int, int) {
        return std::array<std::uint8_t, 3>{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
    };
    struct Case {
        const char* name;
        Picture picture;
    };
    Case cases[] = {
        {"plain.png", paint(300, 200, plain(90, 120, 150))},
        {"noise.png", paint(300, 200, noise)},
        // All subject but a thin margin: the picture itself, not a subject in it.
        {"filled.png", paint(300, 200, [](int x, int y) {
             // The distance to the nearest side decides: a 10-pixel border stays light and the
             // inner 280 by 180 is red, 84% of the picture.
             bool margin = std::min({x, y, 299 - x, 199 - y}) < 10;
             return margin ? std::array<std::uint8_t, 3>{250, 250, 250} : std::array<std::uint8_t, 3>{200, 30, 30};
         })},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = write(c.picture, c.name);
        auto outcome = media::removeBackground(source);
        ASSERT_TRUE(std::holds_alternative<EngineError>(outcome));
        EXPECT_EQ(std::get<EngineError>(outcome).message(), "No foreground subject detected in this image.");
    }
    // Only the three sources remain, so neither an output nor a temporary file was left beside
    // them.
    EXPECT_EQ(entries(), (std::vector<std::string>{"filled.png", "noise.png", "plain.png"}));
}

TEST_F(CutoutDir, UnreadableFilesAreRefusedAndTheWorkerRunsTheCut) {
    std::ofstream(dir / "notes.jpg") << "plain text";
    auto unreadable = media::JobOutcome(EngineError{EngineError::Kind::unreadableImage, {}});
    EXPECT_EQ(media::removeBackground(dir / "notes.jpg"), unreadable);
    EXPECT_EQ(media::removeBackground(dir / "gone.png"), unreadable);
    // A directory given as the source gets the same answer as a missing file or one that is not an
    // image.
    EXPECT_EQ(media::removeBackground(dir), unreadable);
    EXPECT_EQ(entries(), std::vector<std::string>{"notes.jpg"});

    // The studio's mode reaches the cut.
    auto source = write(paint(200, 150, plain(250, 250, 250), {{100, 75, 40}}), "-dot.png");
    auto outcome = media::runMediaJob(source, {.tab = media::StudioTab::removeBackground});
    ASSERT_TRUE(std::holds_alternative<JobResult>(outcome)) << std::get<EngineError>(outcome).message();
    // The leading dash stays in the output's name.
    EXPECT_EQ(std::get<JobResult>(outcome).output, dir / "-dot-nobg.png");
}

TEST(SubjectMask, FindsTheDiscAndIsTheSameEveryTime) {
    Disc disc{60, 40, 20};
    auto p = paint(120, 80, plain(10, 90, 10), {disc}, {250, 250, 250});
    auto first = media::findSubject(p.rgb, p.width, p.height);
    ASSERT_TRUE(std::holds_alternative<media::SubjectMask>(first));
    auto& mask = std::get<media::SubjectMask>(first);
    ASSERT_EQ(mask.size(), std::size_t(120 * 80));
    // Counts errors both ways, disc pixels missed and background taken; fewer than 40 is about 3%
    // of the disc's roughly 1257 pixels.
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) wrong += (mask[std::size_t(y) * 120 + x] == 255) != disc.covers(x, y);
    EXPECT_LT(wrong, 40);
    // Compares the whole result, so the second mask must match the first byte for byte.
    EXPECT_EQ(media::findSubject(p.rgb, p.width, p.height), first);
    // Too few pixels for the picture's size, or too small to cut: no subject.
    EXPECT_EQ(media::findSubject(std::span(p.rgb).first(100), p.width, p.height),
              (std::variant<media::SubjectMask, media::NoSubject>(media::NoSubject::none)));
    // The buffer holds 28800 bytes where 4 by 4 needs 48, so here the size is what gets refused,
    // not a lack of pixels.
    EXPECT_EQ(media::findSubject(p.rgb, 4, 4), (std::variant<media::SubjectMask, media::NoSubject>(media::NoSubject::none)));
}

}  // namespace
