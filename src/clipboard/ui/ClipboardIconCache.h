#pragma once
// The pictures of the clipboard panel's rows: source applications' icons (from their
// desktop files and the icon theme) and image thumbnails at most 96 pixels on their longer
// side, decoded off the main thread. Main thread only.
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <string>

#include "clipboard/ThumbnailCache.h"
#include "platform/InstalledApps.h"
#include "platform/Pasteboard.h"

namespace clipboard::ui {

class ClipboardIconCache {
public:
    static constexpr int kThumbnailPixels = 96;

    static ClipboardIconCache& shared();

    // Where icons come from; without it there are none.
    void setInstalledApps(const platform::InstalledApps* apps) { installed_ = apps; }
    // The icon of an application, 14 px; an empty icon when there is none (asked again next time).
    QIcon appIcon(const std::optional<std::string>& bundleId);

    std::optional<QImage> cachedThumbnail(const std::string& id) const { return thumbnails_.cached(id); }
    // Decodes a thumbnail off the main thread and hands it to `done` on the main thread, unless
    // `context` went away or the cache was flushed meanwhile (then nothing is called).
    void loadThumbnail(const std::string& id, const platform::Bytes& data, QObject* context,
                       std::function<void(QImage)> done);
    ThumbnailCache<QImage>& thumbnails() { return thumbnails_; }
    // Waits until every decode asked for so far has run; their results are still to be delivered.
    static void finishDecodes();

    // The decode itself; any thread.
    static QImage downsample(const platform::Bytes& data, int maxPixels);

private:
    const platform::InstalledApps* installed_ = nullptr;
    std::map<std::string, QIcon> icons_;
    ThumbnailCache<QImage> thumbnails_;
};

}  // namespace clipboard::ui
