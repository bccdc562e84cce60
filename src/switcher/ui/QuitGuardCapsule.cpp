// The quit guard's message capsule: one line with a hand symbol, near the bottom of the
// screen under the pointer; clicks go through it and it never takes focus.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>

#include "switcher/ui/SwitcherViews.h"

namespace switcher::ui {

namespace {

// The guard's raised hand, painted in the accent colour at the size of the message's 13-point
// semibold text: no installed font need have a hand glyph.
class HandSymbol final : public QWidget {
public:
    explicit HandSymbol(QWidget* parent) : QWidget(parent) { setObjectName("quitGuardSymbol"); }
    void setSymbol(const std::string& symbol) {
        shown_ = symbol == "hand.raised.fill";
        setVisible(shown_);
        updateGeometry();
    }
    QSize sizeHint() const override {
        int side = QFontMetrics(font()).height();
        return shown_ ? QSize(side, side) : QSize(0, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Highlight));
        // On a unit square: four fingers, the palm and the thumb, one filled shape.
        double side = std::min(width(), height());
        p.translate((width() - side) / 2, (height() - side) / 2);
        p.scale(side, side);
        QPainterPath hand;
        constexpr double fingerWidth = 0.14, tops[] = {0.12, 0.02, 0.06, 0.18};
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRect(QRectF(0.24 + i * 0.15, tops[i], fingerWidth, 0.62 - tops[i]), 0.07, 0.07);
        hand.addRoundedRect(QRectF(0.24, 0.42, 0.59, 0.56), 0.2, 0.2);
        QPainterPath thumb;
        thumb.addRoundedRect(QRectF(-0.07, -0.3, 0.14, 0.4), 0.07, 0.07);
        QTransform turn;
        turn.translate(0.3, 0.72);
        turn.rotate(-40);
        hand.addPath(turn.map(thumb));
        hand.setFillRule(Qt::WindingFill);
        p.drawPath(hand);
    }

private:
    bool shown_ = false;
};

class CapsuleWindow final : public QWidget {
public:
    CapsuleWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                               Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 9, 14, 9);
        row->setSpacing(8);
        symbol_ = new HandSymbol(this);
        message_ = new QLabel(this);
        QFont f = message_->font();
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        message_->setFont(f);
        f.setWeight(QFont::DemiBold);
        symbol_->setFont(f);
        row->addStretch();
        row->addWidget(symbol_);
        row->addWidget(message_);
        row->addStretch();
    }
    void setContent(const std::string& message, const std::string& symbol) {
        message_->setText(QString::fromStdString(message));
        symbol_->setSymbol(symbol);
    }
    HandSymbol* symbol_;
    QLabel* message_;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        double r = height() / 2.0;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.92);
        p.fillPath(path, fill);
        QColor stroke = palette().color(QPalette::WindowText);
        stroke.setAlphaF(0.16);
        QPen pen(stroke, 1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.drawPath(path);
    }
};

class QtCapsuleView final : public CapsuleView {
public:
    base::Size fittingSize(const std::string& message, const std::string& symbol) override {
        window_.setContent(message, symbol);
        auto hint = window_.sizeHint();
        return {static_cast<double>(hint.width()), static_cast<double>(hint.height())};
    }
    void present(const std::string& message, const std::string& symbol, const base::Rect& frame) override {
        window_.setContent(message, symbol);
        window_.setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                            static_cast<int>(frame.height));
        window_.show();
        window_.raise();
    }
    void dismiss() override { window_.hide(); }

private:
    CapsuleWindow window_;
};

}  // namespace

std::unique_ptr<CapsuleView> makeCapsuleView() { return std::make_unique<QtCapsuleView>(); }

}  // namespace switcher::ui
