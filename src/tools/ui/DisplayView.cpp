/*
 * Builds the display tool's panel and ties its widgets to the controls object, which holds the
 * state. Moves by the user call into the controls; the observer registered there runs refresh(),
 * which sets the widgets from the current state with signals blocked, so that a shown value does
 * not return as a new command. A slider being dragged keeps its position meanwhile. The view must
 * stop observing before its widgets go, so detach() runs both on dismissal and in the destructor,
 * where a second call does nothing.
 */
#include "tools/ui/DisplayView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "settings/ui/ToolPanel.h"

namespace tools::ui {

namespace {

// Sliders move in hundredths of a percent: the tool takes any value, not whole steps.
constexpr int kSliderScale = 100;

// Rounds for display only: a slider at 4256 stands for 42.56 and reads "43%".
QString percentText(double percent) { return QString::number(std::lround(percent)) + QStringLiteral("%"); }

// The fixed width and fixed-pitch font keep the slider beside it from changing length as the text
// goes from "9%" to "100%".
QLabel* valueLabel(int width, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedWidth(width);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return l;
}

QLabel* secondary(const QString& text, QWidget* parent, bool caption = false) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    // A palette role instead of a set colour, so the text follows the theme.
    l->setForegroundRole(QPalette::PlaceholderText);
    if (caption) {
        auto f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
    }
    return l;
}

// `maximum` is in percent: 100 gives a range of 0 to 10000.
QSlider* percentSlider(int maximum, const QString& accessibleName, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, maximum * kSliderScale);
    s->setAccessibleName(accessibleName);
    return s;
}

// Keeps the panel window and its view together. The window can end in two ways: the user dismisses
// it, which runs onDismiss, or this host is destroyed, which discards it silently. The pointers
// turn null when Qt deletes their objects, so neither way deletes twice.
class DisplayPanelHost final : public DisplayPanel {
public:
    DisplayPanelHost(DisplayControls& controls, std::function<void()> dismissed) {
        panel_ = new settings::ui::ToolPanel(QStringLiteral("Display controls"), QSize(460, 500),
                                             QStringLiteral("LarkspinDisplayControls"));
        view_ = new DisplayView(controls);
        panel_->setContent(view_);
        // The order matters. panel_ is cleared first, so the destructor finds nothing to delete;
        // the view lets go of the controls before the caller hears of the dismissal. This function
        // is stored in the panel itself, hence deleteLater(), which keeps the panel until control
        // is back in the event loop. dismissed() comes last because it may destroy this host.
        panel_->onDismiss = [this, dismissed = std::move(dismissed)] {
            auto* p = panel_.data();
            panel_ = nullptr;
            if (view_) view_->detach();
            if (p) p->deleteLater();
            if (dismissed) dismissed();
        };
    }
    ~DisplayPanelHost() override {
        if (panel_) {
            // Cleared before the discard so that taking the panel down from here cannot call
            // dismissed().
            panel_->onDismiss = nullptr;
            panel_->discard();
            delete panel_.data();
        }
    }
    void raise() override {
        // After a dismissal this does nothing: a host does not build a second panel.
        if (!panel_) return;
        panel_->show();
        panel_->raise();
        panel_->activateWindow();
    }

private:
    QPointer<settings::ui::ToolPanel> panel_;
    QPointer<DisplayView> view_;
};

}  // namespace

// One labelled slider for a monitor feature. Each change goes straight to `apply`, also in the
// middle of a drag, and the label follows the handle without waiting for the monitor's answer.
MonitorSliderRow::MonitorSliderRow(const QString& label, std::function<void(double)> apply, QWidget* parent)
    : QWidget(parent), apply_(std::move(apply)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new QLabel(label, this);
    name->setFixedWidth(108);
    slider_ = percentSlider(100, label, this);
    value_ = valueLabel(42, this);
    row->addWidget(name);
    row->addWidget(slider_, 1);
    row->addWidget(value_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        draft_ = double(v) / kSliderScale;
        value_->setText(percentText(*draft_));
        apply_(*draft_);
        // A key press or wheel step has no release to wait for, so its draft ends at once; a drag
        // keeps its draft until the handle is let go.
        if (!editing_) draft_.reset();
    });
    // While this is set, showValue() leaves the slider alone, so an older reading cannot pull the
    // handle away from the pointer.
    connect(slider_, &QSlider::sliderPressed, this, [this] { editing_ = true; });
    // Every move was handed on already: the release only lets the tool's values show again. Handing
    // the last one on once more would write it to the monitor twice and put its check off.
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        editing_ = false;
        draft_.reset();
    });
}

// No value hides the row, even during a drag; only the number waits for the release.
void MonitorSliderRow::showValue(std::optional<MonitorValue> value) {
    setVisible(value.has_value());
    if (!value || editing_) return;
    // A current of 30 with a maximum of 80 gives 37.5 percent. The floor of 1 avoids a division by
    // zero for a value that was never filled in.
    showPercent(double(value->current) * 100 / double(std::max<std::uint16_t>(value->maximum, 1)));
}

void MonitorSliderRow::showPercent(double percent) {
    // Without the block, setValue() would emit valueChanged and send the monitor's own reading
    // back to it as a new setting. The label is therefore set by hand below.
    QSignalBlocker block(slider_);
    slider_->setValue(int(std::lround(percent * kSliderScale)));
    value_->setText(percentText(percent));
}

DisplayView::DisplayView(DisplayControls& controls, QWidget* parent) : QWidget(parent), controls_(controls) {
    auto* layout = new QVBoxLayout(this);

    auto* pickerRow = new QFormLayout;
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QStringLiteral("Display"));
    pickerRow->addRow(QStringLiteral("Display"), picker_);
    layout->addLayout(pickerRow);
    // activated comes from the user's choice alone, not from setCurrentIndex(). The screen's id
    // travels as item data, so the position in the list does not matter.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) controls_.select(picker_->itemData(index).toUInt());
    });

    auto* dimming = new QGroupBox(QStringLiteral("Software dimming"), this);
    auto* dimLayout = new QVBoxLayout(dimming);
    auto* dimRow = new QHBoxLayout;
    dimRow->setSpacing(8);
    // The range ends at kDeepestDim percent, so the slider cannot ask for more.
    dim_ = percentSlider(int(kDeepestDim), QStringLiteral("Dimming"), dimming);
    dimValue_ = valueLabel(40, dimming);
    reset_ = new QPushButton(QStringLiteral("Reset all"), dimming);
    dimRow->addWidget(dim_, 1);
    dimRow->addWidget(dimValue_);
    dimRow->addWidget(reset_);
    dimLayout->addLayout(dimRow);
    sync_ = new QCheckBox(QStringLiteral("Sync dimming across all displays"), dimming);
    dimLayout->addWidget(sync_);
    dimLayout->addWidget(secondary(QStringLiteral("Darkens the screen's colours; screenshots and video calls are not "
                                                  "darkened. Turning the tool off restores every screen."),
                                   dimming));
    layout->addWidget(dimming);
    connect(dim_, &QSlider::valueChanged, this, [this](int v) { controls_.dim(double(v) / kSliderScale); });
    connect(reset_, &QPushButton::clicked, this, [this] { controls_.reset(); });
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() cannot flip the
    // setting. The handler passes no state: the controls flip their own, and refresh() shows the
    // outcome.
    connect(sync_, &QCheckBox::clicked, this, [this] { controls_.toggleSyncDimming(); });

    auto* monitor = new QGroupBox(QStringLiteral("Monitor brightness and volume"), this);
    auto* monLayout = new QVBoxLayout(monitor);
    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(8);
    check_ = new QPushButton(QStringLiteral("Check monitor"), monitor);
    checkCaption_ = secondary(QStringLiteral("Hardware brightness and speaker controls over USB-C, DisplayPort, or HDMI."),
                              monitor, true);
    checkRow->addWidget(check_);
    checkRow->addWidget(checkCaption_, 1);
    monLayout->addLayout(checkRow);
    connect(check_, &QPushButton::clicked, this, [this] { controls_.check(); });

    builtInRow_ = new QWidget(monitor);
    auto* biRow = new QHBoxLayout(builtInRow_);
    biRow->setContentsMargins(0, 0, 0, 0);
    biRow->setSpacing(8);
    auto* biName = new QLabel(QStringLiteral("Brightness"), builtInRow_);
    biName->setFixedWidth(108);
    builtInSlider_ = percentSlider(100, QStringLiteral("Built-in brightness"), builtInRow_);
    builtInValue_ = valueLabel(42, builtInRow_);
    biRow->addWidget(biName);
    biRow->addWidget(builtInSlider_, 1);
    biRow->addWidget(builtInValue_);
    monLayout->addWidget(builtInRow_);
    connect(builtInSlider_, &QSlider::valueChanged, this,
            [this](int v) { controls_.setBuiltInBrightness(double(v) / kSliderScale); });
    connect(builtInSlider_, &QSlider::sliderPressed, this, [this] { builtInDragging_ = true; });
    // Readings that arrived during the drag moved only the label, so the release refreshes to
    // bring the slider in line with the controls.
    connect(builtInSlider_, &QSlider::sliderReleased, this, [this] {
        builtInDragging_ = false;
        refresh();
    });

    // fromUtf8() needs a terminated string; title() returns views of whole literals, so data() is
    // one.
    brightness_ = new MonitorSliderRow(QString::fromUtf8(title(MonitorFeature::brightness).data()),
                                       [this](double p) { controls_.adjust(MonitorFeature::brightness, p); }, monitor);
    volume_ = new MonitorSliderRow(QString::fromUtf8(title(MonitorFeature::volume).data()),
                                   [this](double p) { controls_.adjust(MonitorFeature::volume, p); }, monitor);
    monLayout->addWidget(brightness_);
    monLayout->addWidget(volume_);
    notice_ = secondary({}, monitor);
    monLayout->addWidget(notice_);
    hintToggle_ = new QToolButton(monitor);
    hintToggle_->setText(QStringLiteral("Monitor not responding?"));
    hintToggle_->setCheckable(true);
    hintToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    hintToggle_->setArrowType(Qt::RightArrow);
    hint_ = secondary(QStringLiteral("Some monitors disable external control by default. Open your monitor’s "
                                     "on-screen menu and enable DDC/CI, or try a direct USB-C or DisplayPort cable."),
                      monitor, true);
    hint_->hide();
    // The hint opens only while its toggle is on show; refresh() applies the same rule when the
    // toggle comes or goes.
    connect(hintToggle_, &QToolButton::toggled, this, [this](bool open) {
        hintToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        hint_->setVisible(open && hintToggle_->isVisible());
    });
    monLayout->addWidget(hintToggle_);
    monLayout->addWidget(hint_);
    selectText_ = secondary(QStringLiteral("Select an external monitor to adjust hardware brightness and volume. Use "
                                           "your keyboard’s brightness keys for the built-in display."),
                            monitor);
    builtInNote_ = secondary(QStringLiteral("Adjusts the built-in display backlight directly."), monitor);
    monLayout->addWidget(selectText_);
    monLayout->addWidget(builtInNote_);
    layout->addWidget(monitor);
    layout->addStretch(1);

    // Registered last because refresh() touches nearly every widget made above. The direct call
    // fills the view without waiting for a first change.
    observer_ = controls_.observe([this] { refresh(); });
    refresh();
}

DisplayView::~DisplayView() { detach(); }

void DisplayView::detach() {
    // Keeps the observer from being removed twice when a dismissed view is destroyed later.
    if (!attached_) return;
    attached_ = false;
    controls_.unobserve(observer_);
    // Nothing the widgets do on their way out reaches the tool.
    for (auto* child : findChildren<QWidget*>()) child->disconnect(this);
    // The rows connect their sliders to themselves, not to this view, so the loop above does not
    // reach those connections.
    for (auto* row : {brightness_, volume_}) row->slider()->disconnect(row);
}

// Rebuilds what is shown from the controls alone and keeps no copy of their state, so it can run
// after any change, however small.
void DisplayView::refresh() {
    const auto& screens = controls_.screens();
    {
        QSignalBlocker block(picker_);
        picker_->clear();
        // Stays -1 when the selected screen is not in the list, which leaves the picker blank.
        int chosen = -1;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            picker_->addItem(QString::number(i + 1) + QStringLiteral(". ") + QString::fromStdString(screens[i].name),
                             QVariant::fromValue(screens[i].id));
            if (screens[i].id == controls_.selected()) chosen = int(i);
        }
        picker_->setCurrentIndex(chosen);
    }

    // A screen without an entry is not dimmed and shows 0%.
    auto level = controls_.dimming().find(controls_.selected());
    double dimPercent = level == controls_.dimming().end() ? 0 : level->second;
    // Only the handle is spared during a drag; the label below still shows the level the controls
    // hold.
    if (!dim_->isSliderDown()) {
        QSignalBlocker block(dim_);
        dim_->setValue(int(std::lround(dimPercent * kSliderScale)));
    }
    dimValue_->setText(percentText(dimPercent));
    reset_->setEnabled(!controls_.dimming().empty());
    sync_->setVisible(screens.size() >= 2);
    {
        QSignalBlocker block(sync_);
        sync_->setChecked(controls_.syncDimming());
    }

    const auto* screen = controls_.screen();
    const auto& values = controls_.values();
    auto builtIn = controls_.builtInBrightness();
    // With no screen selected this is false, and the widgets for external monitors hide.
    bool external = screen && screen->monitor;
    auto valueOf = [&values](MonitorFeature f) -> std::optional<MonitorValue> {
        auto it = values.find(f);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    };

    check_->setVisible(external);
    checkCaption_->setVisible(external);
    check_->setText(values.empty() ? QStringLiteral("Check monitor") : QStringLiteral("Refresh"));
    check_->setEnabled(!controls_.busy());
    // On an external monitor this row stands in for hardware brightness and gives way once the
    // monitor has reported its own, so two brightness sliders are not shown together. On other
    // screens a built-in brightness is enough.
    bool showBuiltIn = builtIn && (external ? !values.contains(MonitorFeature::brightness) : true);
    builtInRow_->setVisible(showBuiltIn);
    builtInSlider_->setAccessibleName(external ? QStringLiteral("Display brightness")
                                               : QStringLiteral("Built-in brightness"));
    if (builtIn) {
        if (!builtInDragging_) {
            QSignalBlocker block(builtInSlider_);
            builtInSlider_->setValue(int(std::lround(*builtIn * kSliderScale)));
        }
        builtInValue_->setText(percentText(*builtIn));
    }
    // None is passed for a screen that is not external, which hides both rows whatever `values`
    // holds.
    brightness_->showValue(external ? valueOf(MonitorFeature::brightness) : std::nullopt);
    volume_->showValue(external ? valueOf(MonitorFeature::volume) : std::nullopt);
    brightness_->slider()->setEnabled(!controls_.busy());
    volume_->slider()->setEnabled(!controls_.busy());
    notice_->setVisible(external);
    notice_->setText(controls_.notice().empty() ? QStringLiteral("Changes are applied directly on the external monitor.")
                                                : QString::fromStdString(controls_.notice()));
    // The hint is for an external monitor that has given no values and has no other brightness
    // control either.
    bool hint = external && values.empty() && !builtIn;
    hintToggle_->setVisible(hint);
    // The toggle keeps its checked state while hidden, so a hint the user opened comes back open.
    hint_->setVisible(hint && hintToggle_->isChecked());
    // At most one of these two notes shows: both need a screen that is not external, and a
    // built-in brightness decides between them.
    selectText_->setVisible(!external && !builtIn);
    builtInNote_->setVisible(!external && builtIn);
}

// The caller owns the panel; destroying the returned object closes the window without calling
// `dismissed`.
std::unique_ptr<DisplayPanel> makeDisplayPanel(DisplayControls& controls, std::function<void()> dismissed) {
    return std::make_unique<DisplayPanelHost>(controls, std::move(dismissed));
}

}  // namespace tools::ui
