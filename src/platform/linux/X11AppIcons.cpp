#include "platform/linux/X11AppIcons.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QThread>
#include <cstring>

#include "platform/linux/DesktopFiles.h"

namespace platform::linux_desktop {

std::shared_ptr<const Image> X11AppIcons::windowIcon(WindowId id) {
    // The panel asks right after its listing brought the model up to date.
    auto source = model_.iconSource(id);
    if (!source) return nullptr;
    if (source->icon) return source->icon;
    return entryIcon(source->instance, source->klass);
}

std::shared_ptr<const Image> X11AppIcons::appIcon(const std::string& bundleId) {
    return entryIcon(bundleId, bundleId);
}

std::shared_ptr<const Image> X11AppIcons::entryIcon(const std::string& instance, const std::string& klass) {
    auto entry = findDesktopEntry(instance, klass);
    if (!entry || entry->icon.empty()) return nullptr;
    return themeIcon(entry->icon);
}

std::shared_ptr<const Image> X11AppIcons::themeIcon(const std::string& name) {
    if (auto it = themed_.find(name); it != themed_.end()) return it->second;
    // Drawing icons needs the GUI application's thread; elsewhere (the command line) the
    // window's own icon is all there is.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    auto qname = QString::fromStdString(name);
    // Icon= holds a theme name, or an absolute path to an image.
    QIcon icon = name.front() == '/' ? QIcon(qname) : QIcon::fromTheme(qname);
    std::shared_ptr<const Image> out;
    QImage image = icon.isNull() ? QImage() : icon.pixmap(kAppIconPixels, kAppIconPixels).toImage();
    if (!image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        Image picture;
        picture.width = image.width();
        picture.height = image.height();
        picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width, image.constScanLine(y),
                        static_cast<std::size_t>(picture.width) * 4);
        out = std::make_shared<const Image>(std::move(picture));
    }
    themed_[name] = out;
    return out;
}

}  // namespace platform::linux_desktop
