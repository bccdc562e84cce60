/*
 * Builds the Keep Awake settings page and keeps it in step with the sessions, rules and policy
 * behind it. Clicks start or stop sessions through the runtime, set watches on the rules, or
 * change a copy of the options or the policy and hand it back. In the other direction, refresh
 * reads the state again and runs the refreshers that the option builders registered. Those block
 * the signals of the value controls they set, so showing a value isn't taken for an edit. The tabs
 * must be built before the first refresh, which uses their widgets.
 */
#include "awake/ui/AwakeSettingsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "awake/AwakePages.h"
#include "awake/ui/AwakeWidgets.h"
#include "awake/ui/LoadControls.h"
#include "awake/ui/RulesEditor.h"
#include "settings/ui/ShortcutFieldView.h"

namespace awake::ui {

namespace {

// Both sides count from the same epoch, so no time zone is involved; Qt applies the local zone
// only for display.
base::WallTime wallFrom(const QDateTime& t) {
    return base::WallTime(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}
// Qt keeps milliseconds, so anything finer is cut off: 1.2345 seconds after the epoch become 1234
// ms.
QDateTime qtFrom(base::WallTime t) {
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// A file row: the chooser button, and while a file is chosen its name and "Reset".
QWidget* fileRow(const QString& title, bool image, std::function<std::string()> get,
                 std::function<void(std::string)> set, QWidget* parent) {
    // The row keeps no path of its own. It asks get again after each change, so the name shown is
    // the one the options hold.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* choose = new QPushButton(title + QStringLiteral("…"), row);
    auto* name = new QLabel(row);
    auto* reset = new QPushButton(QStringLiteral("Reset"), row);
    layout->addWidget(choose);
    layout->addWidget(name, 1);
    layout->addWidget(reset);
    // Captured by value, because the connections below outlive this call. The widgets it points to
    // are children of row and go away with it.
    auto show = [=] {
        auto path = get();
        name->setText(q(pages::lastPathComponent(path)));
        name->setVisible(!path.empty());
        reset->setVisible(!path.empty());
    };
    QObject::connect(choose, &QPushButton::clicked, row, [=] {
        auto* dialog = new QFileDialog(row, title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(image ? QStringLiteral("Images (*.png *.jpg *.jpeg *.svg *.gif *.bmp *.webp)")
                                    : QStringLiteral("Sounds (*.wav *.ogg *.oga *.mp3 *.flac *.aiff)"));
        // open returns at once, so the dialog can't live on the stack; it deletes itself when
        // closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::fileSelected, row, [=](const QString& file) {
            // An empty path means "no file chosen" to set, so an empty selection must not reach
            // it.
            if (!file.isEmpty()) set(file.toStdString());
            show();
        });
        dialog->open();
    });
    // Storing the empty path makes show hide both the name and this button.
    QObject::connect(reset, &QPushButton::clicked, row, [=] {
        set("");
        show();
    });
    show();
    return row;
}

}  // namespace

AppWatchMenu::AppWatchMenu(platform::Apps* apps, std::function<void(platform::Pid)> onSelect, QWidget* parent)
    : QToolButton(parent), apps_(apps), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("AppWatchMenu"));
    setText(QStringLiteral("Until an app quits"));
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    setMenu(menu);
    // Filled each time it opens, so the list shows the apps running at that moment and not those
    // from when the page was built.
    connect(menu, &QMenu::aboutToShow, this, &AppWatchMenu::rebuild);
}

void AppWatchMenu::rebuild() {
    auto* m = menu();
    // Removes the entries of the last opening, which would otherwise pile up.
    m->clear();
    auto items = apps_ ? pages::appWatchItems(apps_->running(), apps_->currentProcess()) : std::vector<pages::AppItem>{};
    if (items.empty()) {
        // Without an app source the list is empty as well and ends here. The disabled entry keeps
        // the menu from opening blank.
        m->addAction(QStringLiteral("No other apps running"))->setEnabled(false);
        return;
    }
    for (auto& item : items) {
        // Copied, because items is gone by the time an entry is clicked.
        auto pid = item.pid;
        m->addAction(q(item.title), this, [this, pid] { onSelect_(pid); });
    }
}

AwakeSettingsPage::AwakeSettingsPage(AwakePageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("AwakeSettingsPage"));
    auto& rules = context_.awake.rules;
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Summary"));
    endSession_ = new QPushButton(QStringLiteral("End session"), this);
    endSession_->setObjectName(QStringLiteral("EndSession"));
    header->addWidget(summary_, 1);
    header->addWidget(endSession_);
    layout->addLayout(header);
    connect(endSession_, &QPushButton::clicked, this,
            [this] { context_.awake.run("awake.stop"); });

    auto* tabRow = new QHBoxLayout;
    tabs_ = new QButtonGroup(this);
    int index = 0;
    for (auto* title : {"Start a session", "Automatic rules", "Options"}) {
        auto* b = new QPushButton(QString::fromUtf8(title), this);
        b->setCheckable(true);
        b->setObjectName(QStringLiteral("Tab%1").arg(index));
        // The button's id is also the index of its page in stack_, so the titles and the addWidget
        // calls below must keep the same order.
        tabs_->addButton(b, index++);
        tabRow->addWidget(b);
    }
    layout->addLayout(tabRow);

    stack_ = new QStackedWidget(this);
    // The scroll area takes ownership of the content, which is why the tab builders can create
    // their pages without a parent.
    auto scrolled = [this](QWidget* content) {
        auto* area = new QScrollArea(this);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(content);
        return area;
    };
    stack_->addWidget(scrolled(startTab()));
    stack_->addWidget(scrolled(new RulesEditor(rules)));
    stack_->addWidget(scrolled(optionsTab()));
    layout->addWidget(stack_, 1);
    connect(tabs_, &QButtonGroup::idClicked, this, &AwakeSettingsPage::selectTab);
    // Called directly because idClicked reports clicks only, and no button is checked yet.
    selectTab(0);

    // Follows the rules only now that the tabs exist, since refresh uses fields the tab builders
    // set, such as minutes_, deadline_ and problem_.
    followRules(this, rules, [this] { refresh(); });
    rules.updateSummary();
    deadline_->setDateTime(qtFrom(pages::deadlineWithinBounds(wallFrom(deadline_->dateTime()), now())));
    // Setting the deadline runs refresh only if the value changes, so this call covers the case in
    // which it stays the same.
    refresh();
}

AwakeSettingsPage::~AwakeSettingsPage() = default;

// Checks the button too, because the constructor calls this without a click. The index must be one
// of the ids given there; button() returns null for others.
void AwakeSettingsPage::selectTab(int index) {
    tabs_->button(index)->setChecked(true);
    stack_->setCurrentIndex(index);
}

// Taken from the session engine's scheduler, so the deadlines on this page are measured by the
// clock that the engine's own timers run on.
base::WallTime AwakeSettingsPage::now() const { return context_.awake.keepAwake.scheduler().clock().wallNow(); }

// Return in the field gets here as well and isn't held back by a disabled Start button, so the
// text is parsed again and a bad one starts nothing.
void AwakeSettingsPage::typedStart() {
    if (auto m = pages::parsedMinutes(minutes_->text().toStdString()))
        context_.awake.run("awake.start", AwakeRuntime::minutesArgs(*m));
}

QWidget* AwakeSettingsPage::startTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(durationSection(page));
    layout->addWidget(untilSection(page));
    layout->addWidget(workSection(page));
    layout->addStretch(1);
    return page;
}

QWidget* AwakeSettingsPage::durationSection(QWidget* parent) {
    auto* duration = section(QStringLiteral("For a duration"), parent);
    // The cast isn't checked: section must give its widget a QVBoxLayout, here and in the other
    // builders that do this.
    auto* durationLayout = static_cast<QVBoxLayout*>(duration->layout());
    auto* typed = new QHBoxLayout;
    typed->addWidget(new QLabel(QStringLiteral("Minutes"), duration));
    minutes_ = new QLineEdit(QStringLiteral("30"), duration);
    minutes_->setObjectName(QStringLiteral("Minutes"));
    typedStartButton_ = new QPushButton(QStringLiteral("Start"), duration);
    typedStartButton_->setObjectName(QStringLiteral("StartTyped"));
    typed->addWidget(minutes_, 1);
    typed->addWidget(typedStartButton_);
    durationLayout->addLayout(typed);
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(6);
    for (auto& p : pages::presets()) {
        auto* b = new QPushButton(QString::fromUtf8(p.label), duration);
        b->setObjectName(QStringLiteral("Preset-") + QString::fromUtf8(p.label));
        int minutes = p.minutes;
        connect(b, &QPushButton::clicked, this, [this, minutes] {
            // Shows in the field what was started, and the text change runs refresh. The start
            // itself uses the preset's own number and doesn't depend on parsing the field.
            minutes_->setText(QString::number(minutes));
            context_.awake.run("awake.start", AwakeRuntime::minutesArgs(minutes));
        });
        presetRow->addWidget(b);
    }
    presetRow->addStretch(1);
    durationLayout->addLayout(presetRow);
    minutesCaption_ = warning(QString::fromUtf8(pages::kMinutesCaption), duration);
    minutesCaption_->setObjectName(QStringLiteral("MinutesCaption"));
    durationLayout->addWidget(minutesCaption_);
    connect(minutes_, &QLineEdit::returnPressed, this, &AwakeSettingsPage::typedStart);
    connect(typedStartButton_, &QPushButton::clicked, this, &AwakeSettingsPage::typedStart);
    // Each edit decides anew whether Start is enabled and the caption shows.
    connect(minutes_, &QLineEdit::textChanged, this, [this] { refresh(); });
    return duration;
}

QWidget* AwakeSettingsPage::untilSection(QWidget* parent) {
    auto* until = section(QStringLiteral("Until a time"), parent);
    auto* untilRow = new QHBoxLayout;
    untilRow->addWidget(new QLabel(QStringLiteral("End"), until));
    // Opens on an end one hour ahead, so at 14:10 the field offers 15:10.
    deadline_ = new QDateTimeEdit(qtFrom(now() + std::chrono::hours(1)), until);
    deadline_->setObjectName(QStringLiteral("Deadline"));
    deadline_->setCalendarPopup(true);
    // The date and the hour and minute: an end is picked to the minute.
    QLocale locale;
    // A short time format of HH:mm:ss becomes HH:mm, and one without ":ss" stays as it is.
    deadline_->setDisplayFormat(locale.dateFormat(QLocale::ShortFormat) + QStringLiteral(" ") +
                                locale.timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss")));
    deadlineStart_ = new QPushButton(QStringLiteral("Start"), until);
    deadlineStart_->setObjectName(QStringLiteral("StartUntil"));
    untilRow->addWidget(deadline_, 1);
    untilRow->addWidget(deadlineStart_);
    static_cast<QVBoxLayout*>(until->layout())->addLayout(untilRow);
    // The deadline is read at the click, so later edits of the field count.
    connect(deadlineStart_, &QPushButton::clicked, this,
            [this] { context_.awake.run("awake.start", AwakeRuntime::untilArgs(wallFrom(deadline_->dateTime()))); });
    // A new end may lie too close or already be past, so Start is judged again after each change.
    connect(deadline_, &QDateTimeEdit::dateTimeChanged, this, [this] { refresh(); });
    return until;
}

QWidget* AwakeSettingsPage::workSection(QWidget* parent) {
    auto* work = section(QStringLiteral("While you work"), parent);
    auto* workLayout = static_cast<QVBoxLayout*>(work->layout());
    workLayout->addWidget(new LoadControls(context_.awake.loadWatch, work));
    // The chosen process goes straight to the rules, unlike the timed starts, which pass through
    // run.
    workLayout->addWidget(new AppWatchMenu(context_.apps, [this](platform::Pid pid) { context_.awake.rules.watchApp(pid); }, work));
    auto* chooseFile = new QPushButton(QStringLiteral("Choose a file being downloaded…"), work);
    chooseFile->setObjectName(QStringLiteral("ChooseDownload"));
    connect(chooseFile, &QPushButton::clicked, this, [this] {
        auto* dialog = new QFileDialog(this, QStringLiteral("Choose a file being downloaded"));
        // AnyFile also accepts a name that doesn't exist yet, which ExistingFile would refuse.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
            if (!file.isEmpty()) context_.awake.rules.watchFile(file.toStdString());
        });
        dialog->open();
    });
    workLayout->addWidget(chooseFile);
    workLayout->addWidget(note(QStringLiteral("Ends when the file moves, disappears, or stops changing for two minutes. "
                                              "Supports browsers’ partial downloads (.part, .crdownload, .download)."),
                               work));
    // Created empty; refresh fills it with the rules' problem text and hides it when there is
    // none.
    problem_ = warning(QString(), work);
    problem_->setObjectName(QStringLiteral("Problem"));
    workLayout->addWidget(problem_);
    return work;
}

QWidget* AwakeSettingsPage::optionsTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(powerSection(page));
    layout->addWidget(traySection(page));
    // Either pointer may be null, and shortcutsSection dereferences both, so the section is built
    // only when both are set.
    if (context_.preferences && context_.recorder) layout->addWidget(shortcutsSection(page));
    layout->addStretch(1);
    return page;
}

// Works on a copy and sets it as a whole, so fields that change leaves alone keep their current
// values. There is no refresh call here, unlike in editPolicy.
void AwakeSettingsPage::editOptions(const std::function<void(AwakeOptions&)>& change) {
    auto& rules = context_.awake.rules;
    auto o = rules.awakeOptions();
    change(o);
    rules.setOptions(o);
}

void AwakeSettingsPage::editPolicy(const std::function<void(SessionPolicy&)>& change) {
    auto& extras = context_.awake.extras;
    auto p = extras.options();
    change(p);
    // Saves and applies at once, which can end a running session if the new policy already forbids
    // it. The refresh that follows shows the outcome.
    extras.setOptions(p);
    refresh();  // the policy tells nobody of its changes
}

// Creates a box that starts unchecked and gets its real state when refresh runs the refresher
// stored here. get and set are kept for the life of the page, so what they capture must live as
// long.
QCheckBox* AwakeSettingsPage::toggle(QWidget* parent, const char* title, std::function<bool()> get,
                                     std::function<void(bool)> set) {
    auto* box = new QCheckBox(QString::fromUtf8(title), parent);
    connect(box, &QCheckBox::toggled, this, std::move(set));
    optionRefreshers_.push_back([box, get = std::move(get)] {
        // Without the blocker, showing a stored value would emit toggled and write it back through
        // set; for a policy box that would also start another refresh.
        QSignalBlocker b(box);
        box->setChecked(get());
    });
    return box;
}

QWidget* AwakeSettingsPage::powerSection(QWidget* parent) {
    auto& rules = context_.awake.rules;
    auto& extras = context_.awake.extras;
    auto* power = section(QStringLiteral("Power"), parent);
    auto* powerLayout = static_cast<QVBoxLayout*>(power->layout());
    auto* cutoffRow = new QHBoxLayout;
    auto* cutoffLabel = new QLabel(power);
    cutoffLabel->setObjectName(QStringLiteral("CutoffLabel"));
    auto* cutoff = new QSpinBox(power);
    cutoff->setObjectName(QStringLiteral("Cutoff"));
    // Zero turns the cutoff off. The step of 5 applies to the arrows, while a typed value such as
    // 12 is taken as it is.
    cutoff->setRange(0, 90);
    cutoff->setSingleStep(5);
    cutoffRow->addWidget(cutoffLabel, 1);
    cutoffRow->addWidget(cutoff);
    powerLayout->addLayout(cutoffRow);
    // The value is stored at each change and not on leaving the field. The lambda takes v by value
    // and touches only the cutoff.
    connect(cutoff, &QSpinBox::valueChanged, this, [this](int v) { editOptions([v](AwakeOptions& o) { o.cutoff = v; }); });
    // rules is a local reference, but the capture refers to the runtime's own object. The lambda
    // therefore stays valid after this function returns, as long as the runtime outlives the page.
    optionRefreshers_.push_back([cutoff, cutoffLabel, &rules] {
        QSignalBlocker b(cutoff);
        cutoff->setValue(rules.awakeOptions().cutoff);
        cutoffLabel->setText(q(pages::cutoffLabel(rules.awakeOptions().cutoff)));
    });
    auto* diskIdle = toggle(power, "Prevent disk idle sleep during sessions",
                            [&rules] { return rules.awakeOptions().preventDiskIdle; },
                            [this](bool on) { editOptions([on](AwakeOptions& o) { o.preventDiskIdle = on; }); });
    diskIdle->setObjectName(QStringLiteral("PreventDiskIdle"));
    powerLayout->addWidget(diskIdle);
    // Asked once, while the page is built. With a reason given, the box stays disabled for the
    // life of the page, because its refresher sets only the check mark.
    if (auto why = context_.awake.keepAwake.unsupported(platform::AssertionKind::DiskIdle)) {
        diskIdle->setEnabled(false);
        auto* diskNote = note(q(*why), power);
        diskNote->setObjectName(QStringLiteral("PreventDiskIdleNote"));
        powerLayout->addWidget(diskNote);
    }
    // This box and the next two belong to the session policy and not to the rules options, hence
    // editPolicy. Turning one on also subscribes the policy to the matching system events.
    powerLayout->addWidget(toggle(power, "End session when the computer locks", [&extras] { return extras.options().endOnLock; },
                                  [this](bool on) { editPolicy([on](SessionPolicy& p) { p.endOnLock = on; }); }));
    powerLayout->addWidget(toggle(power, "End session when the computer sleeps", [&extras] { return extras.options().endOnSleep; },
                                  [this](bool on) { editPolicy([on](SessionPolicy& p) { p.endOnSleep = on; }); }));
    powerLayout->addWidget(toggle(power, "End session when switching users",
                                  [&extras] { return extras.options().endOnUserSwitch; },
                                  [this](bool on) { editPolicy([on](SessionPolicy& p) { p.endOnUserSwitch = on; }); }));
    auto* releaseRow = new QHBoxLayout;
    releaseRow->addWidget(new QLabel(QStringLiteral("Allow display sleep after inactivity"), power), 1);
    auto* release = new QComboBox(power);
    release->setObjectName(QStringLiteral("DisplayRelease"));
    // The minutes travel as the entry's data, so the stored number doesn't depend on the wording
    // of the label.
    for (auto& c : pages::displayReleaseChoices()) release->addItem(q(c.label), c.minutes);
    releaseRow->addWidget(release);
    powerLayout->addLayout(releaseRow);
    auto* releaseNote = note(QString(), power);
    powerLayout->addWidget(releaseNote);
    // activated reports the user's choice and not a setCurrentIndex from code, so a refresh can't
    // write the policy.
    connect(release, &QComboBox::activated, this, [this, release](int i) {
        int minutes = release->itemData(i).toInt();
        editPolicy([minutes](SessionPolicy& p) { p.releaseDisplayAfter = minutes; });
    });
    optionRefreshers_.push_back([release, releaseNote, &rules, &extras] {
        QSignalBlocker b(release);
        int i = release->findData(extras.options().releaseDisplayAfter);
        // A stored number that isn't among the choices gives -1 and shows the first entry. The
        // policy keeps its number until the user picks another.
        release->setCurrentIndex(i < 0 ? 0 : i);
        // The release time matters only while the display is kept awake, so the box and the note
        // follow the same flag.
        release->setEnabled(rules.keepDisplay());
        releaseNote->setText(q(pages::displayReleaseNote(rules.keepDisplay())));
    });
    auto* energy = new QPushButton(QStringLiteral("Energy use…"), power);
    energy->setObjectName(QStringLiteral("EnergyUse"));
    connect(energy, &QPushButton::clicked, this, [this] {
        // The callback may be left empty, and calling an empty std::function throws.
        if (context_.showEnergy) context_.showEnergy();
    });
    powerLayout->addWidget(energy);
    return power;
}

QWidget* AwakeSettingsPage::traySection(QWidget* parent) {
    auto& rules = context_.awake.rules;
    auto& extras = context_.awake.extras;
    auto* bar = section(QStringLiteral("Tray and sound"), parent);
    auto* barLayout = static_cast<QVBoxLayout*>(bar->layout());
    barLayout->addWidget(toggle(bar, "Hide tray icon", [&rules] { return rules.awakeOptions().hideIcon; },
                                [this](bool on) { editOptions([on](AwakeOptions& o) { o.hideIcon = on; }); }));
    auto* hiddenNote = note(QStringLiteral("Start Brisklet again from the application menu to reach settings. Tray icon "
                                           "and timer options are inactive while hidden."),
                            bar);
    barLayout->addWidget(hiddenNote);
    // Holds the controls that need a visible tray icon, so one setEnabled in the refresher below
    // covers them all.
    auto* iconGroup = new QWidget(bar);
    auto* iconLayout = new QVBoxLayout(iconGroup);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    // The path can be captured by reference in the inner lambda because editOptions runs the
    // change before it returns.
    iconLayout->addWidget(fileRow(QStringLiteral("Active session icon"), true, [&rules] { return rules.awakeOptions().iconPath; },
                                  [this](std::string path) { editOptions([&](AwakeOptions& o) { o.iconPath = path; }); },
                                  iconGroup));
    iconLayout->addWidget(toggle(iconGroup, "Show session time in the tray", [&rules] { return rules.awakeOptions().showEnd; },
                                 [this](bool on) { editOptions([on](AwakeOptions& o) { o.showEnd = on; }); }));
    auto* countdown = toggle(iconGroup, "Show remaining minutes", [&extras] { return extras.options().countdown; },
                             [this](bool on) { editPolicy([on](SessionPolicy& p) { p.countdown = on; }); });
    iconLayout->addWidget(countdown);
    auto* clockRow = new QWidget(iconGroup);
    auto* clockLayout = new QHBoxLayout(clockRow);
    clockLayout->setContentsMargins(0, 0, 0, 0);
    clockLayout->addWidget(new QLabel(QStringLiteral("Time format"), clockRow), 1);
    auto* clock = new QComboBox(clockRow);
    // The entry's text is what gets stored as the policy's clock, and clockText compares it with
    // "System" and "24 hour". Translating or rewording an entry here alone would make it fall
    // through to the 12-hour form.
    clock->addItems({QStringLiteral("System"), QStringLiteral("12 hour"), QStringLiteral("24 hour")});
    clockLayout->addWidget(clock);
    iconLayout->addWidget(clockRow);
    connect(clock, &QComboBox::activated, this, [this, clock](int i) {
        auto text = clock->itemText(i).toStdString();
        editPolicy([text](SessionPolicy& p) { p.clock = text; });
    });
    barLayout->addWidget(iconGroup);
    barLayout->addWidget(toggle(bar, "Play sounds when sessions start and end", [&rules] { return rules.awakeOptions().sound; },
                                [this](bool on) { editOptions([on](AwakeOptions& o) { o.sound = on; }); }));
    // A file row renews its name after its own clicks and registers no refresher; the one below
    // changes only whether the sound rows show.
    auto* startSound = fileRow(QStringLiteral("Start sound"), false, [&rules] { return rules.awakeOptions().startSound; },
                               [this](std::string path) { editOptions([&](AwakeOptions& o) { o.startSound = path; }); }, bar);
    auto* endSound = fileRow(QStringLiteral("End sound"), false, [&rules] { return rules.awakeOptions().endSound; },
                             [this](std::string path) { editOptions([&](AwakeOptions& o) { o.endSound = path; }); }, bar);
    barLayout->addWidget(startSound);
    barLayout->addWidget(endSound);
    // The widget pointers are copied, while rules and extras refer to the runtime's objects.
    // Countdown is offered only with showEnd on, and the time format only when an end time is
    // shown: with showEnd and countdown both on, the clock row is hidden.
    optionRefreshers_.push_back([=, this, &rules, &extras] {
        auto o = rules.awakeOptions();
        auto p = extras.options();
        hiddenNote->setVisible(o.hideIcon);
        iconGroup->setEnabled(!o.hideIcon);
        countdown->setVisible(o.showEnd);
        clockRow->setVisible(o.showEnd && !p.countdown);
        QSignalBlocker b(clock);
        // Selects the entry with this text; if none matches, the selection stays where it was.
        clock->setCurrentText(q(p.clock));
        startSound->setVisible(o.sound);
        endSound->setVisible(o.sound);
    });
    return bar;
}

// Both pointers are dereferenced without a test, so this may be called only after the check in
// optionsTab.
QWidget* AwakeSettingsPage::shortcutsSection(QWidget* parent) {
    auto* keys = section(QStringLiteral("Shortcuts"), parent);
    auto* keysLayout = static_cast<QVBoxLayout*>(keys->layout());
    keysLayout->addWidget(new settings::ui::ShortcutFieldView(*context_.preferences, *context_.recorder, "awake",
                                                              QStringLiteral("Toggle session"),
                                                              settings::ShortcutFieldModel::Style::Row, keys));
    keysLayout->addWidget(new settings::ui::ShortcutFieldView(*context_.preferences, *context_.recorder, "display",
                                                              QStringLiteral("Toggle display sleep"),
                                                              settings::ShortcutFieldModel::Style::Row, keys));
    keysLayout->addWidget(note(QStringLiteral("Click a shortcut button and press your key combination. Press Delete "
                                              "to clear."),
                               keys));
    return keys;
}

// Reads all of the state again instead of tracking what changed, so it can follow an edit, a
// policy change or news from the rules alike.
void AwakeSettingsPage::refresh() {
    auto& rules = context_.awake.rules;
    summary_->setText(QString::fromUtf8(rules.isActive() ? "☀ " : "☾ ") + q(rules.summary()));
    endSession_->setEnabled(rules.isActive());
    auto typed = minutes_->text().toStdString();
    // Uses the same parser as typedStart, so an enabled button stands for a text that gives a
    // number of minutes.
    typedStartButton_->setEnabled(pages::parsedMinutes(typed).has_value());
    minutesCaption_->setVisible(pages::showsMinutesCaption(typed));
    // Read once, so the range and the Start check below work with the same moment.
    auto at = now();
    // The range moves with the clock: an end can be picked from now up to 604800 seconds, or seven
    // days, ahead.
    deadline_->setDateTimeRange(qtFrom(at), qtFrom(at + std::chrono::seconds(604800)));
    deadlineStart_->setEnabled(pages::secondsUntil(wallFrom(deadline_->dateTime()), at).has_value());
    problem_->setText(q(rules.problem()));
    problem_->setVisible(!rules.problem().empty());
    for (auto& f : optionRefreshers_) f();
}

}  // namespace awake::ui
