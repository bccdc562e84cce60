/*
 * Keeps a module for each running tool and a published set derived from those modules. A change to
 * running_ is finished by publish(), which copies its keys into enabled_ and then tells the
 * listeners, so enabled_ shows what runs and not what is stored. The stored settings are read in
 * start() alone; set() writes them. bindings() is static and works only from its arguments.
 */
#include "settings/Toolbox.h"

#include <vector>

#include "base/Log.h"
#include "settings/ToolSettings.h"

namespace settings {

namespace {
constexpr std::string_view kToolPrefix = "tool.";
}

std::string_view rawValue(DesktopTool tool) {
    switch (tool) {
    case DesktopTool::clipboard: return "clipboard";
    case DesktopTool::shelf: return "shelf";
    case DesktopTool::divider: return "divider";
    case DesktopTool::displays: return "displays";
    }
    return "";
}

std::string toolIdentifier(DesktopTool tool) { return std::string(kToolPrefix) + std::string(rawValue(tool)); }

std::optional<DesktopTool> desktopToolFrom(std::string_view raw) {
    for (auto tool : kAllDesktopTools)
        if (rawValue(tool) == raw) return tool;
    return std::nullopt;
}

std::optional<DesktopTool> desktopToolForIdentifier(std::string_view id) {
    if (!id.starts_with(kToolPrefix)) return std::nullopt;
    // "tool.shelf" leaves "shelf"; a bare "tool." leaves an empty text, which matches no tool.
    return desktopToolFrom(id.substr(kToolPrefix.size()));
}

void PlaceholderModule::open() { base::log("the {} tool is not part of this build", rawValue(tool_)); }

Toolbox::Toolbox(base::Defaults& defaults, Factory make) : defaults_(defaults), make_(std::move(make)) {}

Toolbox::~Toolbox() = default;

void Toolbox::start() {
    for (auto tool : kAllDesktopTools) {
        // A setting that was never stored counts as off. Tools already running are passed over, so
        // a repeated start() keeps their modules.
        if (!inBuild(tool) || !defaults_.boolean(toolIdentifier(tool)).value_or(false) || running_.contains(tool))
            continue;
        // An empty std::function throws when called, so make_ is tested first; a null module is
        // not entered, and the tool stays out of the published set.
        if (auto module = make_ ? make_(tool) : nullptr) running_.emplace(tool, std::move(module));
    }
    publish();
}

void Toolbox::stop() {
    // The modules leave running_ before any of them is stopped, so a module() call made during a
    // stop finds nothing. The old enabled_ stands until publish().
    auto stopping = std::move(running_);
    running_.clear();
    for (auto& [tool, module] : stopping) module->stop();
    publish();
}

void Toolbox::set(DesktopTool tool, bool on) {
    // Compares with the published set, not the stored setting: a tool stored as on whose factory
    // gave nothing can be switched on again to retry.
    if (enabled_.contains(tool) == on || (on && !inBuild(tool))) return;
    defaults_.setBoolean(toolIdentifier(tool), on);
    if (!on) {
        auto it = running_.find(tool);
        if (it != running_.end()) {
            auto module = std::move(it->second);
            running_.erase(it);
            module->stop();
        }
        // A divider switched on later starts with its icons revealed.
        if (tool == DesktopTool::divider) defaults_.set(kDividerCollapsed, false);
    } else if (auto module = make_ ? make_(tool) : nullptr) {
        running_[tool] = std::move(module);
    }
    publish();
}

void Toolbox::setInBuild(DesktopTool tool, bool in, std::string reason) {
    // Only lifts the block; the tool runs again after a later start() or set().
    if (in) {
        outOfBuild_.erase(tool);
        return;
    }
    outOfBuild_[tool] = reason.empty() ? std::string("Not in this build") : std::move(reason);
    auto it = running_.find(tool);
    if (it == running_.end()) return;
    auto module = std::move(it->second);
    running_.erase(it);
    module->stop();
    publish();
}

std::string Toolbox::notInBuildReason(DesktopTool tool) const {
    auto it = outOfBuild_.find(tool);
    return it == outOfBuild_.end() ? std::string() : it->second;
}

void Toolbox::open(DesktopTool tool) {
    if (auto* m = module(tool)) m->open();
}

DesktopModule* Toolbox::module(DesktopTool tool) const {
    auto it = running_.find(tool);
    return it == running_.end() ? nullptr : it->second.get();
}

Toolbox::ObserverId Toolbox::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void Toolbox::unobserve(ObserverId id) { observers_.remove(id); }

void Toolbox::publish() {
    enabled_.clear();
    for (auto& [tool, module] : running_) enabled_.insert(tool);
    if (onChange_) onChange_();
    observers_.notify();
}

Bindings Toolbox::bindings(const ShortcutTable& shortcuts, const std::set<DesktopTool>& enabled) {
    std::vector<std::pair<std::string_view, std::string_view>> core;
    std::vector<std::pair<std::string_view, std::string_view>> tools;
    core.reserve(shortcuts.size());
    for (const auto& [id, text] : shortcuts) {
        if (auto tool = desktopToolForIdentifier(id)) {
            if (enabled.contains(*tool)) tools.emplace_back(id, text);
        } else {
            // An identifier with the prefix but no known tool, such as "tool.other", also lands
            // here and is treated as core.
            core.emplace_back(id, text);
        }
    }
    auto result = bindingsOfEntries(core);
    if (tools.empty()) return result;

    // Filled from the core texts and not from the keys of result, because a shortcut that two core
    // entries contest may be absent from result and must still be denied to a tool.
    std::unordered_set<Shortcut, ShortcutHash> taken;
    for (const auto& [id, text] : core)
        if (auto s = Shortcut::parse(text)) taken.insert(*s);
    std::vector<std::pair<std::string_view, std::string_view>> free;
    for (const auto& entry : tools) {
        auto s = Shortcut::parse(entry.second);
        if (s && !taken.contains(*s)) free.push_back(entry);
    }
    for (auto& [s, id] : bindingsOfEntries(free)) result.try_emplace(s, std::move(id));
    return result;
}

}  // namespace settings
