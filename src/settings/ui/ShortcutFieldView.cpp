/*
 * Joins a shortcut recorder to the stored settings of one action and shows the model's message
 * under it. The model supplies the recorder's hooks, and observers on the preferences and the
 * toolbox call refresh() when something changes elsewhere. Both observers capture this view and
 * are removed in its destructor, so the preferences must outlive it.
 */
#include "settings/ui/ShortcutFieldView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "settings/Toolbox.h"
#include "settings/ui/ShortcutRecorderButton.h"

namespace settings::ui {

ShortcutFieldView::ShortcutFieldView(Preferences& preferences, ShortcutRecorderCoordinator& coordinator,
                                     std::string id, QString title, ShortcutFieldModel::Style style, QWidget* parent)
    : QWidget(parent), preferences_(preferences), model_(preferences, std::move(id), style) {
    // The style alone chooses the layout; `title` is used just for the row style.
    bool row = style == ShortcutFieldModel::Style::Row;
    row_ = row;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(row ? 4 : 3);

    auto hooks = model_.recorderHooks();
    auto setFeedback = hooks.onInvalid;
    // The model's own hook runs first, because refresh() then asks the model for the message to
    // show.
    hooks.onInvalid = [this, setFeedback](const std::string& m) {
        setFeedback(m);
        refresh();
    };
    recorder_ = new ShortcutRecorderButton(coordinator, std::move(hooks), QString::fromStdString(model_.placeholder()),
                                           this);
    if (row) {
        auto* line = new QHBoxLayout;
        auto* label = new QLabel(title, this);
        label->setObjectName("shortcutTitle");
        line->addWidget(label);
        line->addStretch(1);
        line->addWidget(recorder_);
        stack->addLayout(line);
    } else {
        stack->addWidget(recorder_, 0, Qt::AlignRight | Qt::AlignTop);
    }
    message_ = new QLabel(this);
    message_->setObjectName("shortcutMessage");
    message_->setStyleSheet(row ? "color: orange; font-size: 11px;" : "color: orange; font-size: 10px;");
    message_->setWordWrap(!row);
    message_->setAlignment(Qt::AlignRight);
    stack->addWidget(message_, 0, Qt::AlignRight);

    // Registered once the label and the recorder exist, since refresh() uses both.
    prefsObserver_ = preferences_.observe([this] { refresh(); });
    toolsObserver_ = preferences_.toolbox().observe([this] { refresh(); });
    refresh();
}

ShortcutFieldView::~ShortcutFieldView() {
    preferences_.unobserve(prefsObserver_);
    preferences_.toolbox().unobserve(toolsObserver_);
}

// isVisibleTo() asks whether the label would show if this view did, so the answer is right even
// before the window is on screen.
QString ShortcutFieldView::messageText() const { return message_->isVisibleTo(this) ? message_->text() : QString(); }

void ShortcutFieldView::refresh() {
    auto message = model_.message();
    message_->setText(message ? QString::fromStdString(*message) : QString());
    // Only the compact style repeats the message as a tooltip; the row style clears it.
    message_->setToolTip(!row_ && message ? message_->text() : QString());
    message_->setVisible(message.has_value());
    recorder_->refresh();
}

}  // namespace settings::ui
