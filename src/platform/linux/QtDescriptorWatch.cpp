/*
 * Calls back from the Qt event loop when a descriptor has something to read, for as long as the
 * returned object lives.
 */
#include "platform/linux/QtDescriptorWatch.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

namespace platform::linux_desktop {

namespace {
class QtDescriptorWatch final : public DescriptorWatch {
public:
    QtDescriptorWatch(int fd, std::function<void()> ready) : notifier_(fd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, std::move(ready));
    }

private:
    QSocketNotifier notifier_;
};
}  // namespace

std::unique_ptr<DescriptorWatch> watchOnQtMainLoop(int fd, std::function<void()> ready) {
    auto* app = QCoreApplication::instance();
    // A QSocketNotifier needs the event loop of the thread it is made on, so without an
    // application or on another thread the caller gets null.
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    return std::make_unique<QtDescriptorWatch>(fd, std::move(ready));
}

}  // namespace platform::linux_desktop
