// The image operations on libvips: the optimiser and the background cut's decoding and
// encoding. Its headers stay in this file.
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "media/MediaEngine.h"
#include "media/SubjectMask.h"
#include "platform/ImageTranscoder.h"

namespace media {

namespace fs = std::filesystem;

namespace {

void startVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        vips_init("brisklet");
        // Loaders libvips does not trust with hostile files (ImageMagick and the like) stay off.
        vips_block_untrusted_set(TRUE);
        // A cached result by file name would hide a file changed between two runs.
        vips_cache_set_max(0);
    });
}

struct ImageRef {
    VipsImage* image = nullptr;
    ImageRef() = default;
    explicit ImageRef(VipsImage* i) : image(i) {}
    ImageRef(ImageRef&& o) noexcept : image(std::exchange(o.image, nullptr)) {}
    ImageRef& operator=(ImageRef&& o) noexcept {
        std::swap(image, o.image);
        return *this;
    }
    ~ImageRef() {
        if (image) g_object_unref(image);
    }
    explicit operator bool() const { return image != nullptr; }
};

struct SourceRef {
    VipsSource* source;
    ~SourceRef() {
        if (source) g_object_unref(source);
    }
};

EngineError fail(EngineError::Kind kind) {
    vips_error_clear();
    return EngineError{kind, {}};
}

std::atomic<const platform::ImageTranscoder*> bitmapDecoder{nullptr};

// Whether a bitmap file holds all the pixel bytes its header promises: Qt's reader returns a
// picture of a file cut short with the missing rows blank, where any other format is refused.
bool bitmapIsWhole(const platform::Bytes& bytes) {
    auto field = [&](std::size_t at, int size) -> std::uint64_t {
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + std::size_t(i)];
        return value;
    };
    if (bytes.size() < 26) return false;
    std::uint64_t offset = field(10, 4), header = field(14, 4);
    std::uint64_t width = 0, height = 0, depth = 0, compression = 0, imageSize = 0;
    if (header == 12) {  // the old OS/2 header
        width = field(18, 2);
        height = field(20, 2);
        depth = field(24, 2);
    } else {
        if (header < 40 || bytes.size() < 38) return false;
        width = field(18, 4);
        auto rows = std::int32_t(field(22, 4));  // negative: stored top down
        height = std::uint64_t(rows < 0 ? -std::int64_t(rows) : rows);
        depth = field(28, 2);
        compression = field(30, 4);
        imageSize = field(34, 4);
    }
    // Run-length coded pixels are as long as the header's image size says.
    bool packed = compression == 1 || compression == 2;
    std::uint64_t needed = packed ? imageSize : ((width * depth + 31) / 32) * 4 * height;
    return offset + needed <= bytes.size();
}

// A Windows bitmap ("BM" first), which libvips reads only through loaders it does not trust:
// decoded by the desktop's image readers into memory, its alpha kept only where it has some.
ImageRef decodeBitmap(const fs::path& path) {
    auto* decoder = bitmapDecoder.load();
    if (!decoder) return {};
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return {};
    in.seekg(0);
    platform::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!bitmapIsWhole(bytes)) return {};
    auto image = decoder->decode(bytes, kMaxImagePixels);
    if (!image || image->empty()) return {};
    // Premultiplied 0xAARRGGBB to straight RGBA bytes.
    std::vector<std::uint8_t> rgba(image->pixels.size() * 4);
    bool opaque = true;
    for (std::size_t i = 0; i < image->pixels.size(); ++i) {
        std::uint32_t p = image->pixels[i];
        unsigned a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (a != 255) {
            opaque = false;
            if (a) {
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
        }
        rgba[i * 4] = std::uint8_t(r);
        rgba[i * 4 + 1] = std::uint8_t(g);
        rgba[i * 4 + 2] = std::uint8_t(b);
        rgba[i * 4 + 3] = std::uint8_t(a);
    }
    ImageRef decoded(vips_image_new_from_memory_copy(rgba.data(), rgba.size(), image->width, image->height, 4,
                                                     VIPS_FORMAT_UCHAR));
    if (!decoded) return {};
    decoded.image->Type = VIPS_INTERPRETATION_sRGB;
    if (!opaque) return decoded;
    VipsImage* colour = nullptr;
    if (vips_extract_band(decoded.image, &colour, 0, "n", 3, nullptr) != 0) return {};
    return ImageRef(colour);
}

// `image` with its longer side at most `maxDimension` (0: as it is), never enlarged.
ImageRef scaledDown(ImageRef image, int maxDimension) {
    int w = vips_image_get_width(image.image), h = vips_image_get_height(image.image);
    if (maxDimension <= 0 || std::max(w, h) <= maxDimension) return image;
    VipsImage* scaled = nullptr;
    if (vips_thumbnail_image(image.image, &scaled, maxDimension, "height", maxDimension, "size", VIPS_SIZE_DOWN,
                             nullptr) != 0)
        return {};
    ImageRef lazy(scaled);
    return ImageRef(vips_image_copy_memory(lazy.image));
}

// The whole image decoded into memory, upright, its longer side at most `maxDimension`
// (0: full size). A truncated file, an unknown format or a declared size over the pixel
// limit give nothing.
// `streamed`: the pixels are decoded as the encoder asks for them, in parallel with it, so a
// file found broken part way fails the encoder instead (nothing is written before it ends).
ImageRef decodeUpright(const fs::path& path, int maxDimension, bool streamed = false) {
    // Sources open the path as it is: a name with "[" is not read as loader options.
    SourceRef header{vips_source_new_from_file(path.c_str())};
    if (!header.source) return {};
    ImageRef probe(vips_image_new_from_source(header.source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!probe) {
        vips_error_clear();
        auto bitmap = decodeBitmap(path);
        return bitmap ? scaledDown(std::move(bitmap), maxDimension) : ImageRef();
    }
    std::int64_t w = vips_image_get_width(probe.image), h = vips_image_get_height(probe.image);
    if (w < 1 || h < 1 || w * h > kMaxImagePixels) return {};
    int box = maxDimension > 0 ? maxDimension : int(std::max(w, h));
    SourceRef source{vips_source_new_from_file(path.c_str())};
    if (!source.source) return {};
    VipsImage* scaled = nullptr;
    // Auto-rotation is the thumbnail's default; "down" keeps a smaller image at its size.
    if (vips_thumbnail_source(source.source, &scaled, box, "height", box, "size", VIPS_SIZE_DOWN, "option_string",
                              "fail_on=truncated", nullptr) != 0)
        return {};
    ImageRef lazy(scaled);
    if (streamed) return lazy;
    // Decode now, so that a broken file fails here and not in the encoder.
    ImageRef decoded(vips_image_copy_memory(lazy.image));
    return decoded;
}

ImageRef withoutAlpha(ImageRef image) {
    if (!vips_image_hasalpha(image.image)) return image;
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    VipsImage* flat = nullptr;
    int failed = vips_flatten(image.image, &flat, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed) return image;
    return ImageRef(flat);
}

ImageRef inSrgb(ImageRef image) {
    if (!vips_image_get_typeof(image.image, VIPS_META_ICC_NAME)) return image;
    VipsImage* converted = nullptr;
    if (vips_icc_transform(image.image, &converted, "srgb", "embedded", TRUE, nullptr) != 0) {
        vips_error_clear();
        return image;
    }
    return ImageRef(converted);
}

bool encode(VipsImage* image, ImageFormat format, double quality, bool strip, std::string* bytes) {
    void* buffer = nullptr;
    size_t length = 0;
    int failed = 0;
    gboolean stripFlag = strip ? TRUE : FALSE;
    switch (format) {
        case ImageFormat::jpeg:
            failed = vips_jpegsave_buffer(image, &buffer, &length, "Q", encoderQuality(quality), "optimize_coding",
                                          TRUE, "strip", stripFlag, nullptr);
            break;
        case ImageFormat::heic:
            failed = vips_heifsave_buffer(image, &buffer, &length, "Q", encoderQuality(quality), "compression",
                                          VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "strip", stripFlag, nullptr);
            break;
        case ImageFormat::png:
            // Adaptive row filters: a fifth smaller than none on photographs, in about twice the time.
            failed = vips_pngsave_buffer(image, &buffer, &length, "compression", 9, "filter",
                                         VIPS_FOREIGN_PNG_FILTER_ALL, "strip", stripFlag, nullptr);
            break;
    }
    if (failed || !buffer) {
        vips_error_clear();
        if (buffer) g_free(buffer);
        return false;
    }
    bytes->assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return true;
}

// libvips's functions that make one image from one image, as a call that owns both ends.
template <typename Make>
ImageRef made(Make make) {
    VipsImage* out = nullptr;
    if (make(&out) != 0) {
        if (out) g_object_unref(out);
        return {};
    }
    return ImageRef(out);
}

// Three 8-bit sRGB bands and, when the picture has one, its alpha as a fourth: whatever the
// source's colour space (a profile applied, grey, CMYK) or bit depth.
ImageRef inEightBitRgb(ImageRef image) {
    image = inSrgb(std::move(image));
    if (vips_image_get_interpretation(image.image) != VIPS_INTERPRETATION_sRGB) {
        auto srgb = made([&](VipsImage** out) {
            return vips_colourspace(image.image, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
        if (!srgb) return {};
        image = std::move(srgb);
    }
    if (vips_image_get_format(image.image) != VIPS_FORMAT_UCHAR) {
        auto cast = made([&](VipsImage** out) { return vips_cast(image.image, out, VIPS_FORMAT_UCHAR, nullptr); });
        if (!cast) return {};
        image = std::move(cast);
    }
    int bands = vips_image_get_bands(image.image);
    if (bands == 3 || bands == 4) return image;
    if (bands < 3) return {};
    return made([&](VipsImage** out) { return vips_extract_band(image.image, out, 0, "n", 4, nullptr); });
}

}  // namespace

void setBitmapDecoder(const platform::ImageTranscoder* decoder) { bitmapDecoder = decoder; }

int encoderQuality(double quality) {
    double q = std::clamp(std::isnan(quality) ? 1.0 : quality, 0.1, 1.0);
    return int(std::lround(q * 100.0));
}

bool canEncode(ImageFormat format) {
    if (format != ImageFormat::heic) return true;
    // libheif may be built without an HEVC encoder: try one tiny image, once.
    static const bool heic = [] {
        startVips();
        VipsImage* black = nullptr;
        if (vips_black(&black, 16, 16, "bands", 3, nullptr) != 0) return false;
        ImageRef image(black);
        std::string bytes;
        return encode(image.image, ImageFormat::heic, 0.5, true, &bytes) && !bytes.empty();
    }();
    return heic;
}

JobOutcome optimizeImage(const fs::path& source, ImageFormat format, double quality, std::optional<int> maxDimension,
                         bool strip, const std::optional<fs::path>& outputDirectory) {
    startVips();
    auto originalBytes = fileSize(source);
    auto image = decodeUpright(source, maxDimension.value_or(0), true);
    if (!image) return fail(EngineError::Kind::unreadableImage);
    if (!canEncode(format)) return fail(EngineError::Kind::destinationCreationFailed);

    // The pixels are upright now; an orientation left in the metadata would turn them again.
    vips_image_remove(image.image, VIPS_META_ORIENTATION);
    if (strip) image = inSrgb(std::move(image));
    if (format == ImageFormat::jpeg) image = withoutAlpha(std::move(image));

    // The encoder reads the source as it goes: its failure is a source that turned out broken
    // (the HEIC encoder's absence was checked above, and memory is all it writes to).
    std::string bytes;
    if (!encode(image.image, format, quality, strip, &bytes)) return fail(EngineError::Kind::unreadableImage);

    auto output = reserveOutput(source, outputDirectory, "-optimized", extension(format));
    if (!output) return fail(EngineError::Kind::destinationCreationFailed);
    if (output->fill(bytes)) return fail(EngineError::Kind::writeFailed);
    auto path = output->path();
    return JobResult{source, path, originalBytes, fileSize(path)};
}

JobOutcome removeBackground(const fs::path& source, const std::optional<fs::path>& outputDirectory) {
    startVips();
    auto originalBytes = fileSize(source);
    auto decoded = decodeUpright(source, 0);
    if (!decoded) return fail(EngineError::Kind::unreadableImage);
    auto image = inEightBitRgb(std::move(decoded));
    if (!image) return fail(EngineError::Kind::unreadableImage);
    int width = vips_image_get_width(image.image), height = vips_image_get_height(image.image);
    bool hasAlpha = vips_image_get_bands(image.image) == 4;
    auto colour = made([&](VipsImage** out) { return vips_extract_band(image.image, out, 0, "n", 3, nullptr); });
    if (!colour) return fail(EngineError::Kind::writeFailed);

    // The subject is looked for at a small size: the cut's time grows faster than the pixels.
    double scale = std::min(1.0, double(kSubjectSearchSide) / std::max(width, height));
    ImageRef small = scale < 1.0 ? made([&](VipsImage** out) { return vips_resize(colour.image, out, scale, nullptr); })
                                 : made([&](VipsImage** out) { return vips_copy(colour.image, out, nullptr); });
    if (!small) return fail(EngineError::Kind::writeFailed);
    size_t length = 0;
    void* pixels = vips_image_write_to_memory(small.image, &length);
    if (!pixels) return fail(EngineError::Kind::writeFailed);
    int smallWidth = vips_image_get_width(small.image), smallHeight = vips_image_get_height(small.image);
    auto found = findSubject({static_cast<const std::uint8_t*>(pixels), length}, smallWidth, smallHeight);
    g_free(pixels);
    if (auto* none = std::get_if<NoSubject>(&found))
        return fail(*none == NoSubject::none ? EngineError::Kind::noForegroundSubject : EngineError::Kind::writeFailed);
    auto& mask = std::get<SubjectMask>(found);

    // The mask back at the frame's size; the linear scale-up softens its edge by about a pixel of
    // the searched size.
    auto alpha = made([&](VipsImage** out) {
        *out = vips_image_new_from_memory_copy(mask.data(), mask.size(), smallWidth, smallHeight, 1, VIPS_FORMAT_UCHAR);
        return *out ? 0 : -1;
    });
    if (alpha && (smallWidth != width || smallHeight != height)) {
        alpha = made([&](VipsImage** out) {
            return vips_resize(alpha.image, out, double(width) / smallWidth, "vscale", double(height) / smallHeight,
                               "kernel", VIPS_KERNEL_LINEAR, nullptr);
        });
        // Rounding may leave the scaled mask a pixel off the frame.
        if (alpha && (vips_image_get_width(alpha.image) != width || vips_image_get_height(alpha.image) != height))
            alpha = made([&](VipsImage** out) {
                return vips_embed(alpha.image, out, 0, 0, width, height, "extend", VIPS_EXTEND_COPY, nullptr);
            });
    }
    // A pixel the source already left transparent stays so.
    if (alpha && hasAlpha) {
        auto own = made([&](VipsImage** out) { return vips_extract_band(image.image, out, 3, nullptr); });
        auto lower = own ? made([&](VipsImage** out) { return vips_less(own.image, alpha.image, out, nullptr); })
                         : ImageRef();
        alpha = lower ? made([&](VipsImage** out) {
            return vips_ifthenelse(lower.image, own.image, alpha.image, out, nullptr);
        })
                      : ImageRef();
    }
    auto cut = alpha ? made([&](VipsImage** out) { return vips_bandjoin2(colour.image, alpha.image, out, nullptr); })
                     : ImageRef();
    if (!cut) return fail(EngineError::Kind::writeFailed);

    // No metadata of the source goes over: no EXIF, GPS or orientation.
    std::string bytes;
    if (!encode(cut.image, ImageFormat::png, 1.0, true, &bytes)) return fail(EngineError::Kind::writeFailed);
    auto output = reserveOutput(source, outputDirectory, "-nobg", "png");
    if (!output) return fail(EngineError::Kind::destinationCreationFailed);
    if (output->fill(bytes)) return fail(EngineError::Kind::writeFailed);
    auto path = output->path();
    return JobResult{source, path, originalBytes, fileSize(path)};
}

}  // namespace media
