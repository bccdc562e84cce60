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

}  // namespace platform::linux_desktop
