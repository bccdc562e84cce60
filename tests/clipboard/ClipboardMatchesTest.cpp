// Clipboard items in the Quick Actions palette: how a found item reads as an entry, and the
// registered source and action on a history the tool registry runs.
#include "HistoryFixture.h"

#include "clipboard/ClipboardMatches.h"
#include "settings/SettingsRuntime.h"

using namespace clipboard;
using namespace clipboard_test;
using platform::sim::itemOf;

TEST(ClipboardMatches, EachFoundItemReadsAsAPaletteEntry) {
    HistoryRig rig;
    auto h = rig.start();
    rig.desk.world().front = HistoryRig::kTerminal;
    rig.pasteboard.copy({itemOf({{"text/uri-list", "file:///home/ada/report.pdf"}})});
    rig.tick();
    rig.desk.advance(std::chrono::hours(3));
    rig.desk.world().front = HistoryRig::kEditor;
    rig.pasteboard.copyText("Quarterly report\nsecond line");
    rig.tick();
    rig.desk.advance(std::chrono::seconds(90));
    rig.pasteboard.copyText("unrelated");
    rig.tick();

    struct Want {
        const char *title, *subtitle, *symbol;
    };
    const Want wants[] = {
        {"Quarterly report second line", "Copied 1m ago in Text Editor", "text.alignleft"},
        {"report.pdf", "Copied 3h ago in Term", "doc.on.doc"},
    };
    auto found = paletteMatches(*h, "REPORT");
    ASSERT_EQ(found.size(), std::size(wants));
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(wants[i].title);
        const auto& item = found[i];
        const auto& entry = h->store().items[i + 1];  // "unrelated" is newest
        EXPECT_EQ(item.id, "clip.inline." + entry.id);
        EXPECT_EQ(item.title, wants[i].title);
        EXPECT_EQ(item.subtitle, wants[i].subtitle);
        EXPECT_EQ(item.symbol, wants[i].symbol);
        EXPECT_EQ(item.category, "Clipboard");
        EXPECT_EQ(item.keywords, (std::vector<std::string>{"clipboard", "copy", "paste"}));
        EXPECT_EQ(item.badge, "Paste");
        EXPECT_EQ(item.action, kSelectAction);
        EXPECT_EQ(item.args, (settings::ActionArgs{{"id", entry.id}}));
    }
    // A copy under 45 s old, without a source; a desktop where Brisklet cannot paste says Copy.
    rig.desk.world().trusted = false;
    auto fresh = paletteMatches(*h, "unrel");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].subtitle, "Copied just now in Text Editor");
    EXPECT_EQ(fresh[0].badge, "Copy");
    h->recordGeneratedText("4");
    auto own = paletteMatches(*h, "4");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own[0].title, "4");
}

// The runtime adds the source and the action: items of the running history only, the
// chosen one written back and pasted into the application in front.
TEST(ClipboardMatches, TheRegisteredSourceFindsItemsOfTheRunningHistoryAndPastesTheChosenOne) {
    testing_support::TestDesktop home;
    HistoryRig* rigOf = nullptr;
    settings::SettingsRuntime settings{{home.scheduler, home.defaults},
                                       [&rigOf](settings::DesktopTool tool) -> std::unique_ptr<settings::DesktopModule> {
                                           if (tool != settings::DesktopTool::clipboard || !rigOf) return nullptr;
                                           return rigOf->runtime.makeHistory();
                                       }};
    HistoryRig rig;
    rigOf = &rig;
    // The running history goes before the rig it works with.
    struct StopTools {
        settings::Toolbox& tools;
        ~StopTools() { tools.stop(); }
    } stopTools{settings.toolbox};
    rig.runtime.addPaletteRows(settings.catalogue, settings.paletteRows, settings.toolbox);
    const auto* select = settings.catalogue.find(kSelectAction);
    ASSERT_TRUE(select && select->run);

    EXPECT_TRUE(settings.paletteRows.matches("quote", 3).empty());  // the tool is off
    settings.toolbox.set(settings::DesktopTool::clipboard, true);
    rig.tick();
    for (const char* text : {"quote one", "quote two", "quote three", "quote four"}) {
        rig.pasteboard.copyText(text);
        rig.tick();
    }
    auto found = settings.paletteRows.matches("quote", 3);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].title, "quote four");
    EXPECT_EQ(found[2].title, "quote two");

    select->run(found[2].args);
    auto items = rig.pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    auto& bytes = items[0].representations.front().second;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "quote two");
    EXPECT_EQ(HistoryRig::texts(*rig.runtime.history(settings.toolbox)).front(), "quote two");
    EXPECT_EQ(rig.paste.keystrokes, std::vector<platform::Pid>{HistoryRig::kEditor});

    // An item gone meanwhile, no item named, or the tool stopped: nothing is written.
    int writes = rig.pasteboard.writes();
    select->run({{"id", "00000000-0000-0000-0000-000000000000"}});
    select->run({});
    settings.toolbox.set(settings::DesktopTool::clipboard, false);
    select->run(found[0].args);
    EXPECT_EQ(rig.pasteboard.writes(), writes);
    EXPECT_TRUE(settings.paletteRows.matches("quote", 3).empty());
}
