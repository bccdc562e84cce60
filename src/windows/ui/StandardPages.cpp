/*
 * Builds the General and Tools pages of the settings window from the live state of the objects in
 * StandardPagesContext. addStandardPages moves the context into shared storage and hands the host
 * one builder callback per page, so state is read again whenever a page is built. Switch handlers
 * write the setting first and call the page's rebuilder last, because the rebuilt page shows what
 * the write led to. The context holds references and raw pointers, so the objects behind them have
 * to outlive the pages.
 */
#include "windows/ui/StandardPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "base/Defaults.h"
#include "base/Log.h"
#include "platform/DesktopEntries.h"
#include "platform/Trust.h"
#include "settings/ActionIds.h"
#include "settings/BundleList.h"
#include "settings/KeyNames.h"
#include "settings/QuitGuardSettings.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "switcher/QuitGuard.h"
#include "switcher/SwitcherRuntime.h"

namespace windows::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// ---- general -----------------------------------------------------------------------------------

void generalPage(PageBuilder& b, const StandardPagesContext& c, const std::shared_ptr<std::optional<std::string>>& loginError) {
    auto rebuild = b.rebuilder();
    b.heading(QStringLiteral("General"));
    b.details(QStringLiteral("Energy use…"), [run = c.runAction] { run("settings.energy"); });

    // A null entries pointer reads as off. The click handler then writes nothing, and the rebuild
    // puts the switch back.
    bool atLogin = c.entries && c.entries->launchesAtLogin();
    // The handler ignores the switch's own value and inverts what entries reports at the time of
    // the click. The result replaces the earlier one in loginError, so a success without a message
    // also clears an old error note. That store has to happen before rebuild(), which reads it.
    b.switchRow(QStringLiteral("Launch at login"), atLogin, [c, loginError, rebuild](bool) {
        if (c.entries) *loginError = c.entries->setLaunchAtLogin(!c.entries->launchesAtLogin());
        rebuild();
    });
    if (*loginError)
        b.note(q(**loginError), true);
    else
        b.note(QStringLiteral("Start Brisklet quietly in the tray when you sign in."));
    b.separator();

    auto& guard = c.switcher.quitGuard;
    bool protect = guard.isEnabled();
    // Capturing c copies the context, but its reference members still reach the same defaults and
    // quit guard. The old state is read before the write, since isEnabled() may answer differently
    // afterwards. Turning protection off also resets the guard, and onChange may be empty, so it
    // is tested first.
    b.switchRow(QStringLiteral("Protect Super+Q"), protect, [c, rebuild](bool) {
        bool was = c.switcher.quitGuard.isEnabled();
        c.defaults.set(settings::kBlockCmdQ, !was);
        if (was) c.switcher.quitGuard.reset();
        if (c.switcher.quitGuard.onChange) c.switcher.quitGuard.onChange();
        rebuild();
    });
    if (!protect) {
        b.note(QStringLiteral("Prevent accidental quits when reaching for Super+W or Super+Tab. Supports Hold Super+Q or "
                              "strict Block."));
    } else {
        bool block = guard.mode() == switcher::QuitGuard::Mode::block;
        auto* picker = new QComboBox;
        picker->addItems({QStringLiteral("Hold Super+Q to quit"), QStringLiteral("Block Super+Q")});
        // The index has to match the order of addItems above and the test in the handler below: 0
        // is hold, 1 is block.
        picker->setCurrentIndex(block ? 1 : 0);
        picker->setObjectName(QStringLiteral("Behavior"));
        // activated is emitted for a user's choice and not for setCurrentIndex, so building the
        // page does not write the mode back or start another rebuild.
        QObject::connect(picker, &QComboBox::activated, picker, [c, rebuild](int i) {
            c.switcher.quitGuard.setMode(i == 1 ? switcher::QuitGuard::Mode::block : switcher::QuitGuard::Mode::hold);
            rebuild();
        });
        // The count comes from the parsed list. Three entries give "Excluded apps (3)…", and an
        // empty list leaves the number out.
        auto count = settings::BundleList::parse(c.defaults.get(settings::kQuitGuardExcluded)).size();
        auto* excluded = b.button(count ? QStringLiteral("Excluded apps (%1)…").arg(count) : QStringLiteral("Excluded apps…"),
                                  QStringLiteral("QuitGuardExclusions"), c.openQuitGuardExclusions);
        b.row(QStringLiteral("Behavior"), std::vector<QWidget*>{picker, excluded});
        b.note(block ? QStringLiteral("Blocks bare Super+Q in all apps except exclusions. Quit from an app’s menu or "
                                      "the taskbar.")
                     : QStringLiteral("Hold Super+Q for 0.6s to quit the front app. Works with international keyboard "
                                      "layouts."));
    }
    b.separator();

    // Without a trust object the page reports window control as missing. "Check Again" changes
    // nothing itself: it rebuilds the page, which comes back here and asks isTrusted() again.
    bool trusted = c.trust && c.trust->isTrusted();
    if (trusted)
        b.detail(QStringLiteral("Window control"), QStringLiteral("Allowed"));
    else
        b.buttonRow(QStringLiteral("Window control"), QStringLiteral("Check Again"),
                    QStringLiteral("AllowAccessibility"), [rebuild] { rebuild(); });
    b.note(trusted ? QStringLiteral("Allows global shortcuts, window positioning, and text insertion.")
                   : QStringLiteral("Required for global Super+Tab switching and snapping. Brisklet "
                                    "needs an X11 session whose window manager follows the EWMH conventions."),
           !trusted);
    b.separator();

    auto version = QStringLiteral("Brisklet ") + q(c.version.empty() ? "1.0.0" : c.version);
    auto* label = new QLabel(version);
    label->setToolTip(version);
    label->setObjectName(QStringLiteral("Version"));
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the label all spare width, which pushes the buttons to the right
    // edge.
    h->addWidget(label, 1);
    // Buttons of windows that are not in the build are left out.
    if (c.openUpdates)
        h->addWidget(b.button(QStringLiteral("Updates & Support…"), QStringLiteral("OpenUpdates"), c.openUpdates));
    if (c.openWelcome) h->addWidget(b.button(QStringLiteral("Welcome…"), QStringLiteral("ReopenWelcome"), c.openWelcome));
    b.add(line);
}

// ---- tools -------------------------------------------------------------------------------------

struct ToolRow {
    settings::DesktopTool tool;
    // Both texts are UTF-8 literals with characters outside ASCII among them, so toolsPage
    // converts them with fromUtf8.
    const char* label;
    const char* note;
};
// The order here is the order on the page. toolsPage treats the rows alike except for the divider,
// whose button caption depends on its state.
constexpr ToolRow kToolRows[] = {
    {settings::DesktopTool::clipboard, "Clipboard history", "Keeps up to 50 copies in memory. Pause before copying secrets."},
    {settings::DesktopTool::shelf, "File shelf", "Collect files in a floating window and drag them out together."},
    {settings::DesktopTool::divider, "Tray divider", "Hold Super and drag icons left of the divider. Click it to hide them."},
    {settings::DesktopTool::displays, "Display controls",
     "Dim any screen or adjust a compatible monitor’s brightness and volume."},
};

// Names only the tools whose actions the build has.
QString alwaysReadyNote(const settings::SettingsRuntime& s) {
    namespace id = settings::action;
    // Titles are gathered in the fixed order of the pairs and then joined by count: "A is", "A and
    // B are", or "A, B, and C are". With none found the result is empty and toolsPage leaves the
    // note out.
    QStringList ready;
    for (auto [action, title] : {std::pair{id::ocr, "Screen Text OCR"}, std::pair{id::colorPicker, "Color Picker"},
                                 std::pair{id::plainPaste, "Paste as Plain Text"}})
        if (s.catalogue.find(std::string(action))) ready << QString::fromUtf8(title);
    if (ready.isEmpty()) return {};
    QString names = ready.size() == 1 ? ready[0]
                    : ready.size() == 2
                        ? ready[0] + QStringLiteral(" and ") + ready[1]
                        : ready.mid(0, ready.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", and ") + ready.last();
    return names + (ready.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" always ready under Tools. Configure shortcuts under Options.");
}

void toolsPage(PageBuilder& b, const StandardPagesContext& c) {
    auto rebuild = b.rebuilder();
    auto& toolbox = c.settings.toolbox;
    b.heading(QStringLiteral("Tools"));
    b.details(QStringLiteral("Options…"), c.openToolOptions);
    b.note(QStringLiteral("Only enabled tools appear in the tray menu. Disabled tools run nothing."));
    bool first = true;
    for (auto& t : kToolRows) {
        if (!first) b.separator();
        first = false;
        bool on = toolbox.isEnabled(t.tool);
        // A tool outside the build stays off, its switch disabled, its note saying why.
        auto unavailable = toolbox.notInBuildReason(t.tool);
        auto* box = new QCheckBox;
        // Set before toggled is connected below, otherwise drawing an enabled tool would run the
        // handler and switch it off.
        box->setChecked(on);
        box->setEnabled(unavailable.empty());
        // The handler writes the opposite of the state the page was drawn with. The rebuild that
        // follows gives the next click a fresh value of on.
        QObject::connect(box, &QCheckBox::toggled, box, [&toolbox, tool = t.tool, on, rebuild](bool) {
            toolbox.set(tool, !on);
            rebuild();
        });
        std::vector<QWidget*> controls;
        // A tool that is off gets no key caps and no open button, just its switch. A tool that is
        // on but has no bound keys still gets the button.
        if (on) {
            auto keys = settings::ui::boundKeyNames(c.settings, settings::toolIdentifier(t.tool));
            if (!keys.empty()) controls.push_back(PageBuilder::keycaps(keys));
            QString caption = QStringLiteral("Open");
            // dividerCollapsed may be unset. It is tested before the call, and without it the
            // caption is "Hide icons".
            if (t.tool == settings::DesktopTool::divider)
                caption = c.dividerCollapsed && c.dividerCollapsed() ? QStringLiteral("Show icons") : QStringLiteral("Hide icons");
            auto* open = b.button(caption, q(settings::toolIdentifier(t.tool)), [&toolbox, tool = t.tool] { toolbox.open(tool); });
            // Several rows can carry a button that just says "Open", so the accessible name adds
            // the tool, as in "Open File shelf".
            open->setAccessibleName(caption + QStringLiteral(" ") + QString::fromUtf8(t.label));
            controls.push_back(open);
        }
        controls.push_back(box);
        b.row(QString::fromUtf8(t.label), controls);
        b.note(unavailable.empty() ? QString::fromUtf8(t.note) : QString::fromStdString(unavailable));
    }
    if (auto ready = alwaysReadyNote(c.settings); !ready.isEmpty()) b.note(ready);
}

}  // namespace

void addStandardPages(SettingsWindowHost& host, StandardPagesContext context) {
    // Both page callbacks share this one context, which keeps it alive for as long as the host
    // holds either of them.
    auto c = std::make_shared<StandardPagesContext>(std::move(context));
    // The last launch-at-login failure lasts as long as the program.
    auto loginError = std::make_shared<std::optional<std::string>>();
    host.addPage({"general", "General", "preferences-system", kGeneralPlace},
                 [c, loginError](PageBuilder& b) { generalPage(b, *c, loginError); });
    host.addPage({"tools", "Tools", "applications-utilities", kToolsPlace}, [c](PageBuilder& b) { toolsPage(b, *c); });
}

}  // namespace windows::ui
