// One borderless, click-through, translucent panel, made once and reused: a rounded
// rectangle filled with the chosen colour and outlined in it.
#include "snapping/ui/DropPreviewPanel.h"

#include <QApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPropertyAnimation>
#include <QWidget>

namespace snapping {
namespace {

QColor baseColor(const std::string& name, const QPalette& palette) {
    // The match is exact, so "green" or an empty name gives the palette's highlight colour too.
    if (name == "Green") return QColor(52, 199, 89);
    if (name == "Orange") return QColor(255, 149, 0);
    return palette.color(QPalette::Highlight);
}

QRect toQt(const base::Rect& r) {
    // Position and size are rounded separately, so the size in pixels does not depend on where the
    // frame lies.
    return QRect(qRound(r.x), qRound(r.y), qRound(r.width), qRound(r.height));
}

class PreviewWidget final : public QWidget {
public:
    PreviewWidget()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                               Qt::X11BypassWindowManagerHint) {
        // Without this the translucent fill would blend into an opaque window background, and the
        // rounded corners would show as filled squares.
        setAttribute(Qt::WA_TranslucentBackground);
        // Showing the panel must not take activation from the window being dragged.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("larkspinDropPreview");
        // Both animations are children of the widget and are deleted with it.
        fade_ = new QPropertyAnimation(this, "windowOpacity", this);
        fade_->setEasingCurve(QEasingCurve::OutCubic);
        slide_ = new QPropertyAnimation(this, "geometry", this);
        slide_->setEasingCurve(QEasingCurve::OutCubic);
    }

    PreviewStyle style;
    QPropertyAnimation* fade_;
    QPropertyAnimation* slide_;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = baseColor(style.color, palette());
        // A pen is centred on its path, so half its width falls outside. A border of 4 insets the
        // rectangle by 2, which keeps the outline within the widget.
        const double inset = style.borderWidth / 2;
        QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QColor fill = color;
        fill.setAlphaF(style.fillAlpha);
        QColor border = color;
        border.setAlphaF(style.borderAlpha);
        p.setBrush(fill);
        // Qt draws a pen of width 0 as a one-pixel line, so having no border needs NoPen.
        if (style.borderWidth > 0)
            p.setPen(QPen(border, style.borderWidth));
        else
            p.setPen(Qt::NoPen);
        p.drawRoundedRect(r, style.cornerRadius, style.cornerRadius);
    }
};

// Owns the one widget and keeps its own copy of the style, so a style set before the widget exists
// is applied when it is made.
class DropPreviewPanel final : public DropPreview {
public:
    explicit DropPreviewPanel(platform::Windows* windows) : windows_(windows) {}
    // The widget has no parent that would delete it; deleting null is harmless when it was never
    // made.
    ~DropPreviewPanel() override { delete widget_; }

    void setStyle(const PreviewStyle& style) override {
        style_ = style;
        if (widget_) {
            widget_->style = style;
            widget_->update();
        }
    }
    void appear(const base::Rect& frame, platform::WindowId below) override {
        auto* w = ensure();
        if (!w) return;
        // A slide still running from an earlier position would go on overwriting the geometry set
        // below.
        w->slide_->stop();
        // Set before show(), so the panel does not flash at the opacity it last had.
        w->setWindowOpacity(0);
        w->setGeometry(toQt(frame));
        w->show();
        orderBelow(below);
        // start() does nothing on a running animation, so the fade has to be stopped to begin
        // again from 0.
        w->fade_->stop();
        w->fade_->setDuration(int(fadeInSeconds * 1000));
        w->fade_->setStartValue(0.0);
        w->fade_->setEndValue(shownAlpha);
        w->fade_->start();
    }
    void moveTo(const base::Rect& frame) override {
        if (!widget_) return;
        widget_->slide_->stop();
        widget_->slide_->setDuration(int(moveSeconds * 1000));
        // Starts from where the panel is now, so a move that interrupts another continues without
        // a jump.
        widget_->slide_->setStartValue(widget_->geometry());
        widget_->slide_->setEndValue(toQt(frame));
        widget_->slide_->start();
    }
    // Just below the dragged window, so it stays above its own preview; without one (or
    // where the desktop cannot restack) the preview floats above every window.
    void orderBelow(platform::WindowId below) override {
        if (!widget_) return;
        if (below && windows_ && windows_->stackBelow(static_cast<platform::WindowId>(widget_->winId()), below))
            return;
        widget_->raise();
    }
    void disappear() override {
        if (!widget_) return;
        // A stopped fade can leave the opacity partway; appear() sets it back to 0.
        widget_->fade_->stop();
        widget_->slide_->stop();
        widget_->hide();
    }

private:
    PreviewWidget* ensure() {
        // A QWidget needs a QApplication. Without one the result is null and the preview does
        // nothing; the next appear() tries again.
        if (!widget_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            widget_ = new PreviewWidget();
            widget_->style = style_;
        }
        return widget_;
    }
    platform::Windows* windows_;
    PreviewWidget* widget_ = nullptr;
    PreviewStyle style_;
};

}  // namespace

std::unique_ptr<DropPreview> makeDropPreviewPanel(platform::Windows* windows) {
    return std::make_unique<DropPreviewPanel>(windows);
}

}  // namespace snapping
