/*
 * Checks the image side of the media engine by giving it small pictures made with libvips and
 * reading its outputs back from disk. Most tests share a fixture that gives them an empty folder,
 * builds a picture that is red on the left and blue on the right, and reduces a result to its
 * size, corner colours and metadata. Sources are written first, then the engine runs, then both
 * the returned outcome and the folder listing are compared, so that stray files show up as well as
 * wrong answers. Sources can be damaged on purpose by editing their bytes after they are written.
 * Tests that depend on a HEIC encoder or on folder permissions adapt to the machine they run on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Paths.h"
#include "base/AtomicFile.h"
#include "media/MediaEngine.h"

namespace fs = std::filesystem;
using media::EngineError;
using media::ImageFormat;
using media::JobResult;

namespace {

// The folder carries the running test's name, and SetUp empties it, so files from an earlier run
// cannot shift the numbered output names or the listings.
struct MediaDir : ::testing::Test {
    fs::path dir = base::makePrivateTempDirectory("media-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        vips_init("tests");
    }
    void TearDown() override {
        // A test may have taken away the owner's write permission. Without giving it back, the
        // files inside could not be deleted.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // A w×h RGB image: left half red, right half blue, written as `name` (type by extension).
    fs::path writeImage(const std::string& name, int w, int h, int orientation = 0, bool gps = false) {
        // Each half is a black image put through value × 1 + colour, which gives a flat colour.
        // The halves are w / 2 wide, so an odd w would come out one column narrower than asked.
        VipsImage *red = nullptr, *blue = nullptr, *joined = nullptr;
        double r[] = {255, 0, 0}, b[] = {0, 0, 255};
        VipsImage* black = nullptr;
        vips_black(&black, w / 2, h, "bands", 3, nullptr);
        double ones[] = {1, 1, 1};
        vips_linear(black, &red, ones, r, 3, nullptr);
        vips_linear(black, &blue, ones, b, 3, nullptr);
        vips_join(red, blue, &joined, VIPS_DIRECTION_HORIZONTAL, nullptr);
        VipsImage* u8 = nullptr;
        // The linear step yields floating-point pixels. Casting back to 8 bits makes it an
        // ordinary photo before the metadata is attached and the file is saved.
        vips_cast(joined, &u8, VIPS_FORMAT_UCHAR, nullptr);
        // Zero means that no orientation tag is written at all.
        if (orientation) vips_image_set_int(u8, VIPS_META_ORIENTATION, orientation);
        if (gps) {
            // EXIF holds a position as three fractions, here 52 degrees, 31 minutes and 0 seconds.
            // The tests look for the start of this text in the outputs.
            vips_image_set_string(u8, "exif-ifd3-GPSLatitudeRef", "N");
            vips_image_set_string(u8, "exif-ifd3-GPSLatitude", "52/1 31/1 0/1");
            vips_image_set_string(u8, "exif-ifd0-Make", "Brisklet Test");
        }
        auto path = dir / name;
        EXPECT_EQ(vips_image_write_to_file(u8, path.c_str(), nullptr), 0) << vips_error_buffer();
        // libvips computes lazily, so the pixels may not exist until the write above. The
        // references are dropped after it, and each image created here is released once.
        for (auto* i : {black, red, blue, joined, u8}) g_object_unref(i);
        return path;
    }

    struct Read {
        int width = 0, height = 0;
        bool leftIsRed = false;  // the first column's colour
        bool topIsRed = false;
        bool hasExif = false;
        std::string orientation, gpsLatitude;
        std::string loader;
    };
    static Read read(const fs::path& path) {
        Read out;
        VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
        // A file that cannot be opened gives a width and height of 0, which the size comparisons
        // then report as a mismatch.
        if (!image) return out;
        out.width = image->Xsize;
        out.height = image->Ysize;
        double* px = nullptr;
        int n = 0;
        // vips_getpoint allocates the array of band values, and the caller must free it. The
        // pointer stays null if the call fails, which is why the checks below test it first.
        vips_getpoint(image, &px, &n, 0, 0, nullptr);
        double* top = nullptr;
        vips_getpoint(image, &top, &n, image->Xsize - 1, 0, nullptr);
        out.leftIsRed = px && px[0] > 200 && px[2] < 60;
        // The top counts as red when both upper corners are red. A picture with a red left half
        // passes the first corner but fails the second, so an unturned photo is told apart from an
        // upright one.
        out.topIsRed = top && top[0] > 200 && top[2] < 60 && out.leftIsRed;
        g_free(px);
        g_free(top);
        out.hasExif = vips_image_get_typeof(image, VIPS_META_EXIF_NAME) != 0;
        char* s = nullptr;
        // The type is asked for first because a missing field is a normal result here, not an
        // error. The text returned is a new copy that must be freed.
        if (vips_image_get_typeof(image, "exif-ifd0-Orientation") && vips_image_get_as_string(image, "exif-ifd0-Orientation", &s) == 0) {
            out.orientation = s;
            g_free(s);
        }
        if (vips_image_get_typeof(image, "exif-ifd3-GPSLatitude") && vips_image_get_as_string(image, "exif-ifd3-GPSLatitude", &s) == 0) {
            out.gpsLatitude = s;
            g_free(s);
        }
        const char* loader = nullptr;
        // This string still belongs to the image, so it is copied before the image is released and
        // is not freed here.
        if (vips_image_get_string(image, "vips-loader", &loader) == 0) out.loader = loader;
        g_object_unref(image);
        return out;
    }
};

// Unwraps a successful outcome. On an error it records a failure but lets the test go on with an
// empty result. The reference may point into a temporary outcome, so callers copy it in the same
// statement, as `auto result = ok(...)` does.
const JobResult& ok(const media::JobOutcome& outcome) {
    static JobResult none;
    if (auto* e = std::get_if<EngineError>(&outcome)) {
        ADD_FAILURE() << e->message();
        return none;
    }
    return std::get<JobResult>(outcome);
}

TEST(MediaEngineNumbers, SavedPercentAndQualityClamp) {
    // The percentage is rounded to the nearest whole number, halves away from zero: 1000 to 995
    // saves 0.5 and gives 1, 1000 to 1005 gives -1, and 8 to 7 saves 12.5 and gives 13. Growth is
    // negative, and an original size of zero or less gives 0 instead of a division.
    struct Case { std::int64_t in, out; int percent; };
    for (auto c : {Case{100, 25, 75}, Case{200, 400, -100}, Case{0, 10, 0}, Case{-5, 1, 0}, Case{1000, 995, 1},
                   Case{1000, 1005, -1}, Case{3000000, 1000000, 67}, Case{8, 7, 13}})
        EXPECT_EQ((JobResult{{}, {}, c.in, c.out}.savedPercent()), c.percent) << c.in << " -> " << c.out;
    // Quality is a fraction that becomes 10 to 100 for the encoder: 0.82 gives 82, while 0.05 and
    // -3 are raised to 10 and 1.5 is lowered to 100.
    struct Q { double quality; int encoder; };
    for (auto q : {Q{0.05, 10}, Q{0.1, 10}, Q{0.82, 82}, Q{1.0, 100}, Q{1.5, 100}, Q{-3, 10}})
        EXPECT_EQ(media::encoderQuality(q.quality), q.encoder) << q.quality;
}

TEST(MediaEngineNames, RawValuesAndExtensionSets) {
    EXPECT_EQ(media::extension(ImageFormat::jpeg), "jpg");
    EXPECT_EQ(media::studioTabFrom("Remove Background"), media::StudioTab::removeBackground);
    // Stored names must match in case, unlike file extensions, where .HEIC and .MOV are accepted
    // below.
    EXPECT_FALSE(media::studioTabFrom("remove background"));
    EXPECT_EQ(media::convertPresetFrom("mp4Medium"), media::ConvertPreset::mp4Medium);
    EXPECT_FALSE(media::imageFormatFrom("JPEG"));
    EXPECT_TRUE(media::hasExtensionIn("/x/IMG_0042.HEIC", media::imageExtensions()));
    EXPECT_FALSE(media::hasExtensionIn("/x/clip.mov", media::imageExtensions()));
    EXPECT_TRUE(media::hasExtensionIn("/x/clip.MOV", media::mediaExtensions()));
    EXPECT_FALSE(media::hasExtensionIn("/x/README", media::mediaExtensions()));
    EXPECT_EQ((EngineError{EngineError::Kind::exportFailed, "bad frame"}.message()), "Conversion failed: bad frame");
    EXPECT_EQ(media::fileSize("/nonexistent/file"), 0);
}

TEST_F(MediaDir, OutputNamesCountUpPastEveryTakenName) {
    // An entry of `existing` that ends in a slash is made as a folder, since a folder blocks a
    // name just as a file does. With photo-optimized.jpg and photo-optimized-2.jpg taken, the next
    // name is photo-optimized-3.jpg. Just the last extension is removed, so file.tar.gz keeps its
    // .tar.
    struct Case { std::string source; std::vector<std::string> existing; std::string suffix, ext, expected; };
    for (const auto& c : std::vector<Case>{
             {"Photo.JPG", {}, "-optimized", "jpg", "Photo-optimized.jpg"},
             {"photo.png", {"photo-optimized.jpg", "photo-optimized-2.jpg"}, "-optimized", "jpg", "photo-optimized-3.jpg"},
             {"photo.png", {"photo-optimized.jpg/"}, "-optimized", "jpg", "photo-optimized-2.jpg"},
             {"IMG_0042.HEIC", {"IMG_0042-nobg.png"}, "-nobg", "png", "IMG_0042-nobg-2.png"},
             {"README", {}, "-converted", "mp4", "README-converted.mp4"},
             {"-rf my file.tar.gz", {}, "-converted", "wav", "-rf my file.tar-converted.wav"},
         }) {
        // Each case starts from an empty folder, so what one case creates or reserves cannot push
        // the next one to a higher number.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (auto e : c.existing) {
            if (e.ends_with('/')) fs::create_directory(dir / e.substr(0, e.size() - 1));
            else std::ofstream(dir / e) << "x";
        }
        // The source is not among the files created, so the name has to come from its path alone.
        auto reserved = media::reserveOutput(dir / c.source, std::nullopt, c.suffix, c.ext);
        ASSERT_TRUE(reserved);
        EXPECT_EQ(reserved->path(), dir / c.expected) << c.source;
    }
}

TEST_F(MediaDir, ScalesDownOnlyAndKeepsTheAspect) {
    auto source = writeImage("big.jpg", 4000, 3000);
    struct Case { std::optional<int> max; int w, h; };
    // A limit of 1280 on 4000 × 3000 gives a height of 3000 × 1280 / 4000 = 960. A limit above the
    // longer side does not enlarge, and 0 behaves like no limit. Each of the four runs keeps its
    // own output, which the listing at the end confirms.
    for (auto c : {Case{1280, 1280, 960}, Case{5000, 4000, 3000}, Case{0, 4000, 3000}, Case{std::nullopt, 4000, 3000}}) {
        auto result = ok(media::optimizeImage(source, ImageFormat::jpeg, 0.82, c.max, true));
        auto got = read(result.output);
        EXPECT_EQ(got.width, c.w);
        EXPECT_EQ(got.height, c.h);
        EXPECT_EQ(result.outputBytes, media::fileSize(result.output));
        EXPECT_EQ(result.originalBytes, media::fileSize(source));
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"big-optimized-2.jpg", "big-optimized-3.jpg", "big-optimized-4.jpg",
                                                   "big-optimized.jpg", "big.jpg"}));
}

// Stored sideways with orientation 6: the left half of the stored pixels is the top once turned.
TEST_F(MediaDir, OrientedPhotosComeOutUprightAndAreNotTurnedAgain) {
    // The stored 40 × 20 picture stands 20 × 40 once turned, and about 15 × 30 with the limit of
    // 30.
    auto source = writeImage("portrait.jpg", 40, 20, 6, true);
    ASSERT_EQ(read(source).orientation.substr(0, 1), "6");
    std::vector<ImageFormat> formats{ImageFormat::jpeg, ImageFormat::png};
    if (media::canEncode(ImageFormat::heic)) formats.push_back(ImageFormat::heic);
    for (auto format : formats) {
        for (bool strip : {false, true}) {
            for (std::optional<int> max : {std::optional<int>{}, std::optional<int>{30}}) {
                SCOPED_TRACE(std::string(media::rawValue(format)) + (strip ? " stripped" : " kept") +
                             (max ? " scaled" : " full"));
                auto result = ok(media::optimizeImage(source, format, 0.9, max, strip));
                auto got = read(result.output);
                EXPECT_LT(got.width, got.height);  // portrait
                EXPECT_TRUE(got.topIsRed);
                // The pixels are already turned, so a tag still saying 6 would make a viewer turn
                // them a second time.
                EXPECT_FALSE(got.orientation.starts_with("6"));
                if (strip) {
                    EXPECT_FALSE(got.hasExif);
                    EXPECT_EQ(got.gpsLatitude, "");
                } else if (format != ImageFormat::png) {
                    EXPECT_TRUE(got.gpsLatitude.starts_with("52/1 31/1")) << got.gpsLatitude;
                }
            }
        }
    }
}

// Whether HEIC can be written depends on the libvips installation, so the outcome must agree with
// canEncode either way. A refusal must also leave the folder as it was, with no reserved name.
TEST_F(MediaDir, AnAbsentHeicEncoderIsTheFormatsAnswer) {
    auto source = writeImage("a.png", 8, 8);
    auto outcome = media::optimizeImage(source, ImageFormat::heic, 0.82, std::nullopt, true);
    if (media::canEncode(ImageFormat::heic)) {
        EXPECT_TRUE(std::holds_alternative<JobResult>(outcome));
    } else {
        ASSERT_TRUE(std::holds_alternative<EngineError>(outcome));
        EXPECT_EQ(std::get<EngineError>(outcome).kind, EngineError::Kind::destinationCreationFailed);
        EXPECT_EQ(entries(), std::vector<std::string>{"a.png"});
    }
}

// The CRC-32 that PNG uses, worked out bit by bit without a table. `0 - (crc & 1)` is all ones
// when the low bit is set and zero otherwise, so the polynomial is mixed in for set bits alone.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffff;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

TEST_F(MediaDir, UnreadableSourcesWriteNothing) {
    std::ofstream(dir / "notes.jpg") << "this is text, not a picture\n";
    // A small PNG whose header declares 50,000 × 50,000 pixels.
    auto png = *base::readFile(writeImage("huge.png", 10, 10));
    // PNG stores numbers with the highest byte first: 50000 becomes 00 00 C3 50 in hex.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The signature takes 8 bytes, and the first chunk's length and type 4 each, so width and
    // height are bytes 16 to 23.
    png.replace(16, 8, be32(50000) + be32(50000));
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from byte 12, and is
    // stored at byte 29. It must be computed after the new size is in place, or the file could be
    // refused for a bad checksum and the pixel count would go untested.
    png.replace(29, 4, be32(crc32(png.substr(12, 17))));
    std::ofstream(dir / "huge.png", std::ios::binary) << png;
    // A noisy JPEG cut in half.
    VipsImage* noise = nullptr;
    vips_gaussnoise(&noise, 256, 256, nullptr);
    vips_image_write_to_file(noise, (dir / "cut.jpg").c_str(), nullptr);
    g_object_unref(noise);
    auto jpeg = *base::readFile(dir / "cut.jpg");
    // The start of the JPEG is still valid, so the damage shows up when the pixels are decoded,
    // not when the header is read.
    std::ofstream(dir / "cut.jpg", std::ios::binary | std::ios::trunc) << jpeg.substr(0, jpeg.size() / 2);
    fs::create_directory(dir / "folder.png");

    // The last name was never created. A missing file, a folder and damaged pictures must all give
    // the same message.
    for (auto name : {"notes.jpg", "huge.png", "cut.jpg", "folder.png", "gone.png"}) {
        auto outcome = media::optimizeImage(dir / name, ImageFormat::jpeg, 0.82, 1280, false);
        ASSERT_TRUE(std::holds_alternative<EngineError>(outcome)) << name;
        EXPECT_EQ(std::get<EngineError>(outcome).message(), "Could not read image file.") << name;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"cut.jpg", "folder.png", "huge.png", "notes.jpg"}));
}

TEST_F(MediaDir, AReadOnlyFolderCannotTakeTheOutput) {
    auto source = writeImage("a.png", 8, 8);
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    // A user such as root can write despite the permissions. The probe finds that out, and the
    // test is then skipped because the folder would accept the output.
    if (std::ofstream(dir / "probe")) GTEST_SKIP() << "running with rights that ignore folder permissions";
    auto outcome = media::optimizeImage(source, ImageFormat::png, 0.82, std::nullopt, true);
    ASSERT_TRUE(std::holds_alternative<EngineError>(outcome));
    EXPECT_EQ(std::get<EngineError>(outcome).message(), "Could not create destination file for the selected format.");
}

TEST_F(MediaDir, WritesIntoAGivenFolderAndNamesWithSpacesStayWhole) {
    // libvips reads square brackets after a file name as options, so a name containing them must
    // still reach the output unchanged.
    auto source = writeImage("my [holiday] -1.png", 16, 16);
    fs::create_directory(dir / "out");
    auto result = ok(media::optimizeImage(source, ImageFormat::png, 0.5, std::nullopt, false, dir / "out"));
    EXPECT_EQ(result.output, dir / "out" / "my [holiday] -1-optimized.png");
    EXPECT_EQ(read(result.output).width, 16);
}

}  // namespace
