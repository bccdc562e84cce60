/*
 * Drives a rules engine over a simulated desktop, so a test decides what the system reports and
 * when time passes. Rules are edited on a copy of the current options that goes back through
 * setOptions, the path on which the engine takes up a change. Application starts and exits alter
 * the simulated world first and announce the event second. Each member below is built from those
 * above it.
 */
#pragma once
// The rules engine of a Keep Awake engine on the simulated desktop, with every rule source
// simulated.
#include <gtest/gtest.h>

#include "app/DesktopNeeds.h"
#include "awake/AwakeRuntime.h"
#include "settings/SettingsRuntime.h"
#include "awake/AwakeRules.h"
#include "platform/sim/SimRuleSources.h"
#include "support/TestDesktop.h"

namespace awake_tests {

using awake::AwakeRule;
using Kind = awake::AwakeRule::Kind;

class RulesTest : public ::testing::Test {
protected:

    awake::KeepAwake& engine() { return awake.keepAwake; }
    void advance(double seconds) { desk.advance(base::fromSeconds(seconds)); }

    // Replaces the rules with these, all switched on.
    void setRules(std::vector<std::pair<Kind, std::string>> list, bool all = false) {
        auto o = rules.awakeOptions();
        o.rules.clear();
        for (auto& [kind, value] : list) {
            auto r = AwakeRule::fresh();
            r.kind = kind;
            r.value = value;
            r.enabled = true;
            o.rules.push_back(r);
        }
        o.all = all;
        rules.setOptions(o);
    }
    // An index past the list throws from at() and fails the test, so no other rule is touched.
    void setRuleEnabled(std::size_t index, bool on) {
        auto o = rules.awakeOptions();
        o.rules.at(index).enabled = on;
        rules.setOptions(o);
    }
    void launch(platform::Pid pid, std::string bundleId, std::string name) {
        desk.world().apps.push_back({pid, std::move(bundleId), std::move(name)});
        desk.sim.workspaceEvents.announce({platform::WorkspaceEventKind::AppLaunched, pid, 0});
    }
    // The app leaves the list, and the front if it was there, before the event goes out, so a
    // handler that looks it up finds it gone.
    void quit(platform::Pid pid) {
        std::erase_if(desk.world().apps, [&](auto& a) { return a.pid == pid; });
        if (desk.world().front == pid) desk.world().front.reset();
        desk.sim.workspaceEvents.announce({platform::WorkspaceEventKind::AppTerminated, pid, 0});
    }
    // The source tells a session started by the rules from a manual one or a watch.
    bool autoSession() { return engine().active() && engine().source() == awake::kRuleSource; }

    testing_support::TestDesktop desk;
    platform::sim::SimRuleSources& sources = desk.sim.rules;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    awake::AwakeRuntime awake{app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop), settings};
    // The simulated desktop carries every rule source, so the engine's own rules read them.
    awake::AwakeRules& rules = awake.rules;
};

}  // namespace awake_tests
