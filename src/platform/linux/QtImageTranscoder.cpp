#include "platform/linux/QtImageTranscoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace platform::linux_desktop {

std::optional<Bytes> QtImageTranscoder::tiffToPng(const Bytes& tiff) const {
    QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(tiff.data()), static_cast<qsizetype>(tiff.size()));
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, "tiff");
    QImage image = reader.read();  // the first image of the file
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG") || png.isEmpty()) return std::nullopt;
    return Bytes(png.begin(), png.end());
}

std::optional<Image> QtImageTranscoder::decode(const Bytes& data, std::int64_t maxPixels) const {
    QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    auto fits = [maxPixels](QSize size) {
        return size.width() > 0 && size.height() > 0 &&
               static_cast<std::int64_t>(size.width()) * size.height() <= maxPixels;
    };
    // The size the header declares, before any pixel is allocated. A format that cannot tell
    // is still held by the reader's own allocation limit and checked once decoded.
    QSize declared = reader.size();
    if (declared.isValid() && !fits(declared)) return std::nullopt;
    QImage image = reader.read();  // the first image of the file
    if (image.isNull() || !fits(image.size())) return std::nullopt;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    Image out{image.width(), image.height(), {}};
    out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        out.pixels.insert(out.pixels.end(), row, row + image.width());
    }
    return out;
}

}  // namespace platform::linux_desktop
