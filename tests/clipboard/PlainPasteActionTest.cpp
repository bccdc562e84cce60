// Paste as plain text as the program runs it: what is in front, secure input and trust decide
// between a paste, a hint and a refusal; the running history takes the stripped text as the
// program's own copy.
#include <gtest/gtest.h>

#include "HistoryFixture.h"
#include "clipboard/PlainPasteAction.h"

using namespace clipboard;
using clipboard_test::HistoryRig;
using platform::sim::itemOf;

TEST(PlainPasteAction, PastesRefusesOrHintsByWhatIsInFront) {
    struct Case {
        const char* name;
        platform::Pid front;
        bool secure = false;
        bool trusted = true;
        std::optional<std::string> notice;  // nothing: pasted into the editor
        bool stripped = true;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"editor in front", HistoryRig::kEditor},
             {"password field", HistoryRig::kEditor, true, true, std::string(kPlainPastePaused), false},
             {"excluded app in front", HistoryRig::kVault, false, true, std::string(kPlainPasteExcluded), false},
             {"not trusted", HistoryRig::kEditor, false, false, std::string(kPlainPastePressKeys)},
             {"the program in front", 0, false, true, std::string(kPlainPastePressKeys)},
         }) {
        SCOPED_TRACE(c.name);
        HistoryRig rig;
        auto history = rig.start({.startWatcher = true, .seedCurrent = false});
        rig.pasteboard.copy({itemOf({{"text/plain;charset=utf-8", ""}, {"text/html", "<b>Bold</b> words"}})});
        rig.tick();
        rig.desk.world().front = c.front ? c.front : rig.desk.world().selfPid;
        rig.desk.sim.keyboardTap.secureInput = c.secure;
        rig.desk.world().trusted = c.trusted;
        std::vector<std::string> notices;
        PlainPasteAction action({.pasteboard = rig.pasteboard,
                                 .defaults = rig.desk.defaults,
                                 .apps = &rig.desk.sim.apps,
                                 .trust = &rig.desk.sim.trust,
                                 .keyboard = &rig.desk.sim.keyboardTap,
                                 .history = [&] { return history.get(); },
                                 .paster = [&] { return rig.runtime.paster(); },
                                 .notice = [&](const std::string& t) { notices.push_back(t); },
                                 .htmlToText = [](std::string_view) { return std::optional<std::string>("Bold words"); }});
        auto writesBefore = rig.pasteboard.writes();
        action.pasteCurrent();
        rig.tick();
        EXPECT_EQ(notices, c.notice ? std::vector<std::string>{*c.notice} : std::vector<std::string>{});
        EXPECT_EQ(rig.pasteboard.writes() - writesBefore, c.stripped ? 1 : 0);
        auto texts = HistoryRig::texts(*history);
        if (c.stripped) {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front(), "Bold words");
            // Adopted: the watcher does not record the write again under the app in front.
            EXPECT_EQ(history->lastObservedChangeCount(), rig.pasteboard.changeCount());
        }
        bool pasted = !c.notice;
        EXPECT_EQ(rig.paste.keystrokes.size() + rig.paste.pressed.size(), pasted ? 1u : 0u);
    }
}
