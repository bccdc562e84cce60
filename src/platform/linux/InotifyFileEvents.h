#pragma once
// Watching one file or folder with inotify: writes are changes; a rename, a deletion or
// the file system going away ends what is watched.
#include <QObject>
#include <map>
#include <memory>

#include "platform/FileEvents.h"

class QSocketNotifier;

namespace platform::linux_desktop {

class InotifyFileEvents final : public QObject, public FileEvents {
    Q_OBJECT
public:
    InotifyFileEvents();
    ~InotifyFileEvents() override;
    Kind kind(const std::string& path) const override;
    Token watch(const std::string& path, std::function<void(FileChange)> handler) override;
    void unwatch(Token token) override;
    std::optional<FileSignature> signature(const std::string& path, int maxEntries) const override;

private slots:
    void pump();

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    Token next_ = 1;
    struct Watch {
        int descriptor;
        std::function<void(FileChange)> handler;
    };
    std::map<Token, Watch> watches_;
};

}  // namespace platform::linux_desktop
