/*
 * Lays a settings page out as a single column, in the order the builder is called: headings,
 * labelled rows, notes and separators are appended to a vertical layout installed on the content
 * widget. Switches, pickers, labelled buttons and value texts go through row(), which puts them to
 * the right of their label. Widgets are made without a parent and get one when a layout takes them
 * in, so the content widget ends up owning the page. The last heading's line is remembered for
 * buttons added to it later. A separate function at the end decides which key names an action may
 * show.
 */
#include "settings/ui/PageBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/KeyNames.h"
#include "settings/SettingsRuntime.h"

namespace settings::ui {

namespace {
// The page column's inset from the window's right edge.
constexpr int kRightMargin = 28;

// The size is scaled by three quarters before it reaches the font: 14 becomes 10.5 points and 22
// becomes 16.5. setPointSizeF keeps the half point that an integer size would drop.
QLabel* wrapping(const QString& text, int pointSize, QFont::Weight weight) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(pointSize * 0.75);
    f.setWeight(weight);
    label->setFont(f);
    return label;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

PageBuilder::PageBuilder(QWidget* content, std::function<void()> rebuildSoon)
    : rebuildSoon_(std::move(rebuildSoon)), content_(content), layout_(new QVBoxLayout(content)) {
    // The layout was installed by its constructor, so the content widget must not already have a
    // layout when a builder is made for it.
    layout_->setContentsMargins(28, 20, kRightMargin, 20);
    layout_->setSpacing(10);
}

QWidget* PageBuilder::add(QWidget* widget) {
    layout_->addWidget(widget);
    return widget;
}

// Keeps the line it makes in headingLine_, so details() can append to it; after a second heading,
// later buttons go to the newer line. The title has the only stretch and so pushes caps and
// buttons to the right edge.
void PageBuilder::heading(const QString& title, const std::vector<std::string>& keys) {
    auto* line = new QWidget;
    headingLine_ = new QHBoxLayout(line);
    headingLine_->setContentsMargins(0, 0, 0, 6);
    auto* label = wrapping(title, 22, QFont::DemiBold);
    label->setObjectName(QStringLiteral("PageHeading"));
    headingLine_->addWidget(label, 1);
    if (!keys.empty()) headingLine_->addWidget(keycaps(keys));
    layout_->addWidget(line);
}

// Call it after heading(). With no heading line the button comes back without a parent, and
// placing it is up to the caller.
QPushButton* PageBuilder::details(const QString& title, std::function<void()> press) {
    auto* b = new QPushButton(title);
    b->setObjectName(title);
    QObject::connect(b, &QPushButton::clicked, b, [press = std::move(press)] {
        if (press) press();
    });
    if (headingLine_) headingLine_->addWidget(b);
    return b;
}

void PageBuilder::row(const QString& label, const std::vector<QWidget*>& controls) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    auto* text = wrapping(label, 14, QFont::Medium);
    h->addWidget(text, 1);
    for (auto* c : controls) {
        // Only blank names are filled in, so a control that arrives with its own name keeps it.
        // Several unnamed controls in one row all take the row's label.
        if (c->accessibleName().isEmpty()) c->setAccessibleName(label);
        if (c->objectName().isEmpty()) c->setObjectName(label);
        h->addWidget(c);
    }
    // A label can have one buddy, so the leftmost control gets it.
    if (!controls.empty()) text->setBuddy(controls.front());
    layout_->addWidget(line);
}

QWidget* PageBuilder::switchRow(const QString& label, bool on, std::function<void(bool)> change) {
    auto* box = new QCheckBox;
    // The state is set before the signal is connected, so building the page never calls `change`.
    // Once connected, toggled also reports changes made by code, not just clicks.
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, [change = std::move(change)](bool v) {
        if (change) change(v);
    });
    row(label, {box});
    return box;
}

QWidget* PageBuilder::pickerRow(const QString& label, const QStringList& titles, int index,
                                std::function<void(int)> change) {
    auto* combo = new QComboBox;
    combo->addItems(titles);
    combo->setCurrentIndex(index);
    // activated is sent when the user picks an item, even the one already shown, and not when code
    // sets the index.
    QObject::connect(combo, &QComboBox::activated, combo, [change = std::move(change)](int i) {
        if (change) change(i);
    });
    row(label, {combo});
    return combo;
}

// The button has no parent until a layout takes it in, through row() or the caller's own.
QPushButton* PageBuilder::button(const QString& title, const QString& id, std::function<void()> press) {
    auto* b = new QPushButton(title);
    b->setObjectName(id);
    QObject::connect(b, &QPushButton::clicked, b, [press = std::move(press)] {
        if (press) press();
    });
    return b;
}

QPushButton* PageBuilder::buttonRow(const QString& label, const QString& title, const QString& id,
                                    std::function<void()> press) {
    auto* b = button(title, id, std::move(press));
    // A non-empty `id` is already the object name, so row() leaves it and adds just the accessible
    // name.
    row(label, {b});
    return b;
}

void PageBuilder::note(const QString& text, bool warning) {
    auto* label = wrapping(warning ? QStringLiteral("⚠ ") + text : text, 13, warning ? QFont::Medium : QFont::Normal);
    label->setProperty("warning", warning);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, warning ? QColor(0xe6, 0x7e, 0x00) : p.color(QPalette::PlaceholderText));
    label->setPalette(p);
    // The spoken name replaces the warning sign with a word, so the meaning does not hang on how a
    // screen reader treats the symbol.
    label->setAccessibleName(warning ? QStringLiteral("Warning: ") + text : text);
    layout_->addWidget(label);
}

void PageBuilder::detail(const QString& label, const QString& value) {
    auto* v = wrapping(value, 14, QFont::Normal);
    v->setAlignment(Qt::AlignRight);
    v->setObjectName(label);
    row(label, {v});
}

void PageBuilder::separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout_->addWidget(line);
}

// Returns the caps in a holder without a parent, for the caller to place. The holder's accessible
// name joins the keys with plus signs, so two caps "A" and "B" read as "A+B".
QWidget* PageBuilder::keycaps(const std::vector<std::string>& keys, double opacity) {
    auto* caps = new QWidget;
    caps->setObjectName(QStringLiteral("Keycaps"));
    auto* h = new QHBoxLayout(caps);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    QStringList names;
    for (auto& k : keys) {
        auto* cap = new QLabel(QString::fromStdString(k));
        cap->setAlignment(Qt::AlignCenter);
        // As wide as the name needs in the font it is drawn with, so no name is cut.
        int text = cap->fontMetrics().horizontalAdvance(cap->text());
        // The text gets 8 pixels on each side, with a minimum of 26 for a one-byte name and 38 for
        // longer ones: a text 40 wide makes a cap of 56, one 10 wide stays at the minimum.
        cap->setFixedSize(std::max(k.size() == 1 ? 26 : 38, text + 16), 24);
        // Opacity scales the fill and leaves the border alone. Full opacity gives an alpha of 13;
        // 0.5 gives 6, as the cast drops the fraction.
        cap->setStyleSheet(QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 5px; "
                                          "background: rgba(128,128,128,%1); }")
                               .arg(static_cast<int>(13 * opacity)));
        if (opacity < 1) {
            QPalette p = cap->palette();
            p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
            cap->setPalette(p);
        }
        h->addWidget(cap);
        names << QString::fromStdString(k);
    }
    caps->setAccessibleName(names.join(QLatin1Char('+')));
    return caps;
}

void PageBuilder::rebuild() {
    if (rebuildSoon_) rebuildSoon_();
}

// Having a stored text is not enough: it must parse, and the binding table must map that shortcut
// to this very action. If two actions store the same shortcut, only the one the table names gets
// its keys back; the other gets an empty list.
std::vector<std::string> boundKeyNames(const SettingsRuntime& s, const std::string& actionId) {
    auto text = s.preferences.shortcutText(actionId);
    if (text.empty()) return {};
    auto shortcut = Shortcut::parse(text);
    if (!shortcut) return {};
    auto& bindings = s.preferences.bindings();
    auto it = bindings.find(*shortcut);
    if (it == bindings.end() || it->second != actionId) return {};
    return keyNames(text);
}

}  // namespace settings::ui
