/*
 * Shows what is held awake, measures the program's own process on request, and edits the energy
 * fields of the session policy. The constructor builds three sections whose widgets hold no state
 * of their own; refresh() redraws them from the engine, the policy and the measurement fields. A
 * measurement runs from start(), which takes a first sample and schedules finish(), to finish(),
 * which takes the second and keeps the difference. cancel() ends it early and leaves no result.
 * Events reach refresh() from the rules engine, from policy edits and from each measurement step.
 */
#include "awake/ui/EnergySettingsPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "awake/AwakePages.h"
#include "awake/SessionPolicy.h"
#include "awake/ui/AwakeWidgets.h"

namespace awake::ui {

namespace {

// Formats in the local time zone; to_time_t drops what is finer than a second. localtime_r fills
// the local tm rather than a buffer shared by the process.
std::string timeOfDay(base::WallTime t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%X", &local);  // the locale's time with seconds
    return buffer;
}

// This program's own counters, as the desktop names its process; nothing without a desktop
// to ask.
std::optional<UsageSample> readOwnUsage(const AwakePageContext& context) {
    // An empty answer makes start() report a failure at once, so no timer is set and finish()
    // never runs for that press.
    if (!context.apps) return std::nullopt;
    return UsageSample::readProcess(context.load, context.apps->currentProcess());
}
}  // namespace

EnergySettingsPage::EnergySettingsPage(AwakePageContext context, base::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), scheduler_(scheduler) {
    // The sections have to exist before followRules and the first refresh: refresh() writes
    // through label pointers that the make functions set, and a change published by updateSummary
    // may already call it.
    setObjectName(QStringLiteral("EnergySettingsPage"));
    auto& rules = context_.awake.rules;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // With its results the page is taller than its window: it scrolls rather than squeezing them.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body has no parent here because setWidget hands it to the scroll area. Its layout is in
    // place before that call, as QScrollArea requires for the content to show.
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    layout->addWidget(makeSleepSection());
    layout->addWidget(makeMeasureSection());
    layout->addWidget(makeConserveSection());
    layout->addStretch(1);

    followRules(this, rules, [this] { refresh(); });
    rules.updateSummary();
    refresh();
}

// Fills summary_, endSession_ and assertionRows_, which refresh() updates. Each kind string serves
// three times: for the row's label, for the object name and as the key looked up in
// heldAssertions(). A changed string would therefore show "Sleep allowed" if the engine did not
// use the same one.
QWidget* EnergySettingsPage::makeSleepSection() {
    auto* sleep = section(QStringLiteral("Sleep prevention"), this);
    auto* sleepLayout = static_cast<QVBoxLayout*>(sleep->layout());
    auto* head = new QHBoxLayout;
    summary_ = new QLabel(sleep);
    summary_->setObjectName(QStringLiteral("Summary"));
    endSession_ = new QPushButton(QStringLiteral("End session"), sleep);
    endSession_->setObjectName(QStringLiteral("EndSession"));
    head->addWidget(summary_, 1);
    head->addWidget(endSession_);
    sleepLayout->addLayout(head);
    connect(endSession_, &QPushButton::clicked, this, [this] { context_.awake.keepAwake.stop(KeepAwakeStopOrigin::user); });
    auto* held = new QFormLayout;
    for (auto* kind : {"system", "display", "disk"}) {
        auto* value = new QLabel(sleep);
        value->setObjectName(QStringLiteral("Held-") + QString::fromUtf8(kind));
        held->addRow(q(pages::assertionLabel(kind)), value);
        assertionRows_.emplace_back(kind, value);
    }
    sleepLayout->addLayout(held);
    sleepLayout->addWidget(note(QStringLiteral("Holding the display or computer awake can use much more power than the "
                                               "app itself. Other apps may also prevent sleep."),
                                sleep));
    return sleep;
}

// Creates the widgets for all states of a measurement at once; refresh() then shows or hides them
// from measuring_, failure_, sleepWarning_ and result_. The button gets its text there too.
QWidget* EnergySettingsPage::makeMeasureSection() {
    auto* measureBox = section(QStringLiteral("Measure Brisklet"), this);
    auto* measureLayout = static_cast<QVBoxLayout*>(measureBox->layout());
    auto* measureRow = new QHBoxLayout;
    measure_ = new QPushButton(measureBox);
    measure_->setObjectName(QStringLiteral("Measure"));
    time_ = new QLabel(measureBox);
    measureRow->addWidget(measure_);
    measureRow->addStretch(1);
    measureRow->addWidget(time_);
    measureLayout->addLayout(measureRow);
    // One button both starts and cancels. measuring_ is read at the click, so the action follows
    // the state that also chose the button's text.
    connect(measure_, &QPushButton::clicked, this, [this] { measuring_ ? cancel() : start(); });
    progress_ = note(QStringLiteral("Measuring for %1 seconds (UI paused for accurate reading)...").arg(pages::kMeasureSeconds),
                     measureBox);
    failureText_ = warning(QStringLiteral("The process counters were unavailable."), measureBox);
    failureText_->setObjectName(QStringLiteral("Failure"));
    warningText_ = warning(QString(), measureBox);
    resultBox_ = new QWidget(measureBox);
    resultRows_ = new QFormLayout(resultBox_);
    // The casts give the list a single element type, which the braces need because labels and a
    // plain widget are mixed.
    for (QWidget* w : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(failureText_),
                       static_cast<QWidget*>(warningText_), resultBox_})
        measureLayout->addWidget(w);
    measureLayout->addWidget(note(QStringLiteral("Measures this app’s main process while the computer is awake. Speech "
                                                 "workers, display power and whole-computer electricity are excluded. "
                                                 "No continuous monitoring."),
                                  measureBox));
    return measureBox;
}

// Each control here has two halves: a signal that writes the policy through editPolicy, and an
// entry in refreshers_ that reads the policy back into the widget. A new control needs both, or it
// will not follow changes made elsewhere.
QWidget* EnergySettingsPage::makeConserveSection() {
    auto& extras = context_.awake.extras;
    auto* conserve = section(QStringLiteral("Conserve power"), this);
    auto* conserveLayout = static_cast<QVBoxLayout*>(conserve->layout());
    // Copies the whole policy, changes one field and stores it, so the other options keep their
    // values. The refresh afterwards is what makes the limit row appear when `cap` is ticked.
    auto editPolicy = [this, &extras](auto change) {
        auto p = extras.options();
        change(p);
        extras.setOptions(p);
        refresh();
    };
    // The refresher copies `box` and `get`, since it runs long after this function has returned.
    // Its signal blocker keeps setChecked from firing toggled, which would write the policy and
    // call refresh() again from inside a refresh.
    auto toggle = [&](const char* title, auto get, auto set) {
        auto* box = new QCheckBox(QString::fromUtf8(title), conserve);
        connect(box, &QCheckBox::toggled, this, set);
        refreshers_.push_back([box, get] {
            QSignalBlocker b(box);
            box->setChecked(get());
        });
        conserveLayout->addWidget(box);
        return box;
    };
    toggle("End sessions when unplugged", [&extras] { return extras.options().acOnly; },
           [=](bool on) { editPolicy([on](SessionPolicy& p) { p.acOnly = on; }); });
    toggle("End sessions in power-saver mode", [&extras] { return extras.options().lowPowerStop; },
           [=](bool on) { editPolicy([on](SessionPolicy& p) { p.lowPowerStop = on; }); });
    conserveLayout->addWidget(note(QStringLiteral("Both options also block new sessions while the condition applies."), conserve));
    toggle("Limit automatic and untimed sessions", [&extras] { return extras.options().cap; },
           [=](bool on) { editPolicy([on](SessionPolicy& p) { p.cap = on; }); });
    auto* limitRow = new QWidget(conserve);
    auto* limitLayout = new QHBoxLayout(limitRow);
    limitLayout->setContentsMargins(0, 0, 0, 0);
    auto* limitLabel = new QLabel(limitRow);
    auto* limit = new QSpinBox(limitRow);
    limit->setObjectName(QStringLiteral("Limit"));
    // Raising the minimum moves a new spin box from 0 to 5 and emits valueChanged. The signal is
    // connected further down, so building the page does not write 5 into the policy.
    limit->setRange(5, 720);
    limit->setSingleStep(5);
    limitLayout->addWidget(limitLabel, 1);
    limitLayout->addWidget(limit);
    conserveLayout->addWidget(limitRow);
    connect(limit, &QSpinBox::valueChanged, this, [=](int v) { editPolicy([v](SessionPolicy& p) { p.limit = v; }); });
    // The row is shown only while the cap is on. The stored limit is clamped for display: 1000
    // shows as 720 and 2 as 5. With the signals blocked that clamped number is not written back;
    // the policy changes only when the user edits the box.
    refreshers_.push_back([=, &extras] {
        auto p = extras.options();
        limitRow->setVisible(p.cap);
        QSignalBlocker b(limit);
        limit->setValue(std::clamp(p.limit, 5, 720));
        limitLabel->setText(QStringLiteral("Limit new sessions to %1 minutes").arg(std::clamp(p.limit, 5, 720)));
    });
    auto* how = new QToolButton(conserve);
    how->setText(QStringLiteral("How Brisklet saves energy"));
    how->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    how->setArrowType(Qt::RightArrow);
    how->setCheckable(true);
    how->setAutoRaise(true);
    auto* howText = note(QStringLiteral("Quick app switches skip thumbnail capture. Normal sleep is allowed by default. "
                                        "Background rules use system notifications. Only an explicitly started CPU watch "
                                        "samples at intervals. Speech models run in separate processes and unload when "
                                        "idle."),
                         conserve);
    howText->setVisible(false);
    // The explanation's open state lives only in this button, so a newly built page starts with it
    // closed.
    connect(how, &QToolButton::toggled, this, [how, howText](bool open) {
        how->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        howText->setVisible(open);
    });
    conserveLayout->addWidget(how);
    conserveLayout->addWidget(howText);
    return conserve;
}

EnergySettingsPage::~EnergySettingsPage() = default;

// A hidden page does not go on measuring: the pending finish() is dropped, and showing the page
// again does not resume it.
void EnergySettingsPage::hideEvent(QHideEvent* event) {
    cancel();
    QWidget::hideEvent(event);
}

// Clears the previous outcome first, so an old result or warning is not shown beside a new run. If
// the first sample can't be read, the page stays idle with the failure text, and the time label is
// empty because taken_ was reset.
void EnergySettingsPage::start() {
    result_.reset();
    failure_ = false;
    sleepWarning_.reset();
    taken_.reset();
    first_ = readOwnUsage(context_);
    if (!first_) {
        failure_ = true;
        refresh();
        return;
    }
    measuring_ = true;
    // finish() relies on startedAt_ and first_ being set, which holds because the job is scheduled
    // only after both. Going through the scheduler's clock keeps the start and end times
    // comparable.
    startedAt_ = scheduler_.clock().wallNow();
    job_.after(scheduler_, std::chrono::seconds(pages::kMeasureSeconds), [this] { finish(); });
    refresh();
}

void EnergySettingsPage::cancel() {
    // Hiding cancels too, also while the window is being taken down: with nothing to cancel,
    // nothing is redrawn (the result rows are made again in a refresh).
    if (!measuring_) return;
    // result_ and taken_ were emptied by start(), so after a cancel the page shows neither figures
    // nor a time, just the button to begin again.
    job_.cancel();
    measuring_ = false;
    startedAt_.reset();
    refresh();
}

// Runs once from the scheduled job. Either a missing second sample or an empty difference counts
// as a failure; taken_ is set in both outcomes, so a failed run also shows when it ended.
void EnergySettingsPage::finish() {
    measuring_ = false;
    // Copied out before the reset, because the elapsed wall time is worked out from it below.
    auto started = *startedAt_;
    startedAt_.reset();
    auto second = readOwnUsage(context_);
    auto delta = second ? UsageDelta::between(*first_, *second) : std::nullopt;
    if (!delta) {
        failure_ = true;
    } else {
        result_ = delta;
        // The wall seconds since the start go to sleepWarning together with the duration the
        // samples cover. An empty answer keeps the warning label hidden.
        double wall = std::chrono::duration<double>(scheduler_.clock().wallNow() - started).count();
        sleepWarning_ = pages::sleepWarning(wall, delta->duration);
    }
    taken_ = scheduler_.clock().wallNow();
    refresh();
}

// Rewrites the whole page from current state, so callers change fields first and then call it
// once. It can be repeated at any time.
void EnergySettingsPage::refresh() {
    auto& rules = context_.awake.rules;
    summary_->setText(QString::fromUtf8(rules.isActive() ? "☀ " : "☾ ") + q(rules.summary()));
    endSession_->setVisible(rules.isActive());
    for (auto& [kind, label] : assertionRows_) {
        bool held = rules.heldAssertions().contains(kind);
        label->setText(held ? QStringLiteral("Kept awake") : QStringLiteral("Sleep allowed"));
        label->setStyleSheet(held ? QStringLiteral("color: #d9822b;") : QStringLiteral("color: palette(placeholder-text);"));
    }
    measure_->setText(measuring_ ? QStringLiteral("Cancel measurement")
                                 : QStringLiteral("Measure for %1 seconds").arg(pages::kMeasureSeconds));
    // The label has three states: the start time during a run, the end time after a finished or
    // failed one, and nothing before the first run or after a cancel.
    if (measuring_ && startedAt_) time_->setText(QStringLiteral("Started ") + q(timeOfDay(*startedAt_)));
    else if (taken_) time_->setText(q(timeOfDay(*taken_)));
    else time_->clear();
    progress_->setVisible(measuring_);
    failureText_->setVisible(failure_);
    warningText_->setVisible(sleepWarning_.has_value());
    if (sleepWarning_) warningText_->setText(q(*sleepWarning_));
    while (resultRows_->rowCount()) resultRows_->removeRow(0);
    // removeRow deletes the row's widgets too, so the rows are built anew from result_ each time
    // and repeated refreshes don't pile up duplicates.
    resultBox_->setVisible(result_.has_value());
    if (result_)
        for (auto& [label, value] : pages::usageRows(*result_)) resultRows_->addRow(q(label), new QLabel(q(value)));
    // The policy controls come last and are independent of the measurement.
    for (auto& f : refreshers_) f();
}

}  // namespace awake::ui
