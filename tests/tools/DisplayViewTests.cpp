// The display panel shows the tool's state and calls it back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "Edid.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimBacklight.h"
#include "platform/sim/SimI2cPorts.h"
#include "platform/sim/SimScreenDimmer.h"
#include "support/QtTestApp.h"
#include "tools/ui/DisplayView.h"

namespace tools {
namespace {

// Members are declared in dependency order: the tool refers to those above it, and the view,
// declared last, is destroyed before the tool it shows. The bus waits do nothing, so only the test
// moves the clock.
struct Panel {
    base::ManualScheduler scheduler;
    platform::sim::SimI2cPorts ports;
    platform::sim::SimScreenDimmer dimmer;
    platform::sim::SimBacklight backlight;
    base::SerialQueue queue{kDdcQueueName, base::SerialQueue::Mode::Inline};
    MonitorDdc ddc{ports, queue, scheduler, [](base::Duration) {}};
    DisplayControls controls{{scheduler, dimmer, ddc, &backlight}};
    std::unique_ptr<ui::DisplayView> view;

    Panel() {
        // Qt needs its application object before the first widget is built.
        testing_support::qtApp();
        platform::sim::SimMonitor m;
        m.edid = test::edid();
        m.connector = "DP-1";
        // A maximum of 75 tells a scaled slider from one showing the raw value, and with no 0x62
        // entry the volume row has to stay hidden.
        m.features = {{0x10, {37, 75}}};
        ports.attach(4, m);
        dimmer.list = {{1, "eDP-1", "Built-in", {}, true, {0, 0, 1920, 1080}},
                       {2, "DP-1", "Monitor", m.edid, false, {1920, 0, 1920, 1080}}};
        controls.reload();
        view = std::make_unique<ui::DisplayView>(controls);
    }
    template <class W>
    W* named(const QString& accessible) {
        for (auto* w : view->findChildren<W*>())
            if (w->accessibleName() == accessible || w->property("text").toString() == accessible) return w;
        return nullptr;
    }
    // The panel is never shown, so isVisible() would be false for every widget. isHidden() reads
    // only the widget's own flag, not its ancestors', which is why rows are checked through a
    // slider's parentWidget().
    bool visible(QWidget* w) { return w && !w->isHidden(); }
};

// The steps share one panel, and each starts from the state the last one left.
TEST(DisplayView, ShowsTheToolAndCallsItBack) {
    Panel p;
    auto* picker = p.view->findChild<QComboBox*>();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "1. Built-in");
    EXPECT_EQ(picker->currentText(), "2. Monitor");
    EXPECT_TRUE(p.visible(p.named<QCheckBox>("Sync dimming across all displays")));
    auto* reset = p.named<QPushButton>("Reset all");
    EXPECT_FALSE(reset->isEnabled());

    // The dimming slider darkens the chosen screen and shows the rounded value.
    p.named<QSlider>("Dimming")->setValue(3550);
    // Slider steps are hundredths of a percent: 3550 is 35.5, which the label rounds to 36%.
    EXPECT_EQ(p.dimmer.dimmed.at(2), 35.5);
    EXPECT_TRUE(reset->isEnabled());
    bool shows36 = false;
    for (auto* l : p.view->findChildren<QLabel*>()) shows36 = shows36 || l->text() == "36%";
    EXPECT_TRUE(shows36);

    // Not probed yet: "Check monitor" and the hint; after the probe "Refresh" and the slider.
    auto* check = p.named<QPushButton>("Check monitor");
    ASSERT_TRUE(check);
    EXPECT_TRUE(p.visible(p.named<QWidget>("Monitor not responding?")));
    check->click();
    // The probe's answer waits on the scheduler, so the busy state lasts until runPending().
    EXPECT_FALSE(check->isEnabled());  // busy
    p.scheduler.runPending();
    EXPECT_EQ(check->text(), "Refresh");
    EXPECT_FALSE(p.visible(p.named<QWidget>("Monitor not responding?")));
    auto* brightness = p.named<QSlider>("Brightness");
    ASSERT_TRUE(p.visible(brightness->parentWidget()));
    // 37 / 75 = 0.4933, or 4933 of the slider's 10000 steps.
    EXPECT_EQ(brightness->value(), 4933);  // 37 of 75
    EXPECT_FALSE(p.visible(p.named<QSlider>("Speaker volume")->parentWidget()));

    // A drag writes its moves through the tool, and the release writes nothing more.
    auto sets = [&] {
        std::size_t n = 0;
        // The read-back's request is also a write on the bus; the second byte keeps it out of the
        // count.
        for (auto& t : p.ports.transfers())
            if (t.write && t.bytes.size() > 1 && t.bytes[1] == 0x84) ++n;  // Set VCP Feature
        return n;
    };
    brightness->setSliderDown(true);
    brightness->setValue(6000);
    p.scheduler.runPending();
    EXPECT_EQ(sets(), 1u);
    brightness->setSliderDown(false);
    // One second is enough for a delayed write and the read-back to happen.
    p.scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(sets(), 1u) << "the release wrote the dragged value again";
    // 60% of 75 is exactly 45, so the value read back gives the same slider position.
    EXPECT_EQ(brightness->value(), 6000);

    // The built-in panel: its backlight row, no monitor controls.
    p.backlight.level = 60;
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the test
    // emits it by hand.
    emit picker->activated(0);
    EXPECT_TRUE(p.visible(p.named<QSlider>("Built-in brightness")->parentWidget()));
    EXPECT_FALSE(p.visible(check));
    p.named<QSlider>("Built-in brightness")->setValue(2500);
    EXPECT_EQ(p.backlight.level, 25);
}

}  // namespace
}  // namespace tools
