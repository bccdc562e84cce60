#pragma once
// The optional desktop tools (clipboard history, file shelf, tray divider, display
// controls): one Boolean setting each, a running module for every tool that is on, the
// published set of running tools, and the tools' share of the global shortcut bindings.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/Defaults.h"
#include "base/Observers.h"
#include "settings/Shortcut.h"

namespace settings {

enum class DesktopTool { clipboard, shelf, divider, displays };

inline constexpr std::array<DesktopTool, 4> kAllDesktopTools{DesktopTool::clipboard, DesktopTool::shelf,
                                                             DesktopTool::divider, DesktopTool::displays};

// "clipboard", "shelf", "divider", "displays".
std::string_view rawValue(DesktopTool tool);
// "tool." and the raw value: the tool's setting key, shortcut action identifier and list identity.
std::string toolIdentifier(DesktopTool tool);
// Exactly one of the four raw values (case-sensitive); none for any other text.
std::optional<DesktopTool> desktopToolFrom(std::string_view raw);
// The tool an action identifier names ("tool.shelf"), or none.
std::optional<DesktopTool> desktopToolForIdentifier(std::string_view id);

// A running tool. A stopped module is never reused.
class DesktopModule {
public:
    virtual ~DesktopModule() = default;
    // Brings the tool to the user (shows its panel, or toggles the divider).
    virtual void open() = 0;
    // Tears the tool down for good.
    virtual void stop() = 0;
    // Whether the tool keeps things out of sight now (the divider's hidden icons); menus name
    // its row after it. Tools without such a state never do.
    virtual bool collapsed() const { return false; }
};

// Stands in for a tool whose module is not part of this build: it runs, opens nothing.
class PlaceholderModule final : public DesktopModule {
public:
    explicit PlaceholderModule(DesktopTool tool) : tool_(tool) {}
    void open() override;
    void stop() override {}
    DesktopTool tool() const { return tool_; }

private:
    DesktopTool tool_;
};

class Toolbox {
public:
    // Builds the module of a tool; may return nothing, and then the tool does not run.
    using Factory = std::function<std::unique_ptr<DesktopModule>(DesktopTool)>;
    using ObserverId = std::uint64_t;

    Toolbox(base::Defaults& defaults, Factory make);
    ~Toolbox();
    Toolbox(const Toolbox&) = delete;
    Toolbox& operator=(const Toolbox&) = delete;

    // Replaces the module factory (tools built later use it); running modules stay.
    void setFactory(Factory make) { make_ = std::move(make); }
    // The factory now in place, for one that handles some tools and hands on the others.
    const Factory& factory() const { return make_; }

    // Builds every tool whose setting is on and that does not run yet; publishes; calls onChange.
    void start();
    // Stops and drops every module; publishes the empty set; calls onChange. Writes no setting.
    void stop();
    // Switches one tool on or off, persistently.
    void set(DesktopTool tool, bool on);
    // Opens a running tool; a tool that is off stays off.
    void open(DesktopTool tool);

    // Whether the tool's own module is part of this build (every tool is until told otherwise).
    // One that is not never runs and is never stored as on; a stored true reads as off. The
    // reason is what surfaces that show such a tool, off and disabled, say about it.
    void setInBuild(DesktopTool tool, bool in, std::string reason = {});
    bool inBuild(DesktopTool tool) const { return !outOfBuild_.contains(tool); }
    // Empty for a tool in the build.
    std::string notInBuildReason(DesktopTool tool) const;

    const std::set<DesktopTool>& enabled() const { return enabled_; }
    bool isEnabled(DesktopTool tool) const { return enabled_.contains(tool); }
    // The running module of a tool, or nothing. Callers that know the concrete class cast it.
    DesktopModule* module(DesktopTool tool) const;
    template <typename Module>
    Module* moduleAs(DesktopTool tool) const { return dynamic_cast<Module*>(module(tool)); }

    // Called after every start, stop and effective change (the delegate refreshes the bindings).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    // Views follow the published set through these; they run after onChange.
    ObserverId observe(std::function<void()> observer);
    void unobserve(ObserverId id);

    // The global bindings with the enabled tools' shortcuts merged in. A tool's shortcut never
    // displaces another one: it is dropped when any core entry's text parses to it (even a
    // clash that binds nothing), and tools that share one all lose it.
    static Bindings bindings(const ShortcutTable& shortcuts, const std::set<DesktopTool>& enabled);

private:
    void publish();

    base::Defaults& defaults_;
    Factory make_;
    std::map<DesktopTool, std::unique_ptr<DesktopModule>> running_;
    std::set<DesktopTool> enabled_;
    std::map<DesktopTool, std::string> outOfBuild_;
    std::function<void()> onChange_;
    base::Observers<> observers_;
};

}  // namespace settings
