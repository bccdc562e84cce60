/*
 * Registers the two dimming actions, owns the DDC queue and engine, and hands both to the module
 * that the tool registry creates through makeControls. An action runs its lambda, looks the live
 * module up in the toolbox and calls it, so no pointer to the module is kept here. The engine is
 * built only when I2C ports are given, and canRun asks for it and a dimmer before a module is
 * made. Teardown goes in the opposite direction: actions, module, ramps, engine, queue.
 */
#include "tools/DisplayRuntime.h"

#include <charconv>
#include <cmath>
#include <thread>

#include "base/Log.h"

namespace tools {

namespace {

// The whole text must be a number: "40" gives 40, while "40%" leaves a character over and is
// refused. The parser also accepts "inf" and "nan", hence the finite check.
std::optional<double> percentArgument(const settings::ActionArgs& args) {
    auto it = args.find("percent");
    if (it == args.end()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
    if (ec != std::errc{} || end != it->second.data() + it->second.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

DisplayRuntime::DisplayRuntime(DisplayNeeds needs, settings::SettingsRuntime& settings)
    : needs_(std::move(needs)), settings_(settings), queue_(kDdcQueueName, needs_.queueMode) {
    // Filled in before the engine is built, because the engine is given this function.
    if (!needs_.wait) needs_.wait = [](base::Duration d) { std::this_thread::sleep_for(d); };
    if (needs_.ports) ddc_ = std::make_unique<MonitorDdc>(*needs_.ports, queue_, needs_.scheduler, needs_.wait);
    if (needs_.dimmer) needs_.dimmer->restoreLeftover();
    settings_.catalogue.add({.id = std::string(kDimAction),
                             .title = "Dim screen",
                             // A key gives no percentage: links and the palette run it.
                             .takesKey = [] { return false; },
                             .run =
                                 [this](const settings::ActionArgs& args) {
                                     auto percent = percentArgument(args);
                                     if (!percent)
                                         base::log("dimming needs a percentage");
                                     else if (!dimFromElsewhere(*percent))
                                         base::log("no screen could be dimmed");
                                     else if (settings_.showNotice)
                                         settings_.showNotice("Dimmed screen by " +
                                                              std::to_string(std::lround(*percent)) + "%");
                                 }},
                            this);
    settings_.catalogue.add({.id = std::string(kUndimAction), .title = "Reset screen dimming",
                             .run = [this](const settings::ActionArgs&) { undim(); }},
                            this);
}

DisplayRuntime::~DisplayRuntime() {
    // Both actions capture this, so they leave the catalogue before anything they use is torn
    // down.
    settings_.catalogue.removeOwnedBy(this);
    // The module lives in the registry, which outlives this: it must let go of the engine now.
    if (auto* c = controls()) c->stop();
    if (needs_.dimmer) needs_.dimmer->restoreAll();
    ddc_.reset();
    queue_.drain();
}

std::unique_ptr<DisplayControls> DisplayRuntime::makeControls() {
    // The dimmer and the engine are dereferenced below, so this test has to come first.
    if (!canRun()) return nullptr;
    return std::make_unique<DisplayControls>(DisplayControlsNeeds{.scheduler = needs_.scheduler,
                                                                  .dimmer = *needs_.dimmer,
                                                                  .ddc = *ddc_,
                                                                  .backlight = needs_.backlight,
                                                                  .outputs = needs_.outputs,
                                                                  .makePanel = makePanel_});
}

DisplayControls* DisplayRuntime::controls() const {
    return settings_.toolbox.moduleAs<DisplayControls>(settings::DesktopTool::displays);
}

bool DisplayRuntime::dimFromElsewhere(double percent) {
    // Refused before the tool is switched on, so a bad number leaves the setting alone.
    if (!std::isfinite(percent)) return false;
    if (!settings_.toolbox.isEnabled(settings::DesktopTool::displays))
        settings_.toolbox.set(settings::DesktopTool::displays, true);
    // Looked up after the switch, since enabling may have just created the module; it can still be
    // null when the tool cannot run.
    auto* c = controls();
    return c && c->dim(percent);
}

void DisplayRuntime::undim() {
    if (auto* c = controls()) c->reset();
}

}  // namespace tools
