#include "platform/linux/DisplayLoss.h"

// Qt's headers go first: Xlib's macros (Bool, Status, None) break them.
#include <QGuiApplication>
#include <QThread>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/Log.h"

namespace platform::linux_desktop {

namespace {
std::function<void()>& quitStep() {
    static std::function<void()> step;
    return step;
}
std::atomic<bool> lost{false};
QtMessageHandler previousMessageHandler = nullptr;

QNativeInterface::QX11Application* x11() {
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

bool onMainThread() { return qGuiApp && QThread::currentThread() == qGuiApp->thread(); }

const char* connectionErrorText(int code) {
    switch (code) {
        case XCB_CONN_ERROR: return "the connection broke";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is missing";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "a request was too long";
        case XCB_CONN_CLOSED_PARSE_ERR: return "the display name is wrong";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such screen";
        default: return "unknown error";
    }
}

int connectionError() {
    auto* app = x11();
    auto* c = app ? app->connection() : nullptr;
    return c ? xcb_connection_has_error(c) : 0;
}

// Runs the quit once and ends the process. Qt would otherwise call exit() right after the
// warning that brought us here, and Xlib right after its IO error handler returns.
[[noreturn]] void quitForLostDisplay(int code) {
    if (!lost.exchange(true)) {
        base::log("lost the connection to the X display ({}); quitting", connectionErrorText(code));
        if (onMainThread() && quitStep()) quitStep()();
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

// Qt notices a dead connection first in its event loop and says so with a warning just before
// it exits; that warning is where the orderly quit can still run.
void watchQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (int code = connectionError(); code != 0 && !lost && onMainThread()) quitForLostDisplay(code);
    if (previousMessageHandler) previousMessageHandler(type, context, message);
}

int xlibIOError(Display*) {
    int code = connectionError();
    quitForLostDisplay(code != 0 ? code : XCB_CONN_ERROR);
}

int xlibError(Display*, XErrorEvent* event) {
    base::log("X error {} on request {}.{} (resource 0x{:x})", static_cast<int>(event->error_code),
              static_cast<int>(event->request_code), static_cast<int>(event->minor_code), event->resourceid);
    return 0;
}
}  // namespace

void quitWhenDisplayIsLost(std::function<void()> quit) {
    quitStep() = std::move(quit);
    previousMessageHandler = qInstallMessageHandler(watchQtMessages);
    if (!x11()) return;
    XSetIOErrorHandler(xlibIOError);
    XSetErrorHandler(xlibError);
}

}  // namespace platform::linux_desktop
