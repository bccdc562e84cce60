// The image optimiser on libvips. Its headers stay in this file.
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "media/MediaEngine.h"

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

// The whole image decoded into memory, upright, its longer side at most `maxDimension`
// (0: full size). A truncated file, an unknown format or a declared size over the pixel
// limit give nothing.
ImageRef decodeUpright(const fs::path& path, int maxDimension) {
    // Sources open the path as it is: a name with "[" is not read as loader options.
    SourceRef header{vips_source_new_from_file(path.c_str())};
    if (!header.source) return {};
    ImageRef probe(vips_image_new_from_source(header.source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!probe) return {};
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
            failed = vips_pngsave_buffer(image, &buffer, &length, "compression", 9, "strip", stripFlag, nullptr);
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

}  // namespace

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
    auto image = decodeUpright(source, maxDimension.value_or(0));
    if (!image) return fail(EngineError::Kind::unreadableImage);
    if (!canEncode(format)) return fail(EngineError::Kind::destinationCreationFailed);

    // The pixels are upright now; an orientation left in the metadata would turn them again.
    vips_image_remove(image.image, VIPS_META_ORIENTATION);
    if (strip) image = inSrgb(std::move(image));
    if (format == ImageFormat::jpeg) image = withoutAlpha(std::move(image));

    std::string bytes;
    if (!encode(image.image, format, quality, strip, &bytes)) return fail(EngineError::Kind::writeFailed);

    auto output = reserveOutput(source, outputDirectory, "-optimized", extension(format));
    if (!output) return fail(EngineError::Kind::destinationCreationFailed);
    if (output->fill(bytes)) return fail(EngineError::Kind::writeFailed);
    auto path = output->path();
    return JobResult{source, path, originalBytes, fileSize(path)};
}

}  // namespace media
