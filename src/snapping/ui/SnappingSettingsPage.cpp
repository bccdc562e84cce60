/*
 * Builds the settings page that switches the snapping shortcuts on or off, sketches the four
 * layouts and shows the keys bound to each. The constructor registers a build callback with this
 * object as owner, and the destructor removes it. Each build reads the stored switch and a shared
 * row index and creates its widgets from them. The switch, the sketch and the rows change one of
 * these two values and then ask for a rebuild, so no widget is updated in place.
 */
#include "snapping/ui/SnappingSettingsPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>
#include <memory>
#include <optional>

#include "base/Defaults.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "settings/ui/PageBuilder.h"

namespace snapping::ui {

namespace {

struct SnapRow {
    const char* title;
    const char* action;
};
// The order matters because SnapPreview draws by index: 0 left half, 1 right half, 2 the full
// area, 3 a pair of displays. The row loop and the click cycle both use a literal 4, so a new
// entry means changing those as well.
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
    // The event is not examined, so a press of any mouse button counts.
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
        // Centres the 82 px sketch in the fixed height: (112 - 82) / 2 gives 15.
        double top = std::floor((height() - 82) / 2.0);
        // Draws one display. Without a window rectangle it shows only the centred label; with one,
        // the label is ignored and the window is outlined in the accent colour.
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
            // Two displays of 158 and a gap of 28 make 344, hence the offset of 186. The arrow
            // stays 6 px off both displays, which leaves it 16 px long.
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
        // Each half gives up 1 px so that a 2 px gap shows between them. The usable width is 214 -
        // 10 = 204, so a half is 101 wide and the right one starts 103 from the left edge.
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

// The callbacks keep references to the runtime and its defaults, so both must outlive the widgets
// built here. The row index is held by shared pointer and carries over from one build to the next.
void snappingPage(settings::ui::PageBuilder& b, settings::SettingsRuntime& s, const std::shared_ptr<int>& selected) {
    auto& defaults = s.defaults;
    b.heading(QStringLiteral("Window snapping"));
    b.details(QStringLiteral("Layouts and shortcuts…"), [&s] { s.run("settings.layouts"); });
    bool on = defaults.get(settings::kSnapShortcuts);
    auto rebuild = b.rebuilder();
    // Negates the stored value and ignores the argument; the rebuild then reads it again for the
    // note, the opacity and the title colours.
    b.switchRow(QStringLiteral("Use snapping shortcuts"), on, [&defaults, rebuild](bool) {
        defaults.set(settings::kSnapShortcuts, !defaults.get(settings::kSnapShortcuts));
        rebuild();
    });
    double opacity = on ? 1.0 : 0.45;
    b.add(new SnapPreview(*selected, opacity, [selected, rebuild] {
        *selected = (*selected + 1) % 4;
        rebuild();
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
        // The title only looks disabled: the button stays enabled, so a row can still be previewed
        // while the shortcuts are off.
        if (!on) {
            QPalette pal = title->palette();
            pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
            title->setPalette(pal);
        }
        h->addWidget(title, 1);
        auto keys = settings::ui::boundKeyNames(s, kSnapRows[i].action);
        if (keys.empty()) {
            auto* off = new QLabel(QStringLiteral("Off"));
            off->setObjectName(QStringLiteral("Off"));
            h->addWidget(off);
        } else {
            h->addWidget(settings::ui::PageBuilder::keycaps(keys, opacity));
        }
        // A click toggles a checkable button by itself, even on the row already selected; the
        // rebuild sets the checks from the index again.
        QObject::connect(rowButton, &QPushButton::clicked, rowButton, [selected, i, rebuild] {
            *selected = i;
            rebuild();
        });
        b.add(rowButton);
    }
    b.note(QStringLiteral("Press Maximize or move again to send a maximized window to the next connected display."));
}

}  // namespace

SnappingSettingsPage::SnappingSettingsPage(settings::SettingsRuntime& settings) : settings_(settings) {
    // The preview's row lasts as long as the page is registered.
    auto selected = std::make_shared<int>(0);
    settings.pages.add({.id = "snapping",
                        .title = "Snapping",
                        .icon = "view-split-left-right",
                        .place = 1,
                        .build = [&settings, selected](settings::ui::PageBuilder& b) { snappingPage(b, settings, selected); }},
                       this);
}

// The runtime is held by reference and must still be alive here.
SnappingSettingsPage::~SnappingSettingsPage() { settings_.pages.removeOwnedBy(this); }

}  // namespace snapping::ui
