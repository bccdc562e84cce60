/*
 * Edits a list of automatic rules, with the rules engine as the owner of the data. Each edit
 * copies the engine's options, changes the copy and passes it to setOptions(); refresh() then
 * draws what the engine holds, and is also handed to followRules. The rows are thrown away and
 * rebuilt rather than updated, so refresh() compares the engine with the copy it last drew and
 * skips the work when nothing a row depends on has changed. Since a rebuild can happen in the
 * middle of typing, it carries the focus and cursor over to the new row.
 */
#include "awake/ui/RulesEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "awake/AwakePages.h"
#include "awake/ui/AwakeWidgets.h"

namespace awake::ui {

RulesEditor::RulesEditor(AwakeRules& rules, QWidget* parent) : QWidget(parent), rules_(rules) {
    setObjectName(QStringLiteral("RulesEditor"));
    auto* layout = new QVBoxLayout(this);
    auto* head = section(QString(), this);
    // The cast is unchecked and relies on section() giving its widget a QVBoxLayout, as do the
    // rows below.
    auto* headLayout = static_cast<QVBoxLayout*>(head->layout());
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(new QLabel(QStringLiteral("Start when"), head));
    startWhen_ = new QComboBox(head);
    startWhen_->addItems({QStringLiteral("Any enabled rule matches"), QStringLiteral("All enabled rules match")});
    startRow->addWidget(startWhen_, 1);
    headLayout->addLayout(startRow);
    headLayout->addWidget(note(QStringLiteral("Automatic sessions end when the rules stop matching. Manual sessions take "
                                              "priority. Turn off launch sessions if you only want rules."),
                               head));
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("Add rule"), head);
    add->setObjectName(QStringLiteral("AddRule"));
    auto* refreshButton = new QPushButton(QStringLiteral("Refresh status"), head);
    buttons->addWidget(add);
    buttons->addStretch(1);
    buttons->addWidget(refreshButton);
    headLayout->addLayout(buttons);
    problem_ = warning(QString(), head);
    headLayout->addWidget(problem_);
    layout->addWidget(head);
    rows_ = new QVBoxLayout;
    layout->addLayout(rows_);
    layout->addStretch(1);

    // activated follows a user's pick only, so the setCurrentIndex call in refresh() does not send
    // the options back to the engine.
    connect(startWhen_, &QComboBox::activated, this, [this](int index) {
        auto o = rules_.awakeOptions();
        o.all = index == 1;
        rules_.setOptions(o);
    });
    connect(add, &QPushButton::clicked, this, [this] { rules_.setOptions(pages::withNewRule(rules_.awakeOptions())); });
    connect(refreshButton, &QPushButton::clicked, this, [this] { rules_.evaluate(); });
    followRules(this, rules_, [this] { refresh(); });
    refresh();
}

void RulesEditor::refresh() {
    startWhen_->setCurrentIndex(rules_.awakeOptions().all ? 1 : 0);
    problem_->setText(q(rules_.problem()));
    problem_->setVisible(!rules_.problem().empty());
    // Matches are compared as well as rules because the badges depend on them. The row count lets
    // the first call through: with no rules, the empty shown_ would already equal the engine's
    // options. An unneeded rebuild would replace widgets the user may be working in.
    if (shown_.rules == rules_.awakeOptions().rules && shown_.keptAsStored == rules_.awakeOptions().keptAsStored &&
        shownMatches_ == rules_.matchingRuleIDs() && rows_->count())
        return;
    // The copy is taken before the rows are built, as the loops below read from it.
    shown_ = rules_.awakeOptions();
    shownMatches_ = rules_.matchingRuleIDs();
    // A value being typed keeps its focus and cursor in the rebuilt row.
    QString typingIn;
    int cursor = 0;
    // The field is remembered by the name of the box around it, "Rule-" and the rule's id, because
    // the widget itself does not survive. The id finds the right row even if the rules have
    // changed places.
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()); edit && edit->parentWidget()) {
        typingIn = edit->parentWidget()->objectName();
        cursor = edit->cursorPosition();
    }
    // The old rows go later: one of them may be the sender of the change being handled.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* w = item->widget()) {
            // deleteLater waits for the event loop, so without hide() the old row would stay on
            // screen beside the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from the widget and has to be
        // deleted here.
        delete item;
    }
    for (auto& rule : shown_.rules) {
        auto* r = row(rule);
        rows_->addWidget(r);
        if (!typingIn.isEmpty() && r->objectName() == typingIn)
            if (auto* edit = r->findChild<QLineEdit*>(QStringLiteral("Value"))) {
                edit->setFocus();
                // setText in the new field leaves the cursor at the end; someone typing in the
                // middle of a value would otherwise jump there after each letter.
                edit->setCursorPosition(cursor);
            }
    }
    int index = 0;
    // These kinds get a note without controls, so they can be seen here but not edited. The
    // running index only makes the object names distinct.
    for (auto& kind : shown_.keptRuleKinds()) {
        auto* box = section(QString(), this);
        box->setObjectName(QStringLiteral("KeptRule-%1").arg(index++));
        auto* text = note(q(pages::keptRuleNote(kind)), box);
        text->setObjectName(QStringLiteral("KeptNote"));
        box->layout()->addWidget(text);
        rows_->addWidget(box);
    }
}

// Looks the rule up by id in a fresh copy of the options, so a slot never relies on a position or
// on the rule the row was built from. An id that is gone changes nothing, though the options are
// still set.
void RulesEditor::change(const std::string& id, const std::function<void(AwakeRule&)>& edit) {
    auto o = rules_.awakeOptions();
    for (auto& r : o.rules)
        if (r.id == id) edit(r);
    rules_.setOptions(o);
}

QWidget* RulesEditor::row(const AwakeRule& rule) {
    auto* box = section(QString(), this);
    box->setObjectName(QStringLiteral("Rule-") + q(rule.id));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // The slots capture this copy of the id. The rule passed in lives in shown_, which the next
    // refresh with changes overwrites.
    auto id = rule.id;

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Condition"), box));
    auto* condition = new QComboBox(box);
    condition->setObjectName(QStringLiteral("Condition"));
    auto choices = pages::conditionChoices(rule.kind);
    // The kind travels as item data, so the slot reads it from there and the list may have a
    // different order from the enum.
    for (auto k : choices) condition->addItem(q(title(k)), static_cast<int>(k));
    condition->setCurrentIndex(static_cast<int>(std::ranges::find(choices, rule.kind) - choices.begin()));
    // The condition can be changed only while the rule is switched off.
    condition->setEnabled(!rule.enabled);
    connect(condition, &QComboBox::activated, this, [this, id, condition](int index) {
        auto kind = static_cast<AwakeRule::Kind>(condition->itemData(index).toInt());
        change(id, [kind](AwakeRule& r) { r.kind = kind; });
    });
    top->addWidget(condition, 1);
    auto b = pages::badge(rule, rules_.matchingRuleIDs());
    if (b != pages::Badge::none) {
        auto* badgeLabel = new QLabel(b == pages::Badge::matching ? QStringLiteral("Matching") : QStringLiteral("Not matching"), box);
        badgeLabel->setObjectName(QStringLiteral("Badge"));
        badgeLabel->setStyleSheet(b == pages::Badge::matching
                                      ? QStringLiteral("color: #2e9d43; background: rgba(46,157,67,0.12); border-radius: 8px; padding: 2px 7px;")
                                      : QStringLiteral("color: palette(placeholder-text); background: rgba(0,0,0,0.06); border-radius: 8px; padding: 2px 7px;"));
        top->addWidget(badgeLabel);
    }
    layout->addLayout(top);

    // A kind without a hint takes no value, so its row gets no text field.
    if (auto h = hint(rule.kind)) {
        auto* value = new QLineEdit(q(rule.value), box);
        value->setObjectName(QStringLiteral("Value"));
        value->setPlaceholderText(q(*h));
        value->setEnabled(pages::valueFieldEditable(rule));
        // textEdited reports typing but not text set by code. Each keystroke goes through
        // change(), which can lead to this very field being replaced while its signal is still
        // being handled.
        connect(value, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { change(id, [&](AwakeRule& r) { r.value = text.toStdString(); }); });
        layout->addWidget(value);
    }
    if (auto error = validationError(rule)) {
        auto* message = warning(q(*error), box);
        message->setObjectName(QStringLiteral("Validation"));
        layout->addWidget(message);
    }
    if (auto n = pages::kindNote(rule.kind)) layout->addWidget(note(q(*n), box));

    auto* bottom = new QHBoxLayout;
    auto* enabled = new QCheckBox(QStringLiteral("Enabled"), box);
    enabled->setObjectName(QStringLiteral("Enabled"));
    enabled->setChecked(rule.enabled);
    enabled->setEnabled(pages::enableSwitchUsable(rule));
    // Connected after setChecked, so giving the switch its first state does not count as an edit.
    connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) { change(id, [on](AwakeRule& r) { r.enabled = on; }); });
    bottom->addWidget(enabled);
    bottom->addStretch(1);
    auto* remove = new QPushButton(QStringLiteral("Remove"), box);
    remove->setObjectName(QStringLiteral("Remove"));
    connect(remove, &QPushButton::clicked, this,
            [this, id] { rules_.setOptions(pages::withoutRule(rules_.awakeOptions(), id)); });
    bottom->addWidget(remove);
    layout->addLayout(bottom);
    return box;
}

}  // namespace awake::ui
