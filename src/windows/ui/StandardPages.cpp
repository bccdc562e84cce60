#include "windows/ui/StandardPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "base/Defaults.h"
#include "base/Log.h"
#include "platform/DesktopEntries.h"
#include "platform/Trust.h"
#include "settings/BundleList.h"
#include "settings/KeyNames.h"
#include "settings/QuitGuardSettings.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "settings/ui/ShortcutFieldView.h"
#include "switcher/QuitGuard.h"
#include "switcher/SwitcherRuntime.h"
#include "switcher/WindowPreferences.h"
#include "switcher/ui/CellViews.h"

namespace windows::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// ---- switcher ----------------------------------------------------------------------------------

struct Delay {
    int ms;
    const char* title;
};
constexpr Delay kDelays[] = {{0, "Instant"}, {75, "75 ms"}, {150, "150 ms (default)"}, {250, "250 ms"}, {400, "400 ms"}};

struct Sample {
    const char* title;
    const char* app;
    const char* bundleId;
};
constexpr Sample kSamples[] = {{"Projects", "Files", "org.gnome.Nautilus"},
                               {"Launch notes", "Notes", "org.gnome.TextEditor"},
                               {"Brief.txt", "Text Editor", "org.gnome.TextEditor"}};

// A picture of a sample window, standing in for a live capture.
QImage exampleWindow(int i) {
    QImage image(200, 104, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPainterPath clip;
    clip.addRoundedRect(0, 0, 100, 52, 4, 4);
    p.setClipPath(clip);
    p.fillRect(0, 0, 100, 52, Qt::white);
    p.fillRect(QRectF(0, 0, 100, 10), QColor::fromRgbF(0.91, 0.91, 0.91));
    const QColor dots[] = {QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
    for (int d = 0; d < 3; ++d) p.fillRect(QRectF(5 + 5 * d, 3.5, 3, 3), dots[d]);
    if (i == 0) {
        p.fillRect(QRectF(0, 10, 24, 42), QColor::fromRgbF(0.94, 0.94, 0.94));
        for (int row = 0; row < 2; ++row)
            for (int x : {31, 54, 77}) {
                p.setBrush(QColor(0x0a, 0x84, 0xff));
                p.setPen(Qt::NoPen);
                p.drawRoundedRect(QRectF(x, 16 + 18 * row, 7, 4), 1, 1);
                p.setBrush(QColor(0x64, 0xd2, 0xff));
                p.drawRoundedRect(QRectF(x, 18 + 18 * row, 15, 10), 2, 2);
            }
    } else {
        if (i == 1) p.fillRect(QRectF(0, 10, 100, 3), QColor(0xfe, 0xbc, 0x2e));
        p.fillRect(QRectF(10, 18, 40, 4), QColor::fromRgbF(0.22, 0.22, 0.22));
        QColor faint = QColor::fromRgbF(0.22, 0.22, 0.22, 0.35);
        for (auto [y, w] : {std::pair{27, 72}, {32, 80}, {37, 54}, {42, 66}}) p.fillRect(QRectF(10, y, w, 2), faint);
    }
    return image;
}

QWidget* samplePanel(bool thumbnails) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("SwitcherSample"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setFixedHeight(124);
    QBoxLayout* layout = thumbnails ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);
    std::vector<switcher::ui::CellView*> cells;
    for (int i = 0; i < 3; ++i) {
        switcher::WindowLabel label{kSamples[i].title, kSamples[i].app, kSamples[i].bundleId, std::nullopt};
        switcher::ui::CellView* cell;
        if (thumbnails) {
            auto image = exampleWindow(i);
            cell = new switcher::ui::ThumbnailCell(label, QSize(150, 108), &image);
        } else {
            cell = new switcher::ui::RowView(label, QSize(460, 36));
        }
        cell->setToolTip(QStringLiteral("Sample window"));
        cell->setSelected(i == 1);
        cells.push_back(cell);
        layout->addWidget(cell);
    }
    // The selection is visual only, and lost at the next rebuild.
    for (auto* cell : cells)
        cell->onClick = [cells, cell] {
            for (auto* c : cells)
                if (c->isSelected() != (c == cell)) c->setSelected(c == cell);
        };
    return box;
}

void switcherPage(PageBuilder& b, const StandardPagesContext& c) {
    switcher::WindowPreferences prefs(c.defaults);
    b.heading(QStringLiteral("Window switcher"), {"Super", "Tab"});

    // List, Thumbnails, or the window manager's own Super+Tab.
    int style = !prefs.useSwitcher() ? 2 : prefs.showThumbnails() ? 1 : 0;
    auto* segments = new QWidget;
    segments->setObjectName(QStringLiteral("View"));
    auto* h = new QHBoxLayout(segments);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    int index = 0;
    for (auto* title : {"List", "Thumbnails", "System"}) {
        auto* seg = new QPushButton(QString::fromUtf8(title));
        seg->setObjectName(QStringLiteral("View:") + QString::fromUtf8(title));
        seg->setCheckable(true);
        seg->setChecked(index == style);
        group->addButton(seg, index++);
        h->addWidget(seg);
    }
    auto& window = b.window();
    QObject::connect(group, &QButtonGroup::idClicked, segments, [c, &window](int chosen) {
        switcher::WindowPreferences prefs(c.defaults);
        bool use = chosen != 2;
        c.defaults.set(settings::kUseSwitcher, use);
        c.switcher.session.syncSecureInput(false);
        if (use && (chosen == 1) != prefs.showThumbnails()) c.switcher.thumbnails.toggle();
        window.rebuildSoon();
    });
    b.row(QStringLiteral("View"), {segments});

    if (!prefs.useSwitcher()) {
        b.note(QStringLiteral("The window manager handles Super+Tab. Choose List or Thumbnails to switch between "
                              "individual windows again."));
        return;
    }
    b.add(samplePanel(prefs.showThumbnails()));
    bool warn = prefs.showThumbnails() && !c.switcher.captureAllowed();
    if (warn) {
        b.note(QStringLiteral("Allow Screen Recording in Settings, then relaunch Brisklet."), true);
        auto* allow = b.button(QStringLiteral("Allow Screen Recording…"), QStringLiteral("AllowScreenRecording"),
                               [&thumbnails = c.switcher.thumbnails] { thumbnails.requestScreenRecording(); });
        allow->setDefault(true);
        auto* relaunch = b.button(QStringLiteral("Relaunch Brisklet"), QStringLiteral("RelaunchForScreenRecording"),
                                  [&switcher = c.switcher] { switcher.relaunchForThumbnails(); });
        auto* line = new QWidget;
        auto* lh = new QHBoxLayout(line);
        lh->setContentsMargins(0, 0, 0, 0);
        lh->addWidget(allow);
        lh->addWidget(relaunch);
        lh->addStretch(1);
        b.add(line);
    } else {
        b.note(QStringLiteral("Hold Super and press Tab to move forward, Shift+Tab to go back. Release to switch."));
    }

    int delay = prefs.delayMS();
    int selected = 2;
    QStringList titles;
    for (int i = 0; i < 5; ++i) {
        titles << QString::fromUtf8(kDelays[i].title);
        if (kDelays[i].ms == delay) selected = i;
    }
    b.pickerRow(QStringLiteral("Panel delay"), titles, selected, [c, &window](int i) {
        if (i < 0 || i >= 5) return;
        c.defaults.set(settings::kPanelDelayMS, kDelays[i].ms);
        window.rebuildSoon();
    });
    b.note(delay > 0 ? QStringLiteral("Release Super before the panel appears to switch without a flash.")
                     : QStringLiteral("The panel appears even on a quick tap."));
    b.separator();
    b.switchRow(QStringLiteral("Include minimized windows"), prefs.includeMinimized(),
                [c](bool) { c.defaults.set(settings::kIncludeMinimized, !c.defaults.get(settings::kIncludeMinimized)); });
    b.switchRow(QStringLiteral("Include windows from hidden apps"), prefs.includeHidden(),
                [c](bool) { c.defaults.set(settings::kIncludeHidden, !c.defaults.get(settings::kIncludeHidden)); });
}

// ---- snapping ----------------------------------------------------------------------------------

struct SnapRow {
    const char* title;
    const char* action;
};
constexpr SnapRow kSnapRows[] = {
    {"Left half", "left"}, {"Right half", "right"}, {"Maximize", "up"}, {"Maximize or move to next display", "down"}};

// A sketch of where the focused window lands for one of the four rows; a click shows the next.
class SnapPreview final : public QWidget {
public:
    SnapPreview(int index, double opacity, std::function<void()> tap) : index_(index), opacity_(opacity), tap_(std::move(tap)) {
        setFixedHeight(112);
        setToolTip(QStringLiteral("Click to preview each window snap layout"));
        setObjectName(QStringLiteral("SnapPreview"));
    }
    int index() const { return index_; }

protected:
    void mousePressEvent(QMouseEvent*) override {
        if (tap_) tap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        QColor accent = palette().color(QPalette::Highlight);
        QColor text = palette().color(QPalette::WindowText);
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.setBrush(QColor(text.red(), text.green(), text.blue(), 11));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        double top = std::floor((height() - 82) / 2.0);
        auto screen = [&](QRectF s, const QString& label, std::optional<QRectF> win) {
            p.setPen(QPen(palette().color(QPalette::Mid), 1));
            p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 20));
            p.drawRoundedRect(s, 7, 7);
            if (!win) {
                p.setPen(palette().color(QPalette::PlaceholderText));
                p.drawText(s, Qt::AlignCenter, label);
                return;
            }
            p.setPen(QPen(accent, 1.75));
            p.setBrush(palette().color(QPalette::Window));
            p.drawRoundedRect(*win, 5, 5);
        };
        auto usable = [](QRectF s) { return s.adjusted(5, 12, -5, -10); };
        if (index_ == 3) {
            double x = std::floor((width() - 344) / 2.0);
            QRectF first(x, top, 158, 82), second(x + 186, top, 158, 82);
            screen(first, QStringLiteral("Display 1"), std::nullopt);
            screen(second, {}, usable(second));
            p.setPen(QPen(accent, 1.6));
            double mid = top + 41;
            p.drawLine(QPointF(first.right() + 6, mid), QPointF(second.left() - 6, mid));
            p.drawLine(QPointF(second.left() - 11, mid - 4), QPointF(second.left() - 6, mid));
            p.drawLine(QPointF(second.left() - 11, mid + 4), QPointF(second.left() - 6, mid));
            return;
        }
        QRectF s(std::floor((width() - 214) / 2.0), top, 214, 82);
        QRectF a = usable(s);
        double half = std::floor(a.width() / 2) - 1;
        QRectF win = index_ == 0   ? QRectF(a.left(), a.top(), half, a.height())
                     : index_ == 1 ? QRectF(a.left() + std::floor(a.width() / 2) + 1, a.top(), half, a.height())
                                   : a;
        screen(s, {}, win);
    }

private:
    int index_;
    double opacity_;
    std::function<void()> tap_;
};

void snappingPage(PageBuilder& b, const StandardPagesContext& c, const std::shared_ptr<int>& selected) {
    switcher::WindowPreferences prefs(c.defaults);
    b.heading(QStringLiteral("Window snapping"));
    b.details(QStringLiteral("Layouts and shortcuts…"), [run = c.runAction] { run("settings.layouts"); });
    bool on = prefs.snapShortcuts();
    auto& window = b.window();
    b.switchRow(QStringLiteral("Use snapping shortcuts"), on, [c, &window](bool) {
        c.defaults.set(settings::kSnapShortcuts, !c.defaults.get(settings::kSnapShortcuts));
        window.rebuildSoon();
    });
    double opacity = on ? 1.0 : 0.45;
    b.add(new SnapPreview(*selected, opacity, [selected, &window] {
        *selected = (*selected + 1) % 4;
        window.rebuildSoon();
    }));
    b.note(on ? QStringLiteral("Click any layout below to preview where the focused window lands.")
              : QStringLiteral("Snapping shortcuts are off. Edge dragging remains available."));
    for (int i = 0; i < 4; ++i) {
        auto* rowButton = new QPushButton;
        rowButton->setObjectName(QStringLiteral("SnapRow:") + QString::fromUtf8(kSnapRows[i].action));
        rowButton->setCheckable(true);
        rowButton->setChecked(i == *selected);
        rowButton->setAccessibleName(QStringLiteral("Preview ") + QString::fromUtf8(kSnapRows[i].title));
        rowButton->setFixedHeight(38);
        auto* h = new QHBoxLayout(rowButton);
        h->setContentsMargins(12, 0, 10, 0);
        auto* title = new QLabel(QString::fromUtf8(kSnapRows[i].title));
        QFont f = title->font();
        f.setWeight(i == *selected ? QFont::DemiBold : QFont::Normal);
        title->setFont(f);
        if (!on) {
            QPalette pal = title->palette();
            pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
            title->setPalette(pal);
        }
        h->addWidget(title, 1);
        auto keys = boundKeyNames(c.settings, kSnapRows[i].action);
        if (keys.empty()) {
            auto* off = new QLabel(QStringLiteral("Off"));
            off->setObjectName(QStringLiteral("Off"));
            h->addWidget(off);
        } else {
            h->addWidget(PageBuilder::keycaps(keys, opacity));
        }
        QObject::connect(rowButton, &QPushButton::clicked, rowButton, [selected, i, &window] {
            *selected = i;
            window.rebuildSoon();
        });
        b.add(rowButton);
    }
    b.note(QStringLiteral("Press Maximize or move again to send a maximized window to the next connected display."));
}

// ---- general -----------------------------------------------------------------------------------

void generalPage(PageBuilder& b, const StandardPagesContext& c, const std::shared_ptr<std::optional<std::string>>& loginError) {
    auto& window = b.window();
    b.heading(QStringLiteral("General"));
    b.details(QStringLiteral("Energy use…"), [run = c.runAction] { run("settings.energy"); });

    bool atLogin = c.entries && c.entries->launchesAtLogin();
    b.switchRow(QStringLiteral("Launch at login"), atLogin, [c, loginError, &window](bool) {
        if (c.entries) *loginError = c.entries->setLaunchAtLogin(!c.entries->launchesAtLogin());
        window.rebuildSoon();
    });
    if (*loginError)
        b.note(q(**loginError), true);
    else
        b.note(QStringLiteral("Start Brisklet quietly in the tray when you sign in."));
    b.separator();

    auto& guard = c.switcher.quitGuard;
    bool protect = guard.isEnabled();
    b.switchRow(QStringLiteral("Protect Super+Q"), protect, [c, &window](bool) {
        bool was = c.switcher.quitGuard.isEnabled();
        c.defaults.set(settings::kBlockCmdQ, !was);
        if (was) c.switcher.quitGuard.reset();
        if (c.switcher.quitGuard.onChange) c.switcher.quitGuard.onChange();
        window.rebuildSoon();
    });
    if (!protect) {
        b.note(QStringLiteral("Prevent accidental quits when reaching for Super+W or Super+Tab. Supports Hold Super+Q or "
                              "strict Block."));
    } else {
        bool block = guard.mode() == switcher::QuitGuard::Mode::block;
        auto* picker = new QComboBox;
        picker->addItems({QStringLiteral("Hold Super+Q to quit"), QStringLiteral("Block Super+Q")});
        picker->setCurrentIndex(block ? 1 : 0);
        picker->setObjectName(QStringLiteral("Behavior"));
        QObject::connect(picker, &QComboBox::activated, picker, [c, &window](int i) {
            c.switcher.quitGuard.setMode(i == 1 ? switcher::QuitGuard::Mode::block : switcher::QuitGuard::Mode::hold);
            window.rebuildSoon();
        });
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

    bool trusted = c.trust && c.trust->isTrusted();
    if (trusted)
        b.detail(QStringLiteral("Window control"), QStringLiteral("Allowed"));
    else
        b.buttonRow(QStringLiteral("Window control"), QStringLiteral("Check Again"),
                    QStringLiteral("AllowAccessibility"), [&window] { window.rebuildSoon(); });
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
    const char* label;
    const char* note;
};
constexpr ToolRow kToolRows[] = {
    {settings::DesktopTool::clipboard, "Clipboard history", "Keeps up to 50 copies in memory. Pause before copying secrets."},
    {settings::DesktopTool::shelf, "File shelf", "Collect files in a floating window and drag them out together."},
    {settings::DesktopTool::divider, "Tray divider", "Hold Super and drag icons left of the divider. Click it to hide them."},
    {settings::DesktopTool::displays, "Display controls",
     "Dim any screen or adjust a compatible monitor’s brightness and volume."},
};

void toolsPage(PageBuilder& b, const StandardPagesContext& c) {
    auto& window = b.window();
    auto& toolbox = c.settings.toolbox;
    b.heading(QStringLiteral("Tools"));
    b.details(QStringLiteral("Options…"), c.openToolOptions);
    b.note(QStringLiteral("Only enabled tools appear in the tray menu. Disabled tools run nothing."));
    for (std::size_t i = 0; i < std::size(kToolRows); ++i) {
        auto& t = kToolRows[i];
        bool on = toolbox.isEnabled(t.tool);
        auto* box = new QCheckBox;
        box->setChecked(on);
        QObject::connect(box, &QCheckBox::toggled, box, [&toolbox, tool = t.tool, on, &window](bool) {
            toolbox.set(tool, !on);
            window.rebuildSoon();
        });
        std::vector<QWidget*> controls;
        if (on) {
            auto keys = boundKeyNames(c.settings, settings::toolIdentifier(t.tool));
            if (!keys.empty()) controls.push_back(PageBuilder::keycaps(keys));
            QString caption = QStringLiteral("Open");
            if (t.tool == settings::DesktopTool::divider)
                caption = c.dividerCollapsed && c.dividerCollapsed() ? QStringLiteral("Show icons") : QStringLiteral("Hide icons");
            auto* open = b.button(caption, q(settings::toolIdentifier(t.tool)), [&toolbox, tool = t.tool] { toolbox.open(tool); });
            open->setAccessibleName(caption + QStringLiteral(" ") + QString::fromUtf8(t.label));
            controls.push_back(open);
        }
        controls.push_back(box);
        b.row(QString::fromUtf8(t.label), controls);
        b.note(QString::fromUtf8(t.note));
        if (i + 1 < std::size(kToolRows)) b.separator();
    }
    b.note(QStringLiteral("Screen Text OCR, Color Picker, and Paste as Plain Text are always ready under Tools. "
                          "Configure shortcuts under Options."));
}

}  // namespace

std::vector<std::string> boundKeyNames(const settings::SettingsRuntime& s, const std::string& actionId) {
    auto text = s.preferences.shortcutText(actionId);
    if (text.empty()) return {};
    auto shortcut = settings::Shortcut::parse(text);
    if (!shortcut) return {};
    auto& bindings = s.preferences.bindings();
    auto it = bindings.find(*shortcut);
    if (it == bindings.end() || it->second != actionId) return {};
    return settings::keyNames(text);
}

void addStandardPages(SettingsWindowHost& host, StandardPagesContext context) {
    auto c = std::make_shared<StandardPagesContext>(std::move(context));
    // The snapping preview's row and the last launch-at-login failure last as long as the program.
    auto selectedSnap = std::make_shared<int>(0);
    auto loginError = std::make_shared<std::optional<std::string>>();
    host.addPage({"switcher", "Switcher", "view-list-details", kSwitcherPlace}, [c](PageBuilder& b) { switcherPage(b, *c); });
    host.addPage({"snapping", "Snapping", "view-split-left-right", kSnappingPlace},
                 [c, selectedSnap](PageBuilder& b) { snappingPage(b, *c, selectedSnap); });
    host.addPage({"general", "General", "preferences-system", kGeneralPlace},
                 [c, loginError](PageBuilder& b) { generalPage(b, *c, loginError); });
    host.addPage({"tools", "Tools", "applications-utilities", kToolsPlace}, [c](PageBuilder& b) { toolsPage(b, *c); });
}

}  // namespace windows::ui
