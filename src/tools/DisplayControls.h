#pragma once
// The display tool: the screens, the one chosen, and three controls for it: darkening any
// screen (its colour ramp), the built-in panel's backlight, and an external monitor's
// brightness and speaker volume over DDC/CI, written through a debounced loop and read back
// once a drag has settled. Main thread only; views observe it and call its operations.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Scheduler.h"
#include "platform/Backlight.h"
#include "platform/DisplayOutputs.h"
#include "platform/ScreenDimmer.h"
#include "settings/Toolbox.h"
#include "tools/MonitorDdc.h"

namespace tools {

// The deepest darkening the tool offers, in percent.
inline constexpr double kDeepestDim = 70;
// Pause between two writes of one feature during a drag, on top of the engine's own.
inline constexpr base::Duration kWriteGap = std::chrono::milliseconds(60);
// When the value a drag left is read back from the monitor: this long after the last change of
// the slider, and never before the write of that value has had its own pause on the bus. Timed
// from the change rather than from the end of the last write, the read does not wait out the
// spacing between writes a second time, so a drag is verified within 0.4 s of its release.
inline constexpr base::Duration kReadbackDelay = std::chrono::milliseconds(350);

struct DisplayScreen {
    std::uint32_t id = 0;
    std::string uuid;  // survives a disconnection: the connector's name
    std::string name;
    base::Rect frame;
    std::optional<MonitorId> monitor;  // none for the built-in panel
    bool builtIn = false;
    friend bool operator==(const DisplayScreen&, const DisplayScreen&) = default;
};

// The panel window of the tool (the Qt view); `dismissed` is called when the user closes it.
class DisplayPanel {
public:
    virtual ~DisplayPanel() = default;
    virtual void raise() = 0;
};

struct DisplayControlsNeeds {
    base::Scheduler& scheduler;
    platform::ScreenDimmer& dimmer;
    MonitorDdc& ddc;
    platform::Backlight* backlight = nullptr;        // absent: no built-in brightness
    platform::DisplayOutputs* outputs = nullptr;     // absent: screens reload only on open
    // Makes the panel; it calls the given callback once when the user closes it. Absent: no panel.
    std::function<std::unique_ptr<DisplayPanel>(class DisplayControls&, std::function<void()> dismissed)> makePanel;
};

class DisplayControls final : public settings::DesktopModule {
public:
    explicit DisplayControls(DisplayControlsNeeds needs);
    ~DisplayControls() override;

    void open() override;
    // Puts every ramp back and ends every job for good.
    void stop() override;

    // Published state; observers hear of every change.
    const std::vector<DisplayScreen>& screens() const { return screens_; }
    std::uint32_t selected() const { return selected_; }
    const DisplayScreen* screen() const;
    const std::map<std::uint32_t, double>& dimming() const { return dimming_; }
    bool syncDimming() const { return syncDimming_; }
    const MonitorValues& values() const { return values_; }
    std::optional<double> builtInBrightness() const { return builtInBrightness_; }
    bool busy() const { return busy_; }
    const std::string& notice() const { return notice_; }
    bool panelOpen() const { return panel_ != nullptr; }

    using ObserverId = std::uint64_t;
    ObserverId observe(std::function<void()> changed);
    void unobserve(ObserverId id);

    void select(std::uint32_t id);
    // Darkens the chosen screen (every screen with sync on) by `percent`, at most 70; 0.01 or
    // less puts it back. Loads the screens first when none are known. True when a screen took it.
    bool dim(double percent);
    void reset();
    void toggleSyncDimming();
    void check();
    // From a slider: shown at once, written debounced. A percentage that is not a finite number
    // from 0 to 100 is refused.
    void adjust(MonitorFeature feature, double percent);
    void setBuiltInBrightness(double percent);
    void reload();

private:
    struct Capture {
        std::uint32_t display;
        MonitorId monitor;
        std::vector<MonitorId> among;
        std::uint64_t epoch;
    };
    void changed();
    std::vector<MonitorId> monitorsOfScreens() const;
    void reconcile(std::vector<DisplayScreen> list);
    void autoProbeIfNeeded();
    void refreshBuiltInBrightness();
    void cancelTasks();
    bool current(const Capture& c) const;
    void writeNext(MonitorFeature feature, Capture capture);
    void endWriteLoop(MonitorFeature feature, const Capture& capture, bool hadOutcome);
    void scheduleReadback(MonitorFeature feature, Capture capture);
    std::string failureNotice(std::string_view otherwise) const;

    DisplayControlsNeeds needs_;
    std::vector<DisplayScreen> screens_;
    std::uint32_t selected_ = 0;
    std::map<std::uint32_t, double> dimming_;
    std::map<std::string, double> dimmingByUuid_;
    bool syncDimming_ = false;
    MonitorValues values_;
    std::optional<double> builtInBrightness_;
    bool busy_ = false;
    std::string notice_;
    bool stopped_ = false;

    std::unique_ptr<DisplayPanel> panel_;
    platform::ChangeWatch::Token outputsWatch_ = 0;
    // Bumped by every cancellation: a job's result that arrives under another epoch is dropped.
    std::uint64_t epoch_ = 0;
    MonitorDdc::Cancel probe_;
    std::map<MonitorFeature, double> pendingTargets_;
    std::map<MonitorFeature, base::Instant> lastChanges_;  // the slider's last move, per feature
    std::map<MonitorFeature, MonitorDdc::Cancel> writes_;  // a write loop runs for these
    std::map<MonitorFeature, std::unique_ptr<base::ScheduledTask>> gaps_;
    std::map<MonitorFeature, std::unique_ptr<base::ScheduledTask>> readbacks_;
    std::map<MonitorFeature, MonitorDdc::Cancel> reads_;
    ObserverId nextObserver_ = 1;
    std::map<ObserverId, std::function<void()>> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The screens a dimmer lists, as the tool knows them.
std::vector<DisplayScreen> displayScreens(const std::vector<platform::DimmableScreen>& list);

}  // namespace tools
