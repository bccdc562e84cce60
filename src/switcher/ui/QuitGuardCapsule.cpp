// The quit guard's message capsule: one line with a hand symbol, near the bottom of the
// screen under the pointer; clicks go through it and it never takes focus.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "switcher/ui/SwitcherViews.h"

namespace switcher::ui {

namespace {

// The symbol the guard names, drawn as text (there is no symbol font here).
QString symbolText(const std::string& symbol) {
    if (symbol == "hand.raised.fill") return QString::fromUtf8("\u270B");
    return {};
}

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
        symbol_ = new QLabel(this);
        message_ = new QLabel(this);
        QFont f = message_->font();
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        message_->setFont(f);
        f.setWeight(QFont::DemiBold);
        symbol_->setFont(f);
        symbol_->setForegroundRole(QPalette::Highlight);
        row->addStretch();
        row->addWidget(symbol_);
        row->addWidget(message_);
        row->addStretch();
    }
    void setContent(const std::string& message, const std::string& symbol) {
        message_->setText(QString::fromStdString(message));
        symbol_->setText(symbolText(symbol));
    }
    QLabel* symbol_;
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
