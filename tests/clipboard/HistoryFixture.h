/*
 * Builds a clipboard history whose desktop, pasteboard, paste target and panel are all simulated,
 * so a test changes the state of the rig and then runs the scheduler to let the history react.
 * HistoryRig owns these parts and lends them to its runtime; start() makes a history from that
 * runtime and runs the work already pending. The panel factory yields FakePanel, which records
 * calls instead of drawing.
 */
#pragma once
// A clipboard history on the simulated desktop: pasteboard, applications, manual clock,
// inline queues and files in a private folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Paths.h"
#include "clipboard/ClipboardRuntime.h"
#include "platform/sim/SimApplicationPaste.h"
#include "platform/sim/SimPasteboard.h"
#include "support/TestDesktop.h"

namespace clipboard_test {

// Stands in for the panel window.
class FakePanel final : public clipboard::PanelHost {
public:
    explicit FakePanel(clipboard::ClipboardHistory& h) : history(h) {}
    bool isOpen() const override { return open; }
    void show() override {
        open = true;
        ++shows;
    }
    void reposition() override { ++repositions; }
    // The flag is cleared before the history is told, so a callback that asks isOpen() already
    // sees a closed panel.
    void close() override {
        open = false;
        history.panelDismissed();
    }
    clipboard::ClipboardHistory& history;
    bool open = false;
    int shows = 0, repositions = 0;
};

struct HistoryRig {
    static constexpr platform::Pid kEditor = 101, kVault = 102, kTerminal = 103;

    // Declaration order matters: paste and runtime are built from members above them, and
    // destruction runs in reverse, so runtime goes before the parts it points to.
    testing_support::TestDesktop desk;
    platform::sim::SimPasteboard pasteboard;
    platform::sim::SimImageTranscoder transcoder;
    platform::sim::SimApplicationPaste paste{desk.world()};
    std::filesystem::path folder = base::makePrivateTempDirectory("cliphistory");
    std::vector<base::Duration> sleeps;
    clipboard::ClipboardRuntime runtime{clipboard::ClipboardNeeds{
        .scheduler = desk.scheduler,
        .defaults = desk.defaults,
        .pasteboard = &pasteboard,
        .apps = &desk.sim.apps,
        .trust = &desk.sim.trust,
        .workspace = &desk.sim.workspaceEvents,
        .transcoder = &transcoder,
        .paste = &paste,
        .pinsPath = folder / "clipboard-pins.json",
        .historyPath = folder / "clipboard-history.json",
        .queueMode = base::SerialQueue::Mode::Inline,
        .sleep = [this](base::Duration d) { sleeps.push_back(d); },
        .makePanel = [](clipboard::ClipboardHistory& h) { return std::make_unique<FakePanel>(h); },
    }};

    HistoryRig() {
        desk.world().addApp(kEditor, "org.gnome.TextEditor", "Text Editor");
        desk.world().addApp(kVault, "org.keepassxc.KeePassXC", "KeePassXC");
        desk.world().addApp(kTerminal, "org.example.Term", "Term");
        desk.world().addApp(desk.world().selfPid, base::kBundleIdentifier, "Brisklet");
        desk.world().front = kEditor;
    }
    // The body runs before any member is destroyed. A history from start() works with these parts,
    // so it must be gone by then.
    ~HistoryRig() { std::filesystem::remove_all(folder); }

    std::unique_ptr<clipboard::ClipboardHistory> start(clipboard::ClipboardHistory::Options o = {}) {
        auto h = runtime.makeHistory(o);
        desk.scheduler.runPending();
        return h;
    }
    // The unchecked cast holds because makePanel builds nothing but FakePanel. The history must
    // already have a panel host.
    FakePanel& panel(clipboard::ClipboardHistory& h) { return static_cast<FakePanel&>(*h.panelHost()); }
    // Lets the history hear of the copies made so far, without moving the clock.
    void tick() { desk.scheduler.runPending(); }
    static std::vector<std::string> texts(const clipboard::ClipboardHistory& h) {
        std::vector<std::string> out;
        for (const auto& e : h.store().items) out.push_back(e.clip.title());
        return out;
    }
};

}  // namespace clipboard_test
