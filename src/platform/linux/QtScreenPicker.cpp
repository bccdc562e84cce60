/*
 * Freezes the desktop into one image, lets the user choose on it and hands back the chosen pixels.
 * pick() takes the picture and opens a window per screen; the windows' mouse and key handlers
 * answer through chose() or cancel(), and both end in finish(), which takes everything down and
 * queues the callback. Three coordinate systems meet here: desktop positions as the mouse events
 * give them, positions in the image (desktop minus origin_) and positions in a window (desktop
 * minus the screen's corner). A non-empty done_ marks a pick in progress.
 */
#include "platform/linux/QtScreenPicker.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace platform::linux_desktop {

// One screen's part of the frozen desktop, drawn full-screen above everything.
class PickerWindow final : public QWidget {
public:
    PickerWindow(QtScreenPicker& picker, PickMode mode, const QImage& frozen, QPoint origin, QRect screen)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint),
          picker_(picker), mode_(mode), frozen_(frozen), origin_(origin), screen_(screen) {
        // The picker owns its windows through unique_ptr, so Qt must not delete one when it
        // closes.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setCursor(Qt::CrossCursor);
        // Without tracking, moves arrive only while a button is held, and the loupe has to follow
        // a free pointer.
        setMouseTracking(true);
        setGeometry(screen);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // From desktop to image: if the desktop starts at x = -1920, a screen at x = 0 shows the
        // image from x = 1920 on.
        p.drawImage(QPoint(0, 0), frozen_, screen_.translated(-origin_));
        if (mode_ == PickMode::area) {
            p.fillRect(rect(), QColor(0, 0, 0, 60));
            if (dragging_) {
                QRect band = QRect(start_, current_).normalized().translated(-screen_.topLeft());
                // The band is drawn again from the frozen image, so it stands out at full
                // brightness against the darkened rest.
                p.drawImage(band.topLeft(), frozen_, band.translated(screen_.topLeft() - origin_));
                p.setPen(QPen(QColor(0x25, 0x63, 0xEB), 1));
                // A one-pixel outline reaches one pixel past the rectangle's size on the right and
                // bottom; shrinking it keeps the line inside the band.
                p.drawRect(band.adjusted(0, 0, -1, -1));
            }
            return;
        }
        if (!hovering_) return;
        // The loupe: 11×11 pixels around the pointer at 10×, the middle one framed, its hex below.
        constexpr int kPixels = 11, kZoom = 10;
        QPoint at = current_ - origin_;
        QRect source(at.x() - kPixels / 2, at.y() - kPixels / 2, kPixels, kPixels);
        QPoint local = current_ - screen_.topLeft();
        QRect loupe(local + QPoint(20, 20), QSize(kPixels * kZoom, kPixels * kZoom));
        // Near the right or bottom edge the loupe flips to the other side of the pointer. The 24
        // is the label's gap of 4 plus its height of 20, and 44 adds the usual distance of 20:
        // with the pointer at y = 1000 in a 1080-pixel window the loupe ends at 956 and its label
        // at 979, both above the pointer.
        if (loupe.right() > width()) loupe.moveRight(local.x() - 20);
        if (loupe.bottom() + 24 > height()) loupe.moveBottom(local.y() - 44);
        // At the desktop's edge the copied square reaches past the image, where copy() yields
        // transparent pixels; this black shows through them.
        p.fillRect(loupe, Qt::black);
        p.drawImage(loupe, frozen_.copy(source).scaled(loupe.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(QRect(loupe.topLeft() + QPoint(kPixels / 2 * kZoom, kPixels / 2 * kZoom), QSize(kZoom, kZoom)));
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(loupe.adjusted(0, 0, -1, -1));
        // pixel() is only valid inside the image.
        QColor color = frozen_.rect().contains(at) ? QColor(frozen_.pixel(at)) : QColor(Qt::black);
        QRect label(loupe.left(), loupe.bottom() + 4, loupe.width(), 20);
        p.fillRect(label, QColor(0, 0, 0, 200));
        p.setPen(Qt::white);
        p.drawText(label, Qt::AlignCenter, color.name(QColor::HexRgb).toUpper());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) return picker_.cancel();
        if (e->button() != Qt::LeftButton) return;
        current_ = start_ = e->globalPosition().toPoint();
        if (mode_ == PickMode::point) return picker_.chose(QRect(start_, QSize(1, 1)));
        dragging_ = true;
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        current_ = e->globalPosition().toPoint();
        hovering_ = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (mode_ != PickMode::area || !dragging_ || e->button() != Qt::LeftButton) return;
        dragging_ = false;
        // Both corners count as part of the rectangle: dragging right from x = 100 to 102 is 3
        // wide and accepted, to 101 is 2 wide and cancels.
        QRect area = QRect(start_, e->globalPosition().toPoint()).normalized();
        // A click without a drag chooses nothing.
        if (area.width() < 3 || area.height() < 3) return picker_.cancel();
        picker_.chose(area);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) picker_.cancel();
    }

private:
    QtScreenPicker& picker_;
    PickMode mode_;
    QImage frozen_;  // shared with the picker's copy
    QPoint origin_;
    QRect screen_;
    QPoint start_, current_;
    bool dragging_ = false;
    bool hovering_ = false;
};

namespace {

ScreenPick failure(std::string reason) {
    ScreenPick pick;
    pick.outcome = ScreenPick::Outcome::failed;
    pick.error = std::move(reason);
    return pick;
}

}  // namespace

QtScreenPicker::QtScreenPicker() = default;
// A pick still open at this point ends without its callback being called.
QtScreenPicker::~QtScreenPicker() { windows_.clear(); }

// False means that another pick is in progress and `done` was not taken. Other failures return
// true and reach `done` as a failed pick, which finish() queues, so `done` does not run inside
// this call.
bool QtScreenPicker::pick(PickMode mode, std::function<void(ScreenPick)> done) {
    if (done_) return false;
    done_ = std::move(done);
    auto screens = QGuiApplication::screens();
    auto* primary = QGuiApplication::primaryScreen();
    if (!primary || screens.isEmpty()) {
        finish(failure("no screen is connected"));
        return true;
    }
    QRect desktop = primary->virtualGeometry();
    // The root window's pixels, read once (an X GetImage of the root).
    QPixmap shot = primary->grabWindow(0, desktop.x(), desktop.y(), desktop.width(), desktop.height());
    if (shot.isNull()) {
        finish(failure("the screen's pixels could not be read"));
        return true;
    }
    // Four bytes per pixel in a fixed layout, because chose() reads the rows as 32-bit values.
    frozen_ = std::make_unique<QImage>(shot.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    origin_ = desktop.topLeft();
    for (auto* screen : screens) {
        auto window = std::make_unique<PickerWindow>(*this, mode, *frozen_, origin_, screen->geometry());
        window->show();
        windows_.push_back(std::move(window));
    }
    // The window under the pointer takes the keyboard; every window sees the pointer.
    auto* first = windows_.front().get();
    for (auto& w : windows_)
        if (w->geometry().contains(QCursor::pos())) first = w.get();
    first->activateWindow();
    first->grabKeyboard();
    first->grabMouse();
    if (QWidget::keyboardGrabber() != first || QWidget::mouseGrabber() != first) {
        finish(failure("the keyboard or pointer is held by another program"));
        return true;
    }
    return true;
}

void QtScreenPicker::chose(QRect area) {
    ScreenPick pick;
    pick.outcome = ScreenPick::Outcome::picked;
    // Clipped to the picture, so a drag past its edge keeps only pixels that exist. With the
    // desktop starting at x = -1920, an area at x = -1900 begins at image x = 20.
    QRect inImage = area.translated(-origin_).intersected(frozen_->rect());
    pick.area = {double(area.x()), double(area.y()), double(inImage.width()), double(inImage.height())};
    // A copy of its own, since finish() drops the frozen image.
    QImage part = frozen_->copy(inImage);
    pick.image = {part.width(), part.height(), {}};
    for (int y = 0; y < part.height(); ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(part.constScanLine(y));
        pick.image.pixels.insert(pick.image.pixels.end(), row, row + part.width());
    }
    finish(std::move(pick));
}

void QtScreenPicker::cancel() { finish(ScreenPick{}); }

void QtScreenPicker::finish(ScreenPick pick) {
    for (auto& w : windows_) {
        w->releaseKeyboard();
        w->releaseMouse();
        w->hide();
    }
    // The windows go on the next turn: this may run inside one of their handlers.
    QTimer::singleShot(0, [windows = std::make_shared<decltype(windows_)>(std::move(windows_))] { windows->clear(); });
    windows_.clear();
    frozen_.reset();
    // Emptied before the callback runs, so picking() is already false there and the callback can
    // start the next pick.
    auto done = std::exchange(done_, nullptr);
    if (done) QTimer::singleShot(0, [done, pick = std::move(pick)] { done(pick); });
}

}  // namespace platform::linux_desktop
