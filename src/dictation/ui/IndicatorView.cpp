/*
 * Draws the small floating capsule that tells the user what dictation is doing: listening with a
 * dot, level bars and elapsed time, transcribing, or a short message that hides itself. The
 * widgets are made once and shared by all states; each state sets their texts and visibility and
 * then calls place(), which measures the content, so that order matters. The hide timer belongs to
 * a message: the listening and transcribing states cancel it first, or it would close them.
 */
#include "dictation/ui/IndicatorView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>
#include <array>
#include <cmath>

#include "dictation/IndicatorPlacement.h"

namespace dictation::ui {

// Named rather than anonymous: the view's widget record holds them, and that record's type
// is the view's own.
namespace indicator_parts {

// Nine bars of 3 px every 5.5 px, as tall as the level.
class LevelMeter final : public QWidget {
public:
    // Eight steps of 5.5 px and a last bar of 3 px make the 47 px.
    explicit LevelMeter(QWidget* parent) : QWidget(parent) { setFixedSize(47, 20); }
    void push(float level) {
        // Shifts the levels one place left: the oldest drops out and the newest stands at the
        // right.
        for (std::size_t i = 0; i + 1 < levels_.size(); ++i) levels_[i] = levels_[i + 1];
        levels_.back() = std::clamp(level, 0.0f, 1.0f);
        update();
    }
    void reset() {
        levels_.fill(0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.85f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Silence still shows a 4 px stub. At height 20 a level of 0.5 gives 16 * 0.5 + 4 = 12 px,
        // drawn from y = 4 and so centred; a level of 1 fills all 20.
        double usable = std::max<double>(height(), 4) - 4;
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            double h = usable * levels_[i] + 4;
            p.drawRoundedRect(QRectF(static_cast<double>(i) * 5.5, (height() - h) * 0.5, 3, h), 1.5, 1.5);
        }
    }

private:
    std::array<float, 9> levels_{};
};

// A red dot whose opacity the view sets: by the level while levels arrive, as a blink when they
// stop.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setOpacity(double o) {
        opacity_ = o;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor red(230, 60, 50);
        red.setAlphaF(static_cast<float>(opacity_));
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(rect());
    }

private:
    double opacity_ = 1;
};

// Takes neither focus nor mouse input, so the window being dictated into keeps the keyboard and
// clicks go through. On X11 it also bypasses the window manager, which leaves its position to
// place().
class Capsule final : public QWidget {
public:
    Capsule()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                               Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("dictationIndicator");
        setAutoFillBackground(true);
    }

protected:
    // The mask has the size of the window and must be made again at each resize. A height of 30
    // gives a radius of 15 and fully round ends; from 38 on the radius stays 19.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath capsule;
        double r = std::min(19.0, height() / 2.0);
        capsule.addRoundedRect(QRectF(rect()), r, r);
        setMask(QRegion(capsule.toFillPolygon().toPolygon()));
    }
};

}  // namespace indicator_parts

using namespace indicator_parts;

// The pointers are children of `window`, which deletes them; nothing else may.
struct IndicatorView::Widgets {
    Capsule window;
    Dot* dot = nullptr;
    LevelMeter* meter = nullptr;
    QLabel* label = nullptr;
    QLabel* hint = nullptr;
    QLabel* escape = nullptr;
    // The elapsed time at which the last level came; negative until the first one of a session.
    double lastLevelAt = -1;
};

IndicatorView::IndicatorView(base::Scheduler& scheduler, base::Defaults& defaults)
    : scheduler_(scheduler), defaults_(defaults) {}

// The window is made at its first use: the program may run without ever dictating.
IndicatorView::Widgets& IndicatorView::widgets() const {
    if (w_) return *w_;
    w_ = std::make_unique<Widgets>();
    auto* row = new QHBoxLayout(&w_->window);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    w_->dot = new Dot(&w_->window);
    w_->meter = new LevelMeter(&w_->window);
    w_->label = new QLabel(&w_->window);
    QFont f = w_->label->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    w_->label->setFont(f);
    w_->hint = new QLabel(&w_->window);
    w_->escape = new QLabel("Esc", &w_->window);
    QFont small = w_->escape->font();
    small.setPixelSize(11);
    w_->escape->setFont(small);
    w_->hint->setFont(small);
    // The order of this list is the order on screen, from left to right.
    for (QWidget* item : {static_cast<QWidget*>(w_->dot), static_cast<QWidget*>(w_->meter),
                          static_cast<QWidget*>(w_->label), static_cast<QWidget*>(w_->hint),
                          static_cast<QWidget*>(w_->escape)})
        row->addWidget(item, 0, Qt::AlignVCenter);
    return *w_;
}

// Defined here because destroying the record needs the complete Widgets type.
IndicatorView::~IndicatorView() = default;

QWidget* IndicatorView::window() const { return &widgets().window; }
// Asks without building the window, unlike window() and text().
bool IndicatorView::visible() const { return w_ && w_->window.isVisible(); }

std::string IndicatorView::text() const {
    widgets();
    std::string t = w_->label->text().toStdString();
    // isVisible() is false for a child of a hidden window, so the hint is included only while the
    // capsule is on screen; the label always is.
    if (w_->hint->isVisible() && !w_->hint->text().isEmpty()) t += " " + w_->hint->text().toStdString();
    return t;
}

void IndicatorView::place() {
    widgets();
    // Read at each placement, so a changed setting takes effect the next time.
    auto options = readVoiceOptions(defaults_);
    // isVisibleTo tells whether the meter would show along with its window. Plain isVisible would
    // be false while the capsule is still hidden, and the meter would be lost at the first
    // showing.
    w_->meter->setVisible(w_->meter->isVisibleTo(&w_->window) && !options.compact);
    w_->window.adjustSize();
    // The capsule appears on the screen with the mouse pointer, or on the primary one if the
    // pointer is on none.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    base::Rect visible;
    if (screen) {
        auto g = screen->availableGeometry();
        visible = {static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
                   static_cast<double>(g.height())};
    }
    auto frame = indicatorFrame(options.placement, visible, w_->window.sizeHint().width() - kIndicatorPadding);
    w_->window.setGeometry(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                           static_cast<int>(frame.width), static_cast<int>(frame.height));
    // Shown only after its geometry is set, so it does not appear elsewhere first.
    w_->window.show();
}

void IndicatorView::showListening(double elapsed) {
    widgets();
    hideTask_.cancel();
    w_->dot->show();
    w_->dot->setOpacity(1);
    w_->meter->reset();
    w_->meter->show();
    w_->label->setText(QString::fromStdString(elapsedText(elapsed)));
    // An earlier hint is dropped here, so setHint has to be called after this function.
    w_->hint->clear();
    w_->hint->hide();
    w_->escape->show();
    w_->lastLevelAt = -1;
    place();
}

void IndicatorView::updateListening(double elapsed, std::optional<float> level) {
    widgets();
    // A visible dot is the mark of the listening state: the other states hide it and a hidden
    // window hides it too, so late updates change nothing.
    if (!w_->dot->isVisible()) return;
    w_->label->setText(QString::fromStdString(elapsedText(elapsed)));
    // A level sets the opacity between 0.65 and 1; 0.5 gives 0.825. Without one the dot keeps its
    // last opacity for 0.4 seconds, then blinks: full during second 12, 0.3 during second 13.
    if (level) {
        w_->meter->push(*level);
        w_->dot->setOpacity(0.65 + 0.35 * std::clamp(static_cast<double>(*level), 0.0, 1.0));
        w_->lastLevelAt = elapsed;
    } else if (w_->lastLevelAt < 0 || elapsed - w_->lastLevelAt > 0.4) {
        // No levels lately: the dot blinks with the seconds.
        w_->dot->setOpacity(static_cast<long>(std::floor(elapsed)) % 2 == 0 ? 1.0 : 0.3);
    }
}

void IndicatorView::showTranscribing() {
    widgets();
    hideTask_.cancel();
    w_->dot->hide();
    w_->meter->hide();
    // Kept visible here, while flash() hides it.
    w_->escape->show();
    w_->hint->hide();
    w_->label->setText(QStringLiteral("Transcribing…"));
    place();
}

void IndicatorView::flash(const std::string& message) {
    widgets();
    w_->dot->hide();
    w_->meter->hide();
    w_->escape->hide();
    w_->hint->hide();
    w_->label->setText(QString::fromStdString(message));
    place();
    // The time counts from the placement of the message, and hide() then closes the capsule.
    hideTask_.after(scheduler_, base::fromSeconds(kFlashSeconds), [this] { hide(); });
}

// Also stops a pending timer. If the window was never made, it is not made just to be hidden.
void IndicatorView::hide() {
    hideTask_.cancel();
    if (w_) w_->window.hide();
}

void IndicatorView::setHint(const std::string& text) {
    widgets();
    w_->hint->setText(QString::fromStdString(text));
    // While the capsule is hidden this only records the wish; the hint appears with the window.
    w_->hint->setVisible(!text.empty());
    // The hint changes the width, so a capsule on screen is measured and placed again. A hidden
    // one stays hidden, since place() would show it.
    if (w_->window.isVisible()) place();
}

}  // namespace dictation::ui
