#include "clipboard/ui/ClipboardIconCache.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

#include "base/SerialQueue.h"

namespace clipboard::ui {

namespace {
base::SerialQueue& decodeQueue() { return base::SerialQueue::named("larkspin.clipboard.thumbnails"); }
}  // namespace

void ClipboardIconCache::finishDecodes() { decodeQueue().drain(); }

ClipboardIconCache& ClipboardIconCache::shared() {
    // Kept for the life of the process: its icons and images must outlive every window.
    static auto* cache = new ClipboardIconCache;
    return *cache;
}

QIcon ClipboardIconCache::appIcon(const std::optional<std::string>& bundleId) {
    if (!bundleId || bundleId->empty()) return {};
    if (auto it = icons_.find(*bundleId); it != icons_.end()) return it->second;
    if (!installed_) return {};
    auto app = installed_->find(*bundleId);
    if (!app || app->icon.empty()) return {};
    QString name = QString::fromStdString(app->icon);
    QIcon icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
    if (icon.isNull()) return {};
    icons_[*bundleId] = icon;
    return icon;
}

QImage ClipboardIconCache::downsample(const platform::Bytes& data, int maxPixels) {
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);  // the image's own orientation
    QSize size = reader.size();
    if (size.isValid() && (size.width() > maxPixels || size.height() > maxPixels))
        reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void ClipboardIconCache::loadThumbnail(const std::string& id, const platform::Bytes& data, QObject* context,
                                       std::function<void(QImage)> done) {
    if (auto cached = thumbnails_.cached(id)) {
        done(*cached);
        return;
    }
    auto generation = thumbnails_.generation();
    QPointer<QObject> guard(context);
    // A queue of ours rather than Qt's thread pool: its hand-over is a lock the thread checker
    // sees, and pictures decode one after another instead of crowding the processors.
    decodeQueue().async([this, id, data, guard, generation, done = std::move(done)] {
        QImage image = downsample(data, kThumbnailPixels);
        if (!guard) return;
        QMetaObject::invokeMethod(
            guard.data(),
            [this, id, guard, generation, image, done] {
                // A flush since the decode began, or a row that went away, drops the result.
                if (!guard || image.isNull()) return;
                if (!thumbnails_.store(id, image, generation)) return;
                done(image);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace clipboard::ui
