/*
 * Draws the state of a ShortcutRecorder and passes clicks on to it from the field, the clear
 * button and the options menu. The recorder answers through onChange, which leads to refresh(),
 * where the caps are thrown away and laid out again from the recorder's current value; no copy of
 * that value is kept here. The setValue hook is wrapped so that valueChanged() goes out after the
 * owner's hook has run. The callbacks capture this control, which is why the destructor cuts
 * onChange before it lets the recorder go.
 */
#include "settings/ui/ShortcutRecorderButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "settings/KeyNames.h"
#include "settings/Shortcut.h"

namespace settings::ui {

ShortcutRecorderButton::ShortcutRecorderButton(ShortcutRecorderCoordinator& coordinator,
                                               ShortcutRecorder::Hooks hooks, QString placeholder, QWidget* parent)
    : QWidget(parent), placeholder_(std::move(placeholder)) {
    // The owner's hook is copied out first, since the next statement replaces it with a wrapper
    // that calls it.
    auto userSet = hooks.setValue;
    hooks.setValue = [this, userSet](const std::string& v) {
        if (userSet) userSet(v);
        emit valueChanged();
    };
    recorder_ = std::make_unique<ShortcutRecorder>(coordinator, std::move(hooks));
    recorder_->onChange = [this] { refresh(); };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    field_ = new QPushButton(this);
    field_->setObjectName("shortcutField");
    field_->setFlat(true);
    // Neither Tab nor a click gives the field keyboard focus, so the space bar cannot press it.
    field_->setFocusPolicy(Qt::NoFocus);
    field_->setMinimumSize(112 + 16, 24);
    // The caps are labels laid out inside the button. A plain label leaves mouse presses
    // unhandled, so a click on a cap still reaches the button.
    caps_ = new QHBoxLayout(field_);
    caps_->setContentsMargins(8, 0, 8, 0);
    caps_->setSpacing(3);
    connect(field_, &QPushButton::clicked, this, [this] { recorder_->fieldClicked(); });
    row->addWidget(field_);

    clear_ = new QToolButton(this);
    clear_->setObjectName("clearShortcut");
    clear_->setText(QString::fromUtf8("\u2715"));
    clear_->setAutoRaise(true);
    clear_->setFixedWidth(16);
    clear_->setToolTip("Clear shortcut");
    // The hidden clear button keeps its space, so the options button does not jump sideways when a
    // shortcut is set or cleared.
    auto keep = clear_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    clear_->setSizePolicy(keep);
    connect(clear_, &QToolButton::clicked, this, [this] { recorder_->clear(); });
    row->addWidget(clear_);

    options_ = new QToolButton(this);
    options_->setObjectName("shortcutOptions");
    options_->setText(QString::fromUtf8("\u22EF"));
    options_->setAutoRaise(true);
    options_->setFixedWidth(20);
    options_->setToolTip("More shortcut options");
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    menu_ = new QMenu(options_);
    options_->setMenu(menu_);
    // Filled again at each opening, because the clear entry depends on the value at that moment.
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    row->addWidget(options_);

    // This first fill gives optionsMenu() its entries before the menu has ever been opened.
    rebuildMenu();
    refresh();
}

ShortcutRecorderButton::~ShortcutRecorderButton() {
    // With the callback cut first, nothing the recorder does while ending can call refresh() on a
    // control that is being destroyed.
    recorder_->onChange = nullptr;
    recorder_.reset();  // disappearing ends this control's recording
}

void ShortcutRecorderButton::rebuildMenu() {
    menu_->clear();
    for (const auto& [title, text] : ShortcutRecorder::presets()) {
        // The lambda needs its own copy that outlives the loop, and a structured binding cannot be
        // captured before C++20.
        auto t = text;
        menu_->addAction(QString::fromStdString(title), this, [this, t] { recorder_->choosePreset(t); });
    }
    if (!recorder_->value().empty()) {
        menu_->addSeparator();
        menu_->addAction("Clear shortcut", this, [this] { recorder_->clear(); });
    }
}

QStringList ShortcutRecorderButton::shownTexts() const {
    QStringList out;
    // The trailing stretch has no widget, so the cast yields null and it is skipped.
    for (int i = 0; i < caps_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(caps_->itemAt(i)->widget())) out << label->text();
    return out;
}

void ShortcutRecorderButton::refresh() {
    // takeAt() hands over the layout item but not the label, which stays a child of the field.
    // Hiding it makes it vanish at once, while deleteLater() keeps it alive until control is back
    // in the event loop, in case its own event led here.
    while (auto* item = caps_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    bool recording = recorder_->recording();
    auto value = recorder_->value();
    auto tokens = keyNames(value);
    // A running recording hides the stored value. A value that gives no key names falls through to
    // the placeholder, just as an empty one does.
    if (recording) {
        auto* label = new QLabel(QString::fromUtf8("Press keys\u2026"), field_);
        label->setStyleSheet("font-size: 12px; font-weight: 500; color: palette(highlight);");
        caps_->addWidget(label);
    } else if (!tokens.empty()) {
        for (const auto& token : tokens) {
            auto text = QString::fromStdString(token);
            auto* cap = new QLabel(text, field_);
            int padX = text.size() == 1 ? 4 : 5;
            cap->setStyleSheet(QString("font-size: 11.5px; font-weight: 500; padding: 1.5px %1px;"
                                       "background: rgba(127,127,127,0.12); border-radius: 4px;")
                                   .arg(padX));
            caps_->addWidget(cap);
        }
    } else {
        auto* label = new QLabel(placeholder_, field_);
        label->setStyleSheet("font-size: 12px; color: palette(mid);");
        caps_->addWidget(label);
    }
    caps_->addStretch(1);
    fitFieldToCaps();
    field_->setStyleSheet(recording ? "QPushButton#shortcutField { border: 1.5px solid palette(highlight);"
                                      " border-radius: 6px; background: palette(base); }"
                                    : "QPushButton#shortcutField { border: 1px solid rgba(127,127,127,0.28);"
                                      " border-radius: 6px; background: palette(base); }");
    field_->setToolTip(recording ? "Press a shortcut, Delete to clear, or Esc to cancel"
                                 : "Click to record a keyboard shortcut");
    // While recording, the clear button steps aside; the field's tooltip then names Delete as the
    // way to clear.
    bool clearable = !value.empty() && !recording;
    clear_->setVisible(clearable);
    clear_->setEnabled(clearable);
}

// A push button sizes itself by its own text, which it has none of: the field grows to the caps
// laid inside it (at least 112 wide for the content, padded 8 on each side), so no cap is cut.
// Caps made while the field is on screen are shown by the layout only later, and a layout
// measures no hidden widget: show them first.
void ShortcutRecorderButton::fitFieldToCaps() {
    for (int i = 0; i < caps_->count(); ++i)
        if (auto* w = caps_->itemAt(i)->widget()) {
            // Polishing applies the style sheet, so the size measured below includes the cap's
            // font and padding.
            w->ensurePolished();
            w->show();
        }
    // The layout caches its size hint, so the old one is dropped before asking again.
    caps_->invalidate();
    // The hint includes the layout's side margins: contents 130 wide give 146, while contents 60
    // wide give 76 and the minimum of 128 holds.
    field_->setMinimumSize(std::max(112 + 16, caps_->sizeHint().width()), 24);
}

}  // namespace settings::ui
