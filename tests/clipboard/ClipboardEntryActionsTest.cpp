// The clipboard panel's entry actions: which buttons an entry gets, the plain-text paste, and
// the hand-over of images to the studio and files to the shelf through catalogue actions.
#include <gtest/gtest.h>

#include <fstream>

#include "HistoryFixture.h"

using namespace clipboard;
using clipboard_test::HistoryRig;

namespace {

// One call to the runAction hook. Both members are copies, because the hook gets a view and a
// reference while the checks run after the action has returned.
struct Ran {
    std::string id;
    settings::ActionArgs args;
};

// Entries made here go straight to the call under test and never enter the store, so they can all
// share one id.
ClipStore::Entry entryOf(Clip clip) {
    ClipStore::Entry e;
    e.id = "e1";
    e.clip = std::move(clip);
    return e;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which then fails the comparison.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(ClipboardEntryActions, ButtonsFollowTheKindAndWhatTheBuildHas) {
    struct Case {
        const char* name;
        Clip clip;
        // The transparent comparator lets the hook look up a string_view without building a
        // string.
        std::set<std::string, std::less<>> actions;
        std::vector<std::string> titles;
        bool readsImages = false;  // the text tools can read an image's text
    };
    const Clip image = Clip::makeImage({0x89, 'P', 'N', 'G'}, true);
    // Three paths, because the shelf button's title carries the count: "Send 3 to File Shelf".
    const Clip files = Clip::makeFiles({"/a", "/b", "/c"});
    for (const auto& c : std::initializer_list<Case>{
             {"text", Clip::makeText("x"), {}, {"Paste Plain"}},
             {"image, studio in the build", image, {"mediaStudio"}, {"Remove BG", "Optimize\u2026"}},
             {"image, studio and text tools", image, {"mediaStudio"}, {"OCR Text", "Remove BG", "Optimize\u2026"}, true},
             {"image, text tools only", image, {}, {"OCR Text"}, true},
             {"image, neither", image, {}, {}},
             {"text, text tools", Clip::makeText("x"), {}, {"Paste Plain"}, true},
             {"files, shelf in the build", files, {std::string(kShelfAddFilesAction)}, {"Send 3 to File Shelf"}},
             {"files, no shelf", files, {}, {}},
             {"no files", Clip::makeFiles({}), {std::string(kShelfAddFilesAction)}, {}},
         }) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, so hooks set for one case cannot add buttons to the next.
        HistoryRig rig;
        auto history = rig.start();
        EntryHooks hooks{.hasAction = [&](std::string_view id) { return c.actions.contains(id); }};
        // Only the presence of this hook matters for the buttons, so its body can stay empty.
        if (c.readsImages) hooks.recognizeImage = [](const platform::Bytes&, std::optional<platform::Pid>, auto) {};
        history->setEntryHooks(std::move(hooks));
        std::vector<std::string> titles;
        for (auto& b : history->entryButtons(entryOf(c.clip))) titles.push_back(b.title);
        // Comparing vectors checks the order too: with both studio and text tools, "OCR Text"
        // comes before the studio's two buttons.
        EXPECT_EQ(titles, c.titles);
    }
}

TEST(ClipboardEntryActions, PastePlainCopiesUnrecordedThenPastesOrSaysToPaste) {
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        HistoryRig rig;
        // The watcher has to run here, or the empty store checked below would prove nothing about
        // skipping the program's own write.
        auto history = rig.start({.startWatcher = true, .seedCurrent = false});
        std::vector<std::string> notices;
        history->setEntryHooks({.programNotice = [&](const std::string& t) { notices.push_back(t); }});
        rig.desk.world().trusted = trusted;
        history->open();  // over the editor, which it remembers as the paste target
        rig.tick();
        history->runEntryAction(EntryAction::pastePlain, entryOf(Clip::makeText("plain words")));
        EXPECT_FALSE(rig.panel(*history).open);
        EXPECT_EQ(rig.pasteboard.items().size(), 1u);
        // The write already counts as seen when the action returns, so the watcher finds no newer
        // change to record.
        EXPECT_EQ(history->lastObservedChangeCount(), rig.pasteboard.changeCount());
        rig.desk.scheduler.advance(std::chrono::milliseconds(100));
        rig.tick();
        EXPECT_TRUE(history->store().items.empty());  // the program's own write is not recorded
        if (trusted) {
            EXPECT_EQ(rig.paste.keystrokes, std::vector<platform::Pid>{HistoryRig::kEditor});
            EXPECT_TRUE(notices.empty());
        } else {
            // Without trust the text is still copied, but no keystroke is sent and the notice
            // tells the user instead.
            EXPECT_TRUE(rig.paste.keystrokes.empty());
            EXPECT_EQ(notices, std::vector<std::string>{texts::kCopiedPlain});
        }
        // Another kind of entry does nothing.
        auto writes = rig.pasteboard.writes();
        history->runEntryAction(EntryAction::pastePlain, entryOf(Clip::makeFiles({"/a"})));
        EXPECT_EQ(rig.pasteboard.writes(), writes);
    }
}

TEST(ClipboardEntryActions, ImagesReachTheStudioUnderUniqueNamesInAPrivateFolder) {
    HistoryRig rig;
    auto history = rig.start();
    std::vector<Ran> ran;
    history->setEntryHooks({.hasAction = [](std::string_view) { return true; },
                            .runAction = [&](std::string_view id, const settings::ActionArgs& args) {
                                ran.push_back({std::string(id), args});
                            }});
    auto image = entryOf(Clip::makeImage({0x89, 'P', 'N', 'G', 1, 2}, true));
    // Both within the same second of the manual clock.
    history->runEntryAction(EntryAction::optimize, image);
    history->runEntryAction(EntryAction::removeBackground, image);
    // A text entry must not run the studio action, so the count below stays at two.
    history->runEntryAction(EntryAction::optimize, entryOf(Clip::makeText("not an image")));
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].id, "mediaStudio");
    EXPECT_EQ(ran[0].args.at("tab"), "optimize");
    EXPECT_EQ(ran[1].args.at("tab"), "removeBG");
    std::filesystem::path first = ran[0].args.at("files"), second = ran[1].args.at("files");
    // The clock has not moved between the two calls, so a name built from the time alone would
    // collide here.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.extension(), ".png");
    // The explicit length compares all six bytes. The first escape ends at "P", which is not a hex
    // digit.
    for (auto& path : {first, second}) EXPECT_EQ(contentOf(path), std::string("\x89PNG\x01\x02", 6));
    // The mask drops the set-id and sticky bits, leaving the nine permission bits to equal 0700.
    EXPECT_EQ(std::filesystem::status(first.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The image files remain after the actions return, so the test removes their folder itself.
    std::filesystem::remove_all(first.parent_path());

    // Files travel as NUL-ended paths; an empty files entry sends nothing.
    ran.clear();
    // The space in the first path shows that a space does not split the list.
    history->runEntryAction(EntryAction::sendToShelf, entryOf(Clip::makeFiles({"/a b", "/c"})));
    history->runEntryAction(EntryAction::sendToShelf, entryOf(Clip::makeFiles({})));
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].id, kShelfAddFilesAction);
    // Four characters and a NUL, then two and a NUL, make 8 bytes. Without the length the string
    // would stop at the first NUL, as "/a b".
    EXPECT_EQ(ran[0].args.at("files"), std::string("/a b\0/c\0", 8));
}
