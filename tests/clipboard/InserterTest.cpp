// Text put into another application's focused field over a simulated accessibility bus:
// the write over the selection and its checks, the leading space, fields of other processes,
// the Paste menu item found in a fake menu bar, and the user's pasteboard put back.
#include <gtest/gtest.h>

#include "base/ManualScheduler.h"
#include "clipboard/Inserter.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimPasteboard.h"

using namespace clipboard;
using platform::sim::itemOf;
using platform::sim::SimAccessibility;
using Node = SimAccessibility::Node;

namespace {

constexpr platform::Pid kEditor = 101, kPanel = 202;

// An Inserter wired to simulated parts. Its callbacks read the rig's own members when called, so a
// test can change front after construction; they capture this, so a rig must stay where it was
// built.
struct InsertRig {
    base::ManualScheduler scheduler;
    SimAccessibility bus;
    platform::sim::SimPasteboard pasteboard;
    std::optional<platform::Pid> front = kEditor;
    std::vector<base::Duration> pauses;
    // Declared last because it refers to the members above, which must exist before it and outlive
    // it.
    Inserter inserter{{.accessibility = bus,
                       .frontmost = [this] { return front; },
                       .onMain =
                           [](std::function<void()> step) {
                               // Runs the step in place and reports that it ran, so nothing waits
                               // for a second thread.
                               step();
                               return true;
                           },
                       .sleep = [this](base::Duration d) { pauses.push_back(d); },
                       .pasteboard = &pasteboard,
                       .scheduler = &scheduler}};

    // The editor's focused field holding `text` with the caret at `caret` (UTF-16 units).
    Node field(const std::string& text, long caret, platform::Pid pid = kEditor) {
        // The element is registered as the editor's focus even when pid names another process.
        // That mismatch is how a test models a floating panel holding the focus.
        auto f = SimAccessibility::node(pid);
        f->editable = true;
        f->setText(text, caret);
        bus.focused[kEditor] = f;
        return f;
    }
    // The editor's menu bar: File, then Edit with Paste (Ctrl+V).
    Node pasteItem() {
        auto paste = SimAccessibility::item(kEditor, "Paste", true);
        bus.menuBars[kEditor] = SimAccessibility::node(kEditor);
        bus.menuBars[kEditor]->children = {SimAccessibility::menu(kEditor, "File", {}),
                                           SimAccessibility::menu(kEditor, "Edit", {paste})};
        return paste;
    }
    // Looks at the first item alone. An empty result means either no items or no representation of
    // exactly this type.
    std::string clipboardText() {
        auto items = pasteboard.items();
        if (items.empty()) return "";
        for (auto& [type, bytes] : items[0].representations)
            if (type == "text/plain;charset=utf-8") return std::string(bytes.begin(), bytes.end());
        return "";
    }
    std::vector<std::string> types() {
        std::vector<std::string> out;
        for (auto& item : pasteboard.items())
            for (auto& [type, bytes] : item.representations) out.push_back(type);
        return out;
    }
};

bool has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// Selections are start and length in UTF-16 units. With "Hello" and the caret at 5, the text goes
// in as " world", six units, so the caret ends at 5 + 6 = 11. No space is added behind the text,
// hence "SayHello".
TEST(Inserter, WritesOverTheSelectionWithASpaceAfterAWord) {
    struct Case {
        const char* name;
        std::string before;
        platform::TextSpan selection;
        std::string text, after;
        platform::TextSpan caretAfter;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"caret after a word", "Hello", {5, 0}, "world", "Hello world", {11, 0}},
             {"caret at the start", "Hello", {0, 0}, "Say", "SayHello", {3, 0}},
             {"caret after a space", "Hello ", {6, 0}, "world", "Hello world", {11, 0}},
             {"caret after a line break", "Hello\n", {6, 0}, "world", "Hello\nworld", {11, 0}},
             {"text starting with a space", "Hello", {5, 0}, " world", "Hello world", {11, 0}},
             {"selection replaced", "Hello there", {6, 5}, "world", "Hello world", {11, 0}},
             // The emoji is two UTF-16 units: the caret sits after it, and a space goes in.
             {"caret after an emoji", "\xF0\x9F\x98\x80", {2, 0}, "hi", "\xF0\x9F\x98\x80 hi", {5, 0}},
         }) {
        SCOPED_TRACE(c.name);
        InsertRig rig;
        auto f = rig.field(c.before, 0);
        // Replaces the caret set by field(), so a case can also start with a real selection: {6,
        // 5} covers "there", the character before it is a space, and the caret ends at 6 + 5 = 11.
        f->selection = c.selection;
        EXPECT_TRUE(rig.inserter.insertIntoFocused(c.text, kEditor));
        EXPECT_EQ(f->textUtf8(), c.after);
        EXPECT_EQ(f->selection, c.caretAfter);
        // A direct write succeeds without passing through the pasteboard.
        EXPECT_TRUE(rig.pasteboard.items().empty());
    }
}

TEST(Inserter, RefusesWithoutTouchingFieldOrPasteboard) {
    // The defaults describe an insertion that would go through. A case changes one condition, so
    // the refusal can be put down to that condition.
    struct Case {
        const char* name;
        std::string text = "words";
        std::optional<platform::Pid> front = kEditor;
        // The focused element belongs to another process (a floating panel).
        platform::Pid fieldPid = kEditor;
        bool unreadable = false;
    };
    for (const auto& c : std::initializer_list<Case>{
             {.name = "empty text", .text = ""},
             {.name = "target not in front", .front = kPanel},
             {.name = "nothing in front", .front = std::nullopt},
             {.name = "field of another process", .fieldPid = kPanel},
             {.name = "field that cannot be read", .unreadable = true},
         }) {
        SCOPED_TRACE(c.name);
        InsertRig rig;
        rig.front = c.front;
        rig.pasteboard.copyText("mine");
        // The count also reveals a write that was undone again, which comparing the text alone
        // would miss.
        auto count = rig.pasteboard.changeCount();
        auto f = rig.field("Hello", 5, c.fieldPid);
        // All three have to be unreadable: a readable selection is enough to confirm a write, as
        // the long field test below shows.
        if (c.unreadable) f->selectionReadable = f->countReadable = f->valueReadable = false;
        EXPECT_FALSE(rig.inserter.insertIntoFocused(c.text, kEditor));
        EXPECT_TRUE(f->writes.empty());
        EXPECT_EQ(f->textUtf8(), "Hello");
        EXPECT_EQ(rig.pasteboard.changeCount(), count);
        EXPECT_EQ(rig.clipboardText(), "mine");
    }
}

TEST(Inserter, AWriteThatChangesNothingIsCheckedThreeTimesThenFails) {
    InsertRig rig;
    auto f = rig.field("Hello", 5);
    // The field accepts the write but keeps its text, unlike refusesWrites below, where the write
    // itself fails. No menu bar is set up, so a menu paste cannot hide the failure.
    f->ignoresWrites = true;
    EXPECT_FALSE(rig.inserter.insertIntoFocused("world", kEditor));
    // A single entry shows that the checks are repeated but the write is not; repeating it could
    // insert the text twice when a field is merely slow to update.
    EXPECT_EQ(f->writes, std::vector<std::string>{" world"});
    // One check comes right after the write and one after each pause, 50 ms and then 200 ms, which
    // makes three.
    EXPECT_EQ(rig.pauses, (std::vector<base::Duration>{std::chrono::milliseconds(50), std::chrono::milliseconds(200)}));
    // A refused write ends at once.
    InsertRig refused;
    refused.field("Hello", 5)->refusesWrites = true;
    EXPECT_FALSE(refused.inserter.insertIntoFocused("world", kEditor));
    EXPECT_TRUE(refused.pauses.empty());
}

TEST(Inserter, ALongFieldIsCheckedWithoutReadingItsText) {
    InsertRig rig;
    // Large enough that fetching the whole value to compare it is avoided. The caret is then moved
    // to the middle, so the letter before it calls for a leading space.
    auto f = rig.field(std::string(70'000, 'a'), 70'000);
    f->selection = {35'000, 0};
    EXPECT_TRUE(rig.inserter.insertIntoFocused("b", kEditor));
    EXPECT_EQ(rig.bus.valueReads, 0);
    // 70,000 units plus the space and the letter give 70,002.
    EXPECT_EQ(f->text.size(), 70'002u);  // a space after the letter, then the text
    // Only the caret tells: the write is still seen.
    InsertRig caretOnly;
    auto g = caretOnly.field(std::string(70'000, 'a'), 70'000);
    // With the length and the value both unreadable, the remaining evidence is the caret moving
    // from 70,000 to 70,002.
    g->countReadable = false;
    g->valueReadable = false;
    EXPECT_TRUE(caretOnly.inserter.insertIntoFocused("b", kEditor));
}

// The cases pin down the search order. Several bars hold two candidates, so a search in another
// order would return the wrong node rather than none.
TEST(Inserter, FindsThePasteMenuItem) {
    auto bar = [](std::vector<Node> menus) {
        auto b = SimAccessibility::node(kEditor);
        b->children = std::move(menus);
        return b;
    };
    auto item = SimAccessibility::item;
    auto menu = SimAccessibility::menu;
    struct Case {
        const char* name;
        Node bar;
        Node expected;  // none: no item found
    };
    std::vector<Case> cases;
    {
        // The last argument of item() says whether the item carries Ctrl+V. The shortcut decides
        // here: a title that merely starts with "Paste" does not count.
        auto special = item(kEditor, "Paste Special", false);  // Ctrl+Shift+V: not the shortcut
        auto paste = item(kEditor, "Paste and Match", true);
        cases.push_back({"Ctrl+V item after another paste item", bar({menu(kEditor, "Edit", {special, paste})}), paste});
    }
    {
        // The Edit menu is searched before File although File stands first, and there the plain
        // title "Paste" is enough without the shortcut.
        auto titled = item(kEditor, "Paste", false);
        auto elsewhere = item(kEditor, "Insert", true);
        cases.push_back({"titled item in Edit before a Ctrl+V item elsewhere",
                         bar({menu(kEditor, "File", {elsewhere}), menu(kEditor, "Edit", {titled})}), titled});
    }
    {
        // No menu is called Edit, so position has to decide. Both candidates carry Ctrl+V and the
        // same title; a plain search from left to right would return the second menu's item.
        auto second = item(kEditor, "Einfügen", true);
        auto fourth = item(kEditor, "Einfügen", true);
        cases.push_back({"translated bar: the fourth menu first",
                         bar({menu(kEditor, "Datei", {}), menu(kEditor, "Bearbeiten", {second}),
                              menu(kEditor, "Ansicht", {}), menu(kEditor, "Format", {fourth})}),
                         fourth});
    }
    {
        // Edit holds nothing suitable, so the search goes on to the menus it skipped, including
        // those to the left of Edit.
        auto inFile = item(kEditor, "Paste", false);
        cases.push_back({"the other menus after Edit",
                         bar({menu(kEditor, "File", {inFile}), menu(kEditor, "Edit", {item(kEditor, "Copy", false)})}),
                         inFile});
    }
    {
        auto paste = item(kEditor, "Paste", true);
        auto empty = SimAccessibility::node(kEditor, "Edit");  // no menu below it
        cases.push_back({"an entry without a menu is passed over", bar({empty, menu(kEditor, "Tools", {paste})}), paste});
    }
    {
        // The shape here is item, then menu node, then items, so the Ctrl+V item sits one menu
        // deeper than the search may go.
        auto sub = item(kEditor, "More", false);
        sub->children = {SimAccessibility::node(kEditor)};
        sub->children[0]->children = {item(kEditor, "Paste", true)};
        cases.push_back({"submenus are not searched", bar({menu(kEditor, "Edit", {sub})}), nullptr});
    }
    {
        // The items are direct children of the bar entry, with no menu node between them, and must
        // be found all the same.
        auto paste = item(kEditor, "Paste", true);
        cases.push_back({"items right below their entry (GTK)",
                         bar({SimAccessibility::flatMenu(kEditor, "File", {item(kEditor, "Quit", false)}),
                              SimAccessibility::flatMenu(kEditor, "Edit", {item(kEditor, "Cut", false), paste})}),
                         paste});
    }
    {
        // GTK lists a submenu's items below the item that opens it: they stay unsearched.
        auto sub = item(kEditor, "More", false);
        sub->children = {item(kEditor, "Paste", true)};
        cases.push_back({"a lone submenu below its entry (GTK)", bar({SimAccessibility::flatMenu(kEditor, "Edit", {sub})}),
                         nullptr});
    }
    cases.push_back({"no menu bar", nullptr, nullptr});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InsertRig rig;
        if (c.bar) rig.bus.menuBars[kEditor] = c.bar;
        auto found = rig.inserter.findPasteMenuItem(kEditor);
        // Compares nodes by identity, since two items in a case can share title and shortcut.
        EXPECT_EQ(found.get(), c.expected.get());
    }
}

TEST(Inserter, PastesThroughTheMenuAndPutsThePasteboardBack) {
    InsertRig rig;
    // Two representations, so the test can tell whether the whole item comes back and not just its
    // plain text.
    rig.pasteboard.copy({itemOf({{"text/plain;charset=utf-8", "mine"}, {"text/html", "<b>mine</b>"}})});
    auto f = rig.field("Hello", 5);
    f->editable = false;  // read-only through the bus: the menu's Paste is pressed instead
    auto paste = rig.pasteItem();
    EXPECT_TRUE(rig.inserter.insertIntoFocused("world", kEditor));
    EXPECT_EQ(paste->presses, 1);
    // The leading space is added on the menu route too, because the caret still follows "Hello".
    EXPECT_EQ(rig.clipboardText(), " world");
    // These marker types tell clipboard managers that the content is temporary and was not copied
    // by the user.
    EXPECT_TRUE(has(rig.types(), "org.nspasteboard.TransientType"));
    EXPECT_TRUE(has(rig.types(), "org.nspasteboard.AutoGeneratedType"));
    // The two advances pin the delay to 450 ms: at 449 the inserted text is still there for the
    // application to read, one millisecond later the user's copy is back.
    rig.scheduler.advance(std::chrono::milliseconds(449));
    EXPECT_EQ(rig.clipboardText(), " world");
    rig.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.clipboardText(), "mine");
    EXPECT_TRUE(has(rig.types(), "text/html"));
    EXPECT_TRUE(has(rig.types(), "org.nspasteboard.TransientType"));
    EXPECT_FALSE(has(rig.types(), "org.nspasteboard.AutoGeneratedType"));
}

TEST(Inserter, TheRestoreNeverOverwritesANewerCopy) {
    InsertRig rig;
    rig.pasteboard.copyText("mine");
    // No focused field is set up, so the insertion can succeed through the menu item alone.
    rig.pasteItem();
    EXPECT_TRUE(rig.inserter.insertIntoFocused("world", kEditor));
    rig.scheduler.advance(std::chrono::milliseconds(100));
    // The new copy lands at 100 ms, before the restore is due at 450. The following second carries
    // the clock well past that point, so a restore that ignored the change would show.
    rig.pasteboard.copyText("copied since");
    rig.scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(rig.clipboardText(), "copied since");
}

TEST(Inserter, ADisabledPasteItemPutsThePasteboardBackAtOnce) {
    InsertRig rig;
    rig.pasteboard.copyText("mine");
    auto paste = rig.pasteItem();
    paste->enabled = false;
    EXPECT_FALSE(rig.inserter.insertIntoFocused("world", kEditor));
    EXPECT_EQ(paste->presses, 0);
    // Checked without advancing the scheduler: nothing was pasted, so there is no reader to wait
    // for and the restore does not use the delay.
    EXPECT_EQ(rig.clipboardText(), "mine");
    // Without any Paste item the pasteboard is not even written.
    InsertRig none;
    none.pasteboard.copyText("mine");
    auto count = none.pasteboard.changeCount();
    EXPECT_FALSE(none.inserter.insertIntoFocused("world", kEditor));
    EXPECT_EQ(none.pasteboard.changeCount(), count);
}

TEST(Inserter, SnapshotKeepsTheFirst32ItemsWithin4MiB) {
    InsertRig rig;
    std::vector<platform::PasteboardItem> items;
    // At 5 MiB this item alone exceeds the limit. It comes first to show that dropping it does not
    // end the snapshot.
    items.push_back(itemOf({{"image/png", std::string(5 * 1024 * 1024, 'x')}}));
    items.push_back(itemOf({{"text/plain", std::string(1024, 't')}, {"TARGETS", "x"}}));
    // With the two items above this makes 40, eight more than a snapshot looks at.
    for (int i = 0; i < 38; ++i) items.push_back(itemOf({{"text/plain", "i" + std::to_string(i)}}));
    rig.pasteboard.copy(items);
    auto snapshot = rig.inserter.snapshotPasteboard();
    // The oversized image is dropped, the rest of the first 32 kept, without pseudo types.
    ASSERT_EQ(snapshot.items.size(), 31u);
    // TARGETS is gone, leaving one representation.
    EXPECT_EQ(snapshot.items[0].size(), 1u);
    EXPECT_EQ(snapshot.items[0][0].first, "text/plain");
    auto last = snapshot.items.back()[0].second;
    // The dropped image still uses up one of the 32 places: the image, the text item and i0 to
    // i29. If it did not count, the last would be i30.
    EXPECT_EQ(std::string(last.begin(), last.end()), "i29");
}

TEST(Inserter, ResultsArriveOnTheMainThreadInOrder) {
    InsertRig rig;
    rig.field("", 0);
    std::vector<bool> results;
    rig.inserter.insertIntoFocusedAsync("one", kEditor, [&](bool ok) { results.push_back(ok); });
    rig.inserter.insertIntoFocusedAsync("", kEditor, [&](bool ok) { results.push_back(ok); });
    // Neither callback may run inside the call that requests it, even with empty text, which
    // fails. Advancing by zero then runs what is already due, in the order requested.
    EXPECT_TRUE(results.empty());
    rig.scheduler.advance(base::Duration::zero());
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
}
