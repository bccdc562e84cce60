#include "platform/linux/DBusFileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace platform::linux_desktop {

bool DBusFileManager::showItems(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return false;
    QStringList uris;
    for (const auto& file : files) uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    auto bus = QDBusConnection::sessionBus();
    static const QString service = "org.freedesktop.FileManager1";
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        auto call = QDBusMessage::createMethodCall(service, "/org/freedesktop/FileManager1", service, "ShowItems");
        call << uris << QString();
        // Answered by the file manager when it is up; nothing to wait for.
        if (bus.send(call)) return true;
    }
    // The folder's URL is built from the path, so no part of a name is read as an option.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string())));
}

}  // namespace platform::linux_desktop
