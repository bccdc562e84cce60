/*
 * Builds a settings page for the keep-awake session and keeps its widgets in step with the engine
 * behind it. The constructor makes and wires the widgets once; a user's choice goes straight to
 * the engine, and refresh() then reads the state back, so the widgets are a view and not a second
 * copy to maintain. The same refresh() is handed to followRules with the rules object. Signals are
 * blocked while refresh() writes to the controls, so showing a value never counts as changing it.
 */
#include "awake/ui/KeepAwakeSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QStandardItemModel>
#include <QPushButton>
#include <QVBoxLayout>

#include "awake/AwakePages.h"
#include "awake/SessionPolicy.h"
#include "awake/ui/AwakeWidgets.h"

namespace awake::ui {

namespace {
// The pop-up's presets in order; a seventh item stands for a custom session.
constexpr std::array<KeepAwake::Session, 6> kChoices{KeepAwake::Session::off, KeepAwake::Session::indefinite,
                                                     KeepAwake::Session::one, KeepAwake::Session::two,
                                                     KeepAwake::Session::four, KeepAwake::Session::eight};
}  // namespace

KeepAwakeSection::KeepAwakeSection(AwakePageContext context, std::function<void()> showTimers, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("KeepAwakeSection"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Keep awake"), this);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* timers = new QPushButton(QStringLiteral("Timers and rules…"), this);
    timers->setObjectName(QStringLiteral("TimersAndRules"));
    // The callback is copied into the slot because the constructor's parameter is gone by the time
    // of a click. Calling an empty std::function would throw, hence the test.
    connect(timers, &QPushButton::clicked, this, [showTimers] {
        if (showTimers) showTimers();
    });
    heading->addWidget(title, 1);
    heading->addWidget(timers);
    layout->addLayout(heading);

    auto* sessionRow = new QHBoxLayout;
    sessionRow->addWidget(new QLabel(QStringLiteral("Current session"), this), 1);
    session_ = new QComboBox(this);
    session_->setObjectName(QStringLiteral("CurrentSession"));
    session_->addItems({QStringLiteral("Off"), QStringLiteral("Indefinitely"), QStringLiteral("1 hour"),
                        QStringLiteral("2 hours"), QStringLiteral("4 hours"), QStringLiteral("8 hours")});
    sessionRow->addWidget(session_);
    layout->addLayout(sessionRow);
    sessionNote_ = note(QString(), this);
    layout->addWidget(sessionNote_);
    connect(session_, &QComboBox::activated, this, [this](int index) {
        // The order of the box's items must match kChoices. Index 6, the custom item, has no
        // preset there and would read past the array.
        if (index < 0 || index > 5) return;
        context_.awake.runPreset(kChoices[static_cast<std::size_t>(index)]);
        refresh();
    });

    keepDisplay_ = new QCheckBox(QStringLiteral("Keep the display awake"), this);
    keepDisplay_->setObjectName(QStringLiteral("KeepDisplayAwake"));
    layout->addWidget(keepDisplay_);
    layout->addWidget(note(QStringLiteral("Turn this off to let the screen sleep during a session."), this));
    connect(keepDisplay_, &QCheckBox::toggled, this, [this] {
        context_.awake.keepAwake.toggleDisplay();
        refresh();
    });
    atLaunch_ = new QCheckBox(QStringLiteral("Start a session at launch"), this);
    atLaunch_->setObjectName(QStringLiteral("AwakeAtLaunch"));
    layout->addWidget(atLaunch_);
    layout->addWidget(note(QStringLiteral("Leave this off to let the system put your computer to sleep after login."), this));
    connect(atLaunch_, &QCheckBox::toggled, this, [this] {
        context_.awake.keepAwake.setAtLaunch(!context_.awake.keepAwake.atLaunch());
        refresh();
    });
    policyNote_ = note(QString(), this);
    policyNote_->setObjectName(QStringLiteral("PolicyNote"));
    layout->addWidget(policyNote_);
    layout->addStretch(1);
    followRules(this, context_.awake.rules, [this] { refresh(); });
    refresh();
}

void KeepAwakeSection::refresh() {
    auto& engine = context_.awake.keepAwake;
    // The checkbox slots flip the engine's value rather than set it. Without the blockers, showing
    // a keepDisplay() that has just become true would emit toggled, and toggleDisplay() would turn
    // it off again.
    QSignalBlocker a(session_), b(keepDisplay_), c(atLaunch_);
    while (session_->count() > 6) session_->removeItem(6);
    if (engine.isCustom()) {
        session_->addItem(engine.until() ? QStringLiteral("Custom timer") : QString::fromStdString(engine.source()));
        session_->setCurrentIndex(6);
        // Disabling the item leaves it visible as the current choice but stops the user from
        // picking it. Only the item model offers that, so the cast has to succeed first.
        if (auto* model = qobject_cast<QStandardItemModel*>(session_->model()))
            if (auto* item = model->item(6)) item->setEnabled(false);
    } else {
        auto it = std::ranges::find(kChoices, engine.session());
        // The position in kChoices is the item's index: Session::four is found at 4, the "4 hours"
        // item. A session that is not in the list shows as "Off".
        session_->setCurrentIndex(it == kChoices.end() ? 0 : static_cast<int>(it - kChoices.begin()));
    }
    std::optional<std::string> end;
    // The end stays empty for an inactive session and for one without a time limit.
    if (engine.active() && engine.until()) end = context_.awake.extras.systemTime(*engine.until());
    sessionNote_->setText(QString::fromStdString(pages::sessionNote(engine.active(), engine.source(), end)));
    keepDisplay_->setChecked(engine.keepDisplay());
    atLaunch_->setChecked(engine.atLaunch());
    policyNote_->setText(QString::fromStdString(pages::batteryAndLidNote(context_.awake.rules.awakeOptions().cutoff,
                                                                         context_.awake.extras.options().endOnSleep)));
}

}  // namespace awake::ui
