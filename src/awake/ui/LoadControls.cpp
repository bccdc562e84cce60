/*
 * Shows a collapsible panel that sets up, starts and stops a LoadWatch and reports its progress.
 * The watch holds the state: slots write the threshold and minutes into it or call start() and
 * stop(), then refresh() redraws the panel from its fields. Inside the body two widgets share the
 * place, one for setting up and one for a running watch, and refresh() shows one of them at a
 * time. The panel hooks itself into the watch's single onChange callback for its lifetime, so the
 * watch must outlive it.
 */
#include "awake/ui/LoadControls.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "awake/SessionExtras.h"
#include "awake/ui/AwakeWidgets.h"

namespace awake::ui {

namespace {
QSpinBox* stepper(int low, int high, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(low, high);
    // The step applies to the arrows alone; a value in between, such as 42, can still be typed.
    s->setSingleStep(5);
    s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    return s;
}
}  // namespace

LoadControls::LoadControls(LoadWatch& watch, QWidget* parent) : QWidget(parent), watch_(watch) {
    setObjectName(QStringLiteral("LoadControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    disclosure_ = new QToolButton(this);
    disclosure_->setText(QStringLiteral("While the CPU is busy"));
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    layout->addWidget(disclosure_);

    body_ = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->addWidget(note(QStringLiteral("Check CPU use every 15 seconds for a limited time. Sleep resumes after "
                                              "two lower readings. This check uses extra power."),
                               body_));
    idle_ = new QWidget(body_);
    auto* idleLayout = new QVBoxLayout(idle_);
    idleLayout->setContentsMargins(0, 0, 0, 0);
    // Label and box are taken as references to pointers, so the call fills in the members
    // themselves. Both must be set before refresh() runs, as it uses them without a test.
    auto addStepper = [&](QLabel*& label, QSpinBox*& box, int low, int high) {
        auto* row = new QHBoxLayout;
        label = new QLabel(idle_);
        box = stepper(low, high, idle_);
        row->addWidget(label, 1);
        row->addWidget(box);
        idleLayout->addLayout(row);
    };
    addStepper(thresholdLabel_, threshold_, 5, 95);
    addStepper(minutesLabel_, minutes_, 5, 720);
    threshold_->setObjectName(QStringLiteral("Threshold"));
    minutes_->setObjectName(QStringLiteral("WatchMinutes"));
    auto* start = new QPushButton(QStringLiteral("Start watching"), idle_);
    start->setObjectName(QStringLiteral("StartWatching"));
    idleLayout->addWidget(start);
    bodyLayout->addWidget(idle_);

    watching_ = new QWidget(body_);
    auto* watchingLayout = new QVBoxLayout(watching_);
    watchingLayout->setContentsMargins(0, 0, 0, 0);
    until_ = new QLabel(watching_);
    cpu_ = new QLabel(watching_);
    cpu_->setObjectName(QStringLiteral("CpuUse"));
    paused_ = warning(QString(), watching_);
    auto* stop = new QPushButton(QStringLiteral("Stop watching"), watching_);
    stop->setObjectName(QStringLiteral("StopWatching"));
    for (QWidget* w : {static_cast<QWidget*>(until_), static_cast<QWidget*>(cpu_), static_cast<QWidget*>(paused_),
                       static_cast<QWidget*>(stop)})
        watchingLayout->addWidget(w);
    bodyLayout->addWidget(watching_);
    layout->addWidget(body_);
    // Hidden to match the unchecked button; from here on the toggled slot keeps the arrow and the
    // body together.
    body_->setVisible(false);

    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
    });
    connect(threshold_, &QSpinBox::valueChanged, this, [this](int v) {
        watch_.threshold = v;
        refresh();
    });
    connect(minutes_, &QSpinBox::valueChanged, this, [this](int v) {
        watch_.minutes = v;
        refresh();
    });
    connect(start, &QPushButton::clicked, this, [this] { watch_.start(); refresh(); });
    connect(stop, &QPushButton::clicked, this, [this] { watch_.stop(); refresh(); });

    // The watch tells one listener of its changes: this section, passing them on.
    previousOnChange_ = watch_.onChange;
    // The earlier listener is called first and may be empty. Replacing it without this call would
    // cut it off from the watch's changes.
    watch_.onChange = [this] {
        if (previousOnChange_) previousOnChange_();
        refresh();
    };
    refresh();
}

// The installed callback captures this, so leaving it in place would have the watch call into a
// destroyed widget.
LoadControls::~LoadControls() { watch_.onChange = previousOnChange_; }

void LoadControls::refresh() {
    thresholdLabel_->setText(QString::fromStdString(fmt::format("Keep awake at {}% or higher", watch_.threshold)));
    minutesLabel_->setText(QString::fromStdString(fmt::format("Watch for {} minutes", watch_.minutes)));
    // setValue emits valueChanged when the number differs, and those slots write to the watch and
    // call refresh() again. The blockers keep this a one-way copy from watch to boxes.
    QSignalBlocker a(threshold_), b(minutes_);
    threshold_->setValue(watch_.threshold);
    minutes_->setValue(watch_.minutes);
    // An end time being set is what marks the watch as running.
    bool watching = watch_.until.has_value();
    idle_->setVisible(!watching);
    watching_->setVisible(watching);
    if (watching) until_->setText(QStringLiteral("Watching until ") + QString::fromStdString(watch_.extras().systemTime(*watch_.until)));
    // The reading is optional, so the label stays hidden until there is one, even while watching.
    // A reading of 37.46 shows as "CPU use 37.5%".
    cpu_->setVisible(watching && watch_.last);
    if (watch_.last) cpu_->setText(QString::fromStdString(fmt::format("CPU use {:.1f}%", *watch_.last)));
    paused_->setVisible(watching && watch_.pausedReason);
    if (watch_.pausedReason) paused_->setText(QString::fromStdString(*watch_.pausedReason));
}

}  // namespace awake::ui
