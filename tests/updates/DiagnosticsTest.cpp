// The diagnostics text: its thirteen lines, and nothing private in it.
#include <gtest/gtest.h>

#include "updates/Diagnostics.h"

namespace {
// Pins the report to one exact text, then to single lines under changed facts. Both tests start
// from sampleFacts, which leaves the switcher, snapping, quit-guard mode, dictation and Keep Awake
// members unset, so the full text checks their defaults too. The second test changes one member of
// a new copy per case, so changes never add up.
updates::DiagnosticsFacts sampleFacts() {
    updates::DiagnosticsFacts f;
    f.version = "1.4.0";
    f.build = 42;
    f.system = "Debian GNU/Linux 12 (bookworm) 6.1.0-27-amd64";
    f.machine = "x86_64";
    f.accessibilityAllowed = true;
    f.microphoneAllowed = false;
    f.thumbnails = false;
    f.quitGuardOn = true;
    f.modelTitle = "Not installed";
    // The report imposes its own order: these come out as clipboard, shelf, divider, displays.
    f.enabledTools = {"displays", "clipboard", "divider", "shelf"};
    f.boundShortcuts = 7;
    // 50 << 20 is 52,428,800 bytes and prints as 50.0 MB, so an MB here is 1,048,576 bytes.
    f.footprintBytes = 50ull << 20;
    return f;
}
}  // namespace

TEST(Diagnostics, ReportHasThirteenFixedLines) {
    EXPECT_EQ(updates::diagnosticsReport(sampleFacts()),
              "Brisklet Diagnostics (redacted)\n"
              "App: 1.4.0 (build 42)\n"
              "Linux: Debian GNU/Linux 12 (bookworm) 6.1.0-27-amd64 (x86_64)\n"
              "Accessibility: allowed\n"
              "Microphone: not_granted\n"
              "Switcher: list\n"
              "Snapping shortcuts: on\n"
              "Block Super+Q: on (hold)\n"
              "Dictation: on (model: Not installed)\n"
              "Keep Awake: off\n"
              "Enabled tools: clipboard, shelf, divider, displays\n"
              "Bound shortcuts: 7\n"
              "Memory footprint: 50.0 MB");
}

TEST(Diagnostics, EachValueFollowsItsOwnersSetting) {
    struct Case {
        std::function<void(updates::DiagnosticsFacts&)> change;
        std::string line;
    };
    // The mode is matched with its case: "Block" is not "block" and falls back to hold.
    const Case cases[] = {
        {[](auto& f) { f.switcherOn = false; }, "Switcher: system"},
        {[](auto& f) { f.thumbnails = true; }, "Switcher: thumbnails"},
        {[](auto& f) { f.quitGuardMode = "block"; }, "Block Super+Q: on (block)"},
        {[](auto& f) { f.quitGuardMode = "Block"; }, "Block Super+Q: on (hold)"},
        {[](auto& f) { f.quitGuardOn = false; }, "Block Super+Q: off"},
        {[](auto& f) { f.enabledTools.clear(); }, "Enabled tools: none"},
        {[](auto& f) { f.footprintBytes.reset(); }, "Memory footprint: unknown"},
        {[](auto& f) { f.keepAwakeActive = true; }, "Keep Awake: active"},
        {[](auto& f) { f.machine = "aarch64"; }, "(aarch64)"},
    };
    for (const auto& c : cases) {
        auto f = sampleFacts();
        c.change(f);
        auto report = updates::diagnosticsReport(f);
        EXPECT_NE(report.find(c.line), std::string::npos) << c.line << "\n" << report;
        // Twelve newlines and none at the end make thirteen lines, so an off, empty or unknown
        // value still keeps its line.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 12);
        EXPECT_NE(report.back(), '\n');
    }
}
