// Windows bitmaps, which libvips reads only through loaders it does not trust: the worker
// decodes them with Qt's reader; a bitmap cut short or declaring too many pixels is unreadable.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Paths.h"
#include "media/MediaEngine.h"
#include "media/MediaWorker.h"
#include "platform/linux/QtImageTranscoder.h"

namespace fs = std::filesystem;

namespace {

// Writes the lowest `bytes` bytes of `value`, least significant first, as the bitmap format stores
// numbers: 54 in four bytes becomes 36 00 00 00 in hex. Higher bytes are dropped without notice,
// so the value must fit the width given.
void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

// A 24-bit bitmap of w×h, left half red, right half blue; its header may declare another size.
std::string bitmapFile(int w, int h, int declaredW = 0, int declaredH = 0) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 +
    // 3) & ~3 gives 16. A width of 200 needs 600 and gets no padding.
    int stride = (w * 3 + 3) & ~3;
    std::string out = "BM";
    // The file size follows the real w and h, not the declared ones. A 4×4 bitmap declaring 50,000
    // × 50,000 is still just 54 + 12 × 4 = 102 bytes.
    putLittleEndian(out, std::uint32_t(54 + stride * h), 4);
    putLittleEndian(out, 0, 4);
    // The pixels start at byte 54: 14 bytes of file header and the 40-byte information header
    // whose length comes next.
    putLittleEndian(out, 54, 4);
    putLittleEndian(out, 40, 4);
    putLittleEndian(out, std::uint32_t(declaredW ? declaredW : w), 4);
    putLittleEndian(out, std::uint32_t(declaredH ? declaredH : h), 4);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 24, 2);
    // Six zero fields fill the information header up to its 40 bytes (16 written so far and 24
    // here). The first is the compression, where zero means plain pixels.
    for (int i = 0; i < 6; ++i) putLittleEndian(out, 0, 4);
    for (int y = 0; y < h; ++y) {
        std::string row;
        // Pixels are stored blue, green, red. The length 3 must be given, since a string built
        // from the bare literal would end at its first zero byte.
        for (int x = 0; x < w; ++x) row += x < w / 2 ? std::string("\x00\x00\xff", 3) : std::string("\xff\x00\x00", 3);
        row.resize(std::size_t(stride), '\0');
        out += row;
    }
    return out;
}

struct BitmapInput : ::testing::Test {
    fs::path dir = base::makePrivateTempDirectory("media-bitmap-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override {
        vips_init("tests");
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The decoder may be an object local to a test body, already destroyed by now, so the
        // engine must let go of it before another test runs.
        media::setBitmapDecoder(nullptr);
        fs::remove_all(dir);
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is handed to the engine.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory iteration has no set order, so the names are sorted to compare with a fixed
        // list.
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(BitmapInput, TheWorkerReadsABitmapThroughQt) {
    auto source = write("scan.bmp", bitmapFile(200, 100));
    media::MediaWorkers workers(LARKSPIN_MEDIA_EXECUTABLE);
    // The longer side goes from 200 to 50, a quarter, so the height of 100 becomes 25.
    auto outcome = workers.run(source, {.imageFormat = media::ImageFormat::png, .maxDimension = 50});
    auto* result = std::get_if<media::JobResult>(&outcome);
    ASSERT_TRUE(result) << std::get<media::EngineError>(outcome).message();
    EXPECT_EQ(result->output, dir / "scan-optimized.png");
    VipsImage* image = vips_image_new_from_file(result->output.c_str(), nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Xsize, 50);
    EXPECT_EQ(image->Ysize, 25);
    EXPECT_EQ(image->Bands, 3) << "an opaque bitmap gains no alpha";
    double* left = nullptr;
    double* right = nullptr;
    int n = 0;
    // Columns 2 and 47 lie far from the colour seam near column 25, where scaling mixes red and
    // blue. The loose thresholds leave room for small resampling differences.
    vips_getpoint(image, &left, &n, 2, 12, nullptr);
    vips_getpoint(image, &right, &n, 47, 12, nullptr);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    g_free(left);
    g_free(right);
    g_object_unref(image);
}

TEST_F(BitmapInput, OnlyWholeBitmapsWithinThePixelLimitAreRead) {
    platform::linux_desktop::QtImageTranscoder qt;
    auto good = write("good.bmp", bitmapFile(64, 48));
    // Without the desktop's reader a bitmap is no image the engine knows.
    EXPECT_EQ(media::optimizeImage(good, media::ImageFormat::jpeg, 0.8, std::nullopt, true),
              media::JobOutcome(media::EngineError{media::EngineError::Kind::unreadableImage, {}}));
    media::setBitmapDecoder(&qt);
    // The whole file has 54 + 192 × 48 = 9270 bytes, so its first half keeps a valid header but
    // not all the rows that header promises.
    auto whole = bitmapFile(64, 48);
    struct Case {
        std::string name, bytes;
        bool readable;
    };
    for (const auto& c : std::vector<Case>{
             {"full.bmp", whole, true},
             {"cut short.bmp", whole.substr(0, whole.size() / 2), false},
             {"huge.bmp", bitmapFile(4, 4, 50'000, 50'000), false},
             // Qt reads other formats too; only what starts as a bitmap goes to it.
             {"disguised.bmp", "#define i_width 8\n#define i_height 2\nstatic char i_bits[] = {0xff, 0x00};\n", false},
         }) {
        SCOPED_TRACE(c.name);
        auto outcome = media::optimizeImage(write(c.name, c.bytes), media::ImageFormat::jpeg, 0.8, std::nullopt, true);
        EXPECT_EQ(std::holds_alternative<media::JobResult>(outcome), c.readable);
        if (!c.readable) {
            EXPECT_EQ(outcome, media::JobOutcome(media::EngineError{media::EngineError::Kind::unreadableImage, {}}));
        }
    }
    // One readable case leaves one output. The refused files, and the attempt on good.bmp before
    // the decoder was set, leave no output or temporary file behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"cut short.bmp", "disguised.bmp", "full-optimized.jpg", "full.bmp",
                                                 "good.bmp", "huge.bmp"}));
}

}  // namespace
