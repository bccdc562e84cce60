#pragma once
// The display tool as the program runs it: the DDC queue and engine, the module the tool
// registry makes when the tool is on, and the actions that dim from elsewhere (the palette's
// "dim 40"). At start it puts back the colour ramps a killed run left darkened.
#include <functional>
#include <memory>
#include <optional>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/Backlight.h"
#include "platform/DisplayOutputs.h"
#include "platform/I2cPorts.h"
#include "platform/ScreenDimmer.h"
#include "settings/SettingsRuntime.h"
#include "tools/DisplayControls.h"
#include "tools/MonitorDdc.h"

namespace tools {

// Identifiers of the display tool's own actions.
inline constexpr std::string_view kDimAction = "displays.dim";      // link argument "percent"
inline constexpr std::string_view kUndimAction = "displays.reset";

struct DisplayNeeds {
    base::Scheduler& scheduler;
    // Without a dimmer or I2C ports the tool cannot run (the registry keeps its placeholder).
    platform::ScreenDimmer* dimmer = nullptr;
    platform::I2cPorts* ports = nullptr;
    platform::Backlight* backlight = nullptr;
    platform::DisplayOutputs* outputs = nullptr;
    // Tests run the DDC queue inline and move a manual clock instead of sleeping.
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
    DdcWait wait;  // empty: the queue sleeps
};

class DisplayRuntime {
public:
    DisplayRuntime(DisplayNeeds needs, settings::SettingsRuntime& settings);
    ~DisplayRuntime();
    DisplayRuntime(const DisplayRuntime&) = delete;
    DisplayRuntime& operator=(const DisplayRuntime&) = delete;

    bool canRun() const { return needs_.dimmer && ddc_; }
    // The module of "tool.displays", for the tool registry's factory.
    std::unique_ptr<DisplayControls> makeControls();
    // The running module, if the registry holds one.
    DisplayControls* controls() const;
    // Switches the tool on when it is off and darkens the chosen screen; true only when a
    // screen was darkened (or put back, for 0), so a caller reports only what happened.
    bool dimFromElsewhere(double percent);
    void undim();

    // Sets how the panel is made (the program's Qt views).
    void setPanelFactory(decltype(DisplayControlsNeeds::makePanel) make) { makePanel_ = std::move(make); }

    MonitorDdc* ddc() { return ddc_.get(); }
    base::SerialQueue& ddcQueue() { return queue_; }

private:
    DisplayNeeds needs_;
    settings::SettingsRuntime& settings_;
    base::SerialQueue queue_;
    std::unique_ptr<MonitorDdc> ddc_;
    decltype(DisplayControlsNeeds::makePanel) makePanel_;
};

}  // namespace tools
