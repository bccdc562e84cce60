#include "platform/linux/InotifyFolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>

namespace platform::linux_desktop {

namespace {

// Finished writes, new, removed and renamed entries, and the folder itself going away.
// In-place modifications are left out on purpose: a file is read once its writer closed it.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

class InotifyHandle final : public FolderWatch::Handle {
public:
    explicit InotifyHandle(int fd) : fd_(fd) {}
    ~InotifyHandle() override {
        if (notifier_) {
            // The handler of this very notifier may be what drops the watch.
            notifier_->setEnabled(false);
            notifier_->deleteLater();
        }
        ::close(fd_);
    }

    void start(std::function<void(FolderEvent)> onEvent) override {
        onEvent_ = std::move(onEvent);
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.data(), &QSocketNotifier::activated, notifier_.data(), [this] { drain(); });
    }

private:
    void drain() {
        bool any = false;
        bool gone = false;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                any = true;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) gone = true;
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (!any) return;
        if (gone) notifier_->setEnabled(false);
        // A copy, and nothing touches `this` afterwards: the handler may drop the watch.
        auto handler = onEvent_;
        if (handler) handler(gone ? FolderEvent::gone : FolderEvent::changed);
    }

    int fd_;
    QPointer<QSocketNotifier> notifier_;
    std::function<void(FolderEvent)> onEvent_;
};

}  // namespace

std::unique_ptr<FolderWatch::Handle> InotifyFolderWatch::open(const std::string& folder) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    if (inotify_add_watch(fd, folder.c_str(), kEvents) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyHandle>(fd);
}

}  // namespace platform::linux_desktop
