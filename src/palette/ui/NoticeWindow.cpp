// The notice: a capsule with a check mark and one line of text. The window takes no clicks
// (its input shape is empty), never takes focus, and is left unmanaged so that it shows on
// every desktop above the other windows. It is drawn opaque and cut to its shape, so it
// looks the same with or without a compositor.
#include "palette/ui/NoticeWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <cmath>

namespace palette::ui {

namespace {

// The check mark in a filled circle, in the accent colour.
class CheckMark final : public QWidget {
public:
    // The fixed size keeps the layout from stretching the circle into an oval.
    explicit CheckMark(QWidget* parent) : QWidget(parent) { setFixedSize(15, 15); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Highlight));
        // Drawn half a pixel inside the widget so that the smoothed edge is not clipped.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QPen tick(palette().color(QPalette::HighlightedText), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        // The tick is given in fractions of the width. At 15 pixels it runs from (4.2, 7.8) down
        // to (6.6, 10.2) and up to (10.8, 5.4).
        double s = width();
        p.drawPolyline(QPolygonF{{s * 0.28, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.72, s * 0.36}});
    }
};

// The window itself: a row with the check mark and the label, cut to a capsule by its mask. Qt
// deletes the label and the mark as its children.
class NoticeWidget final : public QWidget {
public:
    NoticeWidget()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                               Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("paletteNotice");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 9, 14, 9);
        row->setSpacing(8);
        message_ = new QLabel(this);
        QFont f = message_->font();
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        message_->setFont(f);
        // A stretch on either side keeps mark and text centred when the frame is wider than the
        // size hint.
        row->addStretch();
        row->addWidget(new CheckMark(this));
        row->addWidget(message_);
        row->addStretch();
    }
    void setMessage(const std::string& message) { message_->setText(QString::fromStdString(message)); }
    QString message() const { return message_->text(); }

protected:
    // The mask depends on the size, so it is made anew on every resize. Half the height as radius
    // gives round ends: a height of 34 gives a radius of 17.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath capsule;
        double r = height() / 2.0;
        capsule.addRoundedRect(QRectF(rect()), r, r);
        setMask(QRegion(capsule.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Fills the whole rectangle, corners included, because the mask already cuts them away.
        p.fillRect(rect(), palette().color(QPalette::Window));
        QPainterPath path;
        double r = height() / 2.0;
        // The outline is inset by half its width so that the one-pixel line stays within the
        // window.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        QColor stroke = palette().color(QPalette::WindowText);
        stroke.setAlphaF(0.16);
        p.setPen(QPen(stroke, 1));
        p.drawPath(path);
    }

private:
    QLabel* message_;
};

// Holds the window by value, so one window serves every notice and goes away with the view.
class QtNoticeView final : public NoticeView {
public:
    // The hint depends on the label's text, so the message has to be set first. This changes the
    // text of a notice that is still on screen.
    base::Size fittingSize(const std::string& message) override {
        window_.setMessage(message);
        auto hint = window_.sizeHint();
        return {static_cast<double>(hint.width()), static_cast<double>(hint.height())};
    }
    void present(const std::string& message, const base::Rect& frame) override {
        window_.setMessage(message);
        // Each value is rounded on its own to whole pixels, so a width of 120.4 becomes 120 and
        // 120.5 becomes 121.
        window_.setGeometry(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                            static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
        window_.show();
        // Showing a window that is already visible does not bring it forward, so a repeated notice
        // needs the raise.
        window_.raise();
        window_.update();
    }
    void dismiss() override { window_.hide(); }
    QWidget* window() { return &window_; }

private:
    NoticeWidget window_;
};

}  // namespace

std::unique_ptr<NoticeView> makeNoticeView() { return std::make_unique<QtNoticeView>(); }

// Gives null for a view of another type. The window still belongs to the view, so the pointer must
// not be deleted or kept beyond it.
QWidget* noticeWindow(NoticeView& view) {
    auto* qt = dynamic_cast<QtNoticeView*>(&view);
    return qt ? qt->window() : nullptr;
}

}  // namespace palette::ui
