#include "settings/ui/ToolPanel.h"

#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include "base/DefaultsJson.h"
#include "settings/ToolPanelPlacement.h"
#include "settings/ui/QtKeys.h"

namespace settings::ui {

namespace {
bool isTextView(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}
// Frames are kept in the user defaults as [x, y, width, height] under "panelFrame." + name.
std::string frameKey(const QString& name) { return "panelFrame." + name.toStdString(); }

std::optional<QRect> savedFrame(const QString& name) {
    auto v = base::Defaults::standard().value(frameKey(name));
    if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
    int edges[4];
    for (int i = 0; i < 4; ++i) {
        // Checked before converting: a number out of an int's range does not convert.
        auto n = (*v)[i].is_number() ? (*v)[i].get<double>() : NAN;
        if (!(n >= -1e6 && n <= 1e6)) return std::nullopt;
        edges[i] = static_cast<int>(n);
    }
    QRect r(edges[0], edges[1], edges[2], edges[3]);
    if (!r.isValid()) return std::nullopt;
    return r;
}
}  // namespace

ToolPanel::ToolPanel(const QString& title, QSize size, const QString& autosaveName)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      autosaveName_(autosaveName) {
    setWindowTitle(title);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(size);
    setMinimumSize(size);
    if (!autosaveName_.isEmpty()) {
        auto saved = savedFrame(autosaveName_);
        if (saved && frameIntersectsAnyScreen(*saved)) {
            setGeometry(*saved);
            placed_ = true;
            return;
        }
    }
    positionOnActiveScreen(size);
    placed_ = true;
}

void ToolPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    qApp->installEventFilter(this);
}

void ToolPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
}

ToolPanel::~ToolPanel() = default;

void ToolPanel::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content) layout()->addWidget(content);
}

QScreen* ToolPanel::activeScreen() {
    auto screens = QGuiApplication::screens();
    auto pointer = QCursor::pos();
    for (auto* s : screens)
        if (s->geometry().contains(pointer)) return s;
    if (auto* primary = QGuiApplication::primaryScreen()) return primary;
    return screens.isEmpty() ? nullptr : screens.front();
}

bool ToolPanel::frameIntersectsAnyScreen(const QRect& frame) {
    for (auto* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(frame)) return true;
    return false;
}

void ToolPanel::positionOnActiveScreen(std::optional<QSize> size) {
    QSize s = size ? *size : this->size();
    auto* screen = activeScreen();
    if (!screen) return;
    auto v = screen->availableGeometry();
    auto o = toolPanelOrigin({double(v.x()), double(v.y()), double(v.width()), double(v.height())}, s.width(),
                             s.height());
    setGeometry(int(o.x), int(o.y), s.width(), s.height());
}

void ToolPanel::discard() {
    chooseRow = nullptr;
    onSubmit = nullptr;
    onQuickSelect = nullptr;
    onCancel = nullptr;
    onPaste = nullptr;
    setContent(nullptr);
    discarded_ = true;
    auto dismiss = std::move(onDismiss);
    onDismiss = nullptr;
    if (dismiss) dismiss();
}

void ToolPanel::cancel() {
    if (onCancel && onCancel()) return;
    QWidget::close();
}

void ToolPanel::closeEvent(QCloseEvent* event) {
    saveFrame();
    QWidget::closeEvent(event);
    if (event->isAccepted()) discard();
}

void ToolPanel::saveFrame() {
    if (!placed_ || autosaveName_.isEmpty() || !isVisible()) return;
    auto g = geometry();
    // A move and a resize of one change report the same frame: it is written once.
    if (g == lastSaved_) return;
    lastSaved_ = g;
    base::Defaults::standard().set(frameKey(autosaveName_), nlohmann::json::array({g.x(), g.y(), g.width(), g.height()}));
}


bool ToolPanel::routeKey(QKeyEvent* key) {
    auto* focus = QApplication::focusWidget();
    // Return, the arrows and Esc commit, choose or drop the composed text first.
    if (composing_) return false;
    auto e = keyEventFrom(*key);
    auto mods = modifierFlags(key->modifiers()) & platform::modifier::relevantMask;
    using namespace platform::modifier;
    int code = e ? e->code : -1;
    // The keypad's arrows (Num Lock off) are keypad keys to the model, and arrows here.
    bool down = code == 125 || key->key() == Qt::Key_Down, up = code == 126 || key->key() == Qt::Key_Up;
    if (down && mods == 0 && chooseRow) return chooseRow(1), true;
    if (up && mods == 0 && chooseRow) return chooseRow(-1), true;
    if ((code == 36 || code == 76) && (mods & (shift | control | command)) == 0 && onSubmit) return onSubmit(), true;
    // The window keys of a panel are Ctrl's, as PC keyboards have them: Ctrl+1... pick a row,
    // Ctrl+V pastes outside text fields. Super stays the desktop's.
    if (mods == control && onQuickSelect) {
        auto text = key->text().toStdString();
        if (auto digit = quickSelectDigit(text, e ? e->code : 0xFFFF)) return onQuickSelect(*digit - 1), true;
    }
    if (mods == control && (key->key() == Qt::Key_V || code == 9)) {
        if (isTextView(focus)) return false;
        if (onPaste && onPaste()) return true;
        return false;
    }
    if ((code == 53 && mods == 0) || key->matches(QKeySequence::Cancel)) {
        cancel();
        return true;
    }
    return false;
}

bool ToolPanel::eventFilter(QObject* watched, QEvent* event) {
    // Keys reach the focused control first; the panel looks at them before it does, so a
    // search field and a list can share the keyboard. Each event is looked at once.
    // A composition ends with its commit (an empty preedit) or when the field loses focus.
    if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        if (event->type() == QEvent::InputMethod)
            composing_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        else if (event->type() == QEvent::FocusOut)
            composing_ = false;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // A key its receiver ignored climbs to the parents (marked accepted again at each
        // stop); only its first stop counts. By then the receiver may have changed what the
        // panel goes by: a field takes the composition as shown on Return and ends it.
        bool climbing = key == passedKey_ && key->timestamp() == passedKeyTime_ && passedFrom_ &&
                        passedFrom_ != w && w->isAncestorOf(passedFrom_);
        if (w->window() == this) {
            if (climbing) {
                passedFrom_ = w;
                return QWidget::eventFilter(watched, event);
            }
            if (routeKey(key)) return true;
            passedKey_ = key;
            passedKeyTime_ = key->timestamp();
            passedFrom_ = w;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ToolPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize: {
        bool handled = QWidget::event(event);
        // Kept as the user moves or resizes it, so a crash or a logout keeps the place too.
        saveFrame();
        return handled;
    }
    case QEvent::WindowDeactivate:
        QWidget::event(event);
        if (dismissOnBlur && isVisible() && !discarded_) {
            saveFrame();
            hide();
            discard();
        }
        return true;
    default: break;
    }
    return QWidget::event(event);
}

}  // namespace settings::ui
