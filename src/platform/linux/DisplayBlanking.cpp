/*
 * Keeps the display from blanking between hold() and release(). hold() asks the session's screen
 * saver service first and turns to the X server only when that gives no cookie. Either cookie_ or
 * x_ is then set, never both, and that is how release() knows what to undo. The destructor
 * releases as well.
 */
#include "platform/linux/DisplayBlanking.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <cstdlib>

namespace platform::linux_desktop {

namespace {
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kBlankingCallTimeoutMs = 2000;

QDBusMessage call(const QString& method, const QVariantList& args) {
    auto message = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, method);
    message.setArguments(args);
    // Blocks the calling thread until the reply comes or two seconds have passed.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kBlankingCallTimeoutMs);
}
}  // namespace

DisplayBlanking::~DisplayBlanking() { release(); }

bool DisplayBlanking::hold(const std::string& name, std::string* reason) {
    // Holds aren't counted: a second call keeps the first name, and one release() ends the hold.
    if (held()) return true;
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kScreenSaverService)) {
        auto reply = call(QStringLiteral("Inhibit"), {QStringLiteral("Brisklet"), QString::fromStdString(name)});
        // An error, a timeout or an empty reply falls through to the X server below.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            cookie_ = reply.arguments().at(0).toUInt();
            return true;
        }
    }
    // The server's own screen saver: suspended for as long as this connection asks, and
    // DPMS, which blanks on its own timers, off until the hold ends.
    auto* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        if (reason) *reason = "no session screen saver service and no X display";
        return false;
    }
    bool suspended = false;
    if (auto* ext = xcb_get_extension_data(c, &xcb_screensaver_id); ext && ext->present) {
        xcb_screensaver_suspend(c, 1);
        suspended = true;
    }
    bool dpms = false;
    if (auto* ext = xcb_get_extension_data(c, &xcb_dpms_id); ext && ext->present) {
        if (auto* info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr)) {
            dpmsWasOn_ = info->state;
            std::free(info);
            // DPMS is touched only if it was on, so release() doesn't switch on what the user had
            // off.
            if (dpmsWasOn_) xcb_dpms_disable(c);
            dpms = true;
        }
    }
    // xcb buffers requests; without the flush they could sit unsent in this otherwise idle
    // connection.
    xcb_flush(c);
    if (!suspended && !dpms) {
        xcb_disconnect(c);
        if (reason) *reason = "no session screen saver service, and the X server has neither screen saver nor DPMS";
        return false;
    }
    x_ = c;
    return true;
}

void DisplayBlanking::release() {
    if (cookie_) {
        // The reply is ignored and the cookie dropped either way, so held() turns false even if
        // the call fails.
        call(QStringLiteral("UnInhibit"), {*cookie_});
        cookie_.reset();
    }
    if (x_) {
        // The focus query below is a round trip: its reply shows that the server has handled this
        // request before the connection closes.
        if (dpmsWasOn_) xcb_dpms_enable(x_);
        // The suspension ends with the connection that asked for it.
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
        xcb_disconnect(x_);
        x_ = nullptr;
        dpmsWasOn_ = false;
    }
}

}  // namespace platform::linux_desktop
