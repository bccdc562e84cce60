#include "switcher/ui/SwitcherSettingsPage.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "base/Defaults.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "settings/ui/PageBuilder.h"
#include "switcher/SwitcherRuntime.h"
#include "switcher/WindowPreferences.h"
#include "switcher/ui/CellViews.h"

namespace switcher::ui {

namespace {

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
    std::vector<CellView*> cells;
    for (int i = 0; i < 3; ++i) {
        WindowLabel label{kSamples[i].title, kSamples[i].app, kSamples[i].bundleId, std::nullopt};
        CellView* cell;
        if (thumbnails) {
            auto image = exampleWindow(i);
            cell = new ThumbnailCell(label, QSize(150, 108), &image);
        } else {
            cell = new RowView(label, QSize(460, 36));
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

void switcherPage(settings::ui::PageBuilder& b, base::Defaults& defaults, SwitcherRuntime& switcher) {
    WindowPreferences prefs(defaults);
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
    auto rebuild = b.rebuilder();
    QObject::connect(group, &QButtonGroup::idClicked, segments, [&defaults, &switcher, rebuild](int chosen) {
        WindowPreferences prefs(defaults);
        bool use = chosen != 2;
        defaults.set(settings::kUseSwitcher, use);
        switcher.session.syncSecureInput(false);
        if (use && (chosen == 1) != prefs.showThumbnails()) switcher.thumbnails.toggle();
        rebuild();
    });
    b.row(QStringLiteral("View"), {segments});

    if (!prefs.useSwitcher()) {
        b.note(QStringLiteral("The window manager handles Super+Tab. Choose List or Thumbnails to switch between "
                              "individual windows again."));
        return;
    }
    b.add(samplePanel(prefs.showThumbnails()));
    bool warn = prefs.showThumbnails() && !switcher.captureAllowed();
    if (warn) {
        b.note(QStringLiteral("Thumbnails need the X server's Composite extension; once it is on, relaunch Brisklet."), true);
        auto* allow = b.button(QStringLiteral("Check Again"), QStringLiteral("AllowScreenRecording"),
                               [&thumbnails = switcher.thumbnails] { thumbnails.requestScreenRecording(); });
        allow->setDefault(true);
        auto* relaunch = b.button(QStringLiteral("Relaunch Brisklet"), QStringLiteral("RelaunchForScreenRecording"),
                                  [&switcher] { switcher.relaunchForThumbnails(); });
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
    b.pickerRow(QStringLiteral("Panel delay"), titles, selected, [&defaults, rebuild](int i) {
        if (i < 0 || i >= 5) return;
        defaults.set(settings::kPanelDelayMS, kDelays[i].ms);
        rebuild();
    });
    b.note(delay > 0 ? QStringLiteral("Release Super before the panel appears to switch without a flash.")
                     : QStringLiteral("The panel appears even on a quick tap."));
    b.separator();
    b.switchRow(QStringLiteral("Include minimized windows"), prefs.includeMinimized(),
                [&defaults](bool) { defaults.set(settings::kIncludeMinimized, !defaults.get(settings::kIncludeMinimized)); });
    b.switchRow(QStringLiteral("Include windows from hidden apps"), prefs.includeHidden(),
                [&defaults](bool) { defaults.set(settings::kIncludeHidden, !defaults.get(settings::kIncludeHidden)); });
}

}  // namespace

SwitcherSettingsPage::SwitcherSettingsPage(SwitcherRuntime& switcher, settings::SettingsRuntime& settings)
    : settings_(settings) {
    settings.pages.add({.id = "switcher",
                        .title = "Switcher",
                        .icon = "view-list-details",
                        .place = 0,
                        .build = [&switcher, &defaults = settings.defaults](settings::ui::PageBuilder& b) {
                            switcherPage(b, defaults, switcher);
                        }},
                       this);
}

SwitcherSettingsPage::~SwitcherSettingsPage() { settings_.pages.removeOwnedBy(this); }

}  // namespace switcher::ui
