/*
 * Feeds application-wide Qt events to the recorder's callbacks for as long as they are installed.
 * install() puts an event filter on the application object, which sees events before their target
 * does, and ties the focus, state and quit signals to one callback; remove() undoes both and drops
 * the callbacks. Each callback is copied before it is called, so it may call remove() without
 * destroying the function that is still running.
 */
#include "settings/ui/RecordingMonitors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QKeyEvent>

#include "settings/Shortcut.h"
#include "settings/ui/QtKeys.h"

namespace settings::ui {

void QtRecordingMonitors::install(std::function<void(const platform::KeyEvent&)> keyDown,
                                  std::function<void()> mouseDown, std::function<void()> focusLost) {
    // A second install() replaces the first, so the filter and connections never pile up.
    remove();
    keyDown_ = std::move(keyDown);
    mouseDown_ = std::move(mouseDown);
    focusLost_ = std::move(focusLost);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    app->installEventFilter(this);
    installed_ = true;
    // The flag is read only here, so changing it takes effect at the next install(). It covers the
    // quit signal as well as the focus ones.
    if (!watchFocus_) return;
    auto lost = [this] {
        if (auto f = focusLost_) f();
    };
    connections_.push_back(QObject::connect(app, &QGuiApplication::focusWindowChanged, this, lost));
    connections_.push_back(QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                            [lost](Qt::ApplicationState s) {
                                                if (s != Qt::ApplicationActive) lost();
                                            }));
    connections_.push_back(QObject::connect(app, &QCoreApplication::aboutToQuit, this, lost));
}

void QtRecordingMonitors::remove() {
    for (auto& c : connections_) QObject::disconnect(c);
    connections_.clear();
    if (installed_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    installed_ = false;
    keyDown_ = nullptr;
    mouseDown_ = nullptr;
    focusLost_ = nullptr;
}

bool QtRecordingMonitors::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so no key equivalent fires; the key press that follows is swallowed below.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        auto e = keyEventFrom(*key);
        // A modifier pressed alone is a flags change, not a key down, in the key model.
        bool modifierAlone = e && (Shortcut::modifierKeyNames().contains(e->code) || e->code == platform::key::capsLock);
        // Modifiers alone and keys without a code are not reported, yet they are swallowed like
        // the rest.
        if (e && !modifierAlone && keyDown_) {
            auto handler = keyDown_;
            handler(*e);
        }
        return true;
    }
    case QEvent::MouseButtonPress:
        // The filter also sees the press on the native window object; only presses on widgets are
        // reported.
        if (watched->isWidgetType() && mouseDown_) {
            auto handler = mouseDown_;
            handler();
        }
        return false;
    default: return false;
    }
}

}  // namespace settings::ui
