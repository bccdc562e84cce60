#include "platform/linux/PsiMemoryPressure.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>

namespace platform::linux_desktop {

namespace {
// "some": at least one task stalled 150 ms (in microseconds) within a 2 s window.
constexpr const char* kTrigger = "some 150000 2000000";
}  // namespace

PsiMemoryPressure::PsiMemoryPressure() = default;

PsiMemoryPressure::~PsiMemoryPressure() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool PsiMemoryPressure::onPressure(std::function<void()> handler) {
    handlers_.push_back(std::move(handler));
    if (fd_ >= 0) return true;
    int fd = ::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (::write(fd, kTrigger, std::strlen(kTrigger) + 1) < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // The trigger reports as an exceptional condition (POLLPRI) on the file.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        for (auto& h : handlers_)
            if (h) h();
    });
    return true;
}

}  // namespace platform::linux_desktop
