/*
 * Draws a copy result as a small frameless window and passes clicks and pointer movement back to
 * the ResultCard. Both present() and refresh() discard the current window and have build() make a
 * new one from the card's state, so a change in that state shows after a rebuild. The first
 * chooses size and corner, the second keeps the old ones. window_ is null while no card is shown.
 */
#include "clipboard/ui/ResultCardView.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace clipboard::ui {

namespace {

// Tells the card when the pointer comes and goes.
class CardFrame final : public QFrame {
public:
    explicit CardFrame(ResultCard& card)
        : QFrame(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
          card_(card) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setObjectName("resultCard");
        // The #resultCard selector confines these rules to the frame; without it the border and
        // background would also reach the child labels and buttons.
        setStyleSheet("#resultCard { background: palette(window); border: 1px solid palette(mid); border-radius: 0px; }");
    }

protected:
    void enterEvent(QEnterEvent*) override { card_.hover(true); }
    void leaveEvent(QEvent*) override { card_.hover(false); }

private:
    ResultCard& card_;
};

// Buttons refuse focus as the frame does, so a click acts without moving keyboard focus onto the
// card.
QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The title is the chip's label and also the end of its object name, as in chip-HEX, so changing
// one changes both.
QString formatTitle(ColorFormat f) {
    switch (f) {
        case ColorFormat::Hex: return "HEX";
        case ColorFormat::Rgb: return "RGB";
        case ColorFormat::Hsl: return "HSL";
        case ColorFormat::SwiftUI: return "SwiftUI";
    }
    return {};
}

}  // namespace

ResultCardView::ResultCardView(ResultCard& card) : card_(card) {}

ResultCardView::~ResultCardView() { delete window_.data(); }

// The old window goes on the next turn: this often runs inside one of its buttons' clicks.
void ResultCardView::hide() {
    if (!window_) return;
    window_->hide();
    window_->deleteLater();
    // Cleared at once so that build() can store a new window while the old one still waits for
    // deletion.
    window_ = nullptr;
}

void ResultCardView::present() {
    hide();
    build();
    auto* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt() gives null when the pointer lies on no screen; with no screen at all, a 1440 by
    // 900 area stands in.
    if (!screen) screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    QSize size = card_.result().color ? kColorSize : kTextSize;
    window_->setFixedSize(size);
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. In a 1440 by 900 area
    // at the origin a text card lands at x = 1439 + 1 - 344 - 20 = 1076 and y = 899 + 1 - 156 - 20
    // = 724, 20 pixels from both edges.
    window_->move(area.right() + 1 - size.width() - 20, area.bottom() + 1 - size.height() - 20);
    window_->show();
}

// Does nothing while no card is shown. Position and size must be read before hide(), which clears
// window_.
void ResultCardView::refresh() {
    if (!window_) return;
    QPoint at = window_->pos();
    QSize size = window_->size();
    hide();
    build();
    window_->setFixedSize(size);
    window_->move(at);
    window_->show();
}

void ResultCardView::build() {
    auto* frame = new CardFrame(card_);
    window_ = frame;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(9);
    // Has no parent yet: each branch below must add it to column, which then owns it.
    auto* header = new QHBoxLayout;
    auto* close = button(QStringLiteral("✕"), frame);
    close->setFlat(true);
    close->setObjectName("close");
    QObject::connect(close, &QPushButton::clicked, [this] { card_.dismiss(); });
    auto& result = card_.result();
    if (!result.color) {
        auto* title = new QLabel("<b>Text Copied</b>", frame);
        auto* count = new QLabel(QString::fromStdString(card_.countLine()), frame);
        header->addWidget(title);
        header->addWidget(count);
        header->addStretch();
        header->addWidget(close);
        column->addLayout(header);
        auto* text = new QLabel(QString::fromStdString(result.text), frame);
        text->setObjectName("text");
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Room for three lines and 8 spare pixels: with a line spacing of 17 that is 59, and
        // longer text is cut off.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 8);
        column->addWidget(text, 1);
        auto* actions = new QHBoxLayout;
        if (card_.canPasteDirectly()) {
            auto* paste = button("Paste Now", frame);
            paste->setObjectName("pasteNow");
            paste->setDefault(true);
            QObject::connect(paste, &QPushButton::clicked, [this] { card_.pasteNow(); });
            actions->addWidget(paste);
        }
        auto* again = button(card_.copiedAgain() ? "Copied" : "Copy Again", frame);
        again->setObjectName("copyAgain");
        QObject::connect(again, &QPushButton::clicked, [this] { card_.copyAgain(); });
        actions->addWidget(again);
        actions->addStretch();
        actions->addWidget(new QLabel("Press Ctrl+V", frame));
        column->addLayout(actions);
        return;
    }
    auto* swatch = new QLabel(frame);
    swatch->setFixedSize(44, 44);
    auto c = *result.color;
    // Components can lie outside 0 to 1, so each is clamped first: a red of 1.2 with no green or
    // blue becomes #ff0000.
    QColor colour = QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                                     float(std::clamp(c.blue, 0.0, 1.0)));
    swatch->setStyleSheet(QString("background: %1; border: 1px solid rgba(255,255,255,70); border-radius: 10px;")
                              .arg(colour.name()));
    header->addWidget(swatch);
    auto* titles = new QVBoxLayout;
    titles->addWidget(new QLabel("Color Copied", frame));
    auto* value = new QLabel(QString::fromStdString(card_.activeValue()), frame);
    value->setObjectName("value");
    QFont mono("monospace");
    mono.setBold(true);
    value->setFont(mono);
    titles->addWidget(value);
    header->addLayout(titles);
    header->addStretch();
    header->addWidget(close);
    column->addLayout(header);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (auto format : kColorFormats) {
        auto* chip = button(formatTitle(format), frame);
        chip->setObjectName(QString("chip-") + formatTitle(format));
        chip->setCheckable(true);
        // The mark is read from the card at build time; a rebuild through refresh() sets all chips
        // afresh.
        chip->setChecked(format == card_.activeFormat());
        QObject::connect(chip, &QPushButton::clicked, [this, format] { card_.chooseFormat(format); });
        chips->addWidget(chip, 1);
    }
    column->addLayout(chips);
    column->addWidget(new QLabel("Click any format above to copy immediately.", frame));
}

}  // namespace clipboard::ui
