/*
 * Checks how preferences are stored, read back and turned into key bindings. Shortcuts live inside
 * the "layouts" document, which the settings store and the layout store both read and write, so
 * many tests change it through one and look through the other. Defaults are worked out on reading
 * and reach the document only with a change. Bindings are a table derived from the shortcuts and
 * from which tools are on, and it follows a change of tools only after an explicit refresh.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ModifierFlags.h"
#include "FakeTools.h"
#include "base/Defaults.h"
#include "settings/PreferenceDocuments.h"
#include "settings/Toolbox.h"
#include "snapping/LayoutStore.h"

using settings::DesktopTool;
using settings::Preferences;
using settings::Shortcut;
using settings::Toolbox;

namespace {
using namespace settings_test;

// Gives a test its own folder and deletes it with its contents at the end of the scope. Declare it
// before the Defaults that use a file in it, so that it is destroyed after them.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/settings-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// Starts from a complete default document so that only the shortcut table differs, and the record
// around it still parses.
nlohmann::json layoutsWithShortcuts(nlohmann::json shortcuts) {
    auto doc = snapping::Layouts{}.toJson();
    doc["shortcuts"] = std::move(shortcuts);
    return doc;
}

TEST(DefaultShortcuts, AnActionTheTableHasNeverSeenGetsItsDefaultUnlessTaken) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;  // none: no document at all
        // The text expected for "quick"; empty means the action is left without a shortcut.
        std::string quick;
    };
    // Combinations are compared after parsing, so "Opt + CMD + Space" occupies cmd+opt+space and
    // "quick" gets nothing. Text that does not parse occupies no key. An entry that is present but
    // empty is a choice to have no shortcut, and differs from a missing entry, which receives the
    // default.
    const Case cases[] = {
        {"no document: the defaults", std::nullopt, "cmd+opt+space"},
        {"damaged document: the defaults", nlohmann::json("not a record"), "cmd+opt+space"},
        {"dictate already holds it, written Option first",
         layoutsWithShortcuts({{"dictate", "Opt + CMD + Space"}}), ""},
        {"nothing parses", layoutsWithShortcuts({{"left", "garbage"}, {"right", "cmd+"}}), "cmd+opt+space"},
        {"an empty entry stays empty", layoutsWithShortcuts({{"quick", ""}}), ""},
        {"an entry is kept", layoutsWithShortcuts({{"quick", "ctrl+opt+p"}}), "ctrl+opt+p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Defaults defaults;
        if (c.stored) defaults.setDocument("layouts", *c.stored);
        Toolbox toolbox(defaults, nullptr);
        settings::ActionCatalogue catalogue;
        Preferences prefs(defaults, toolbox, catalogue);
        // Added after the store is made, as a runtime adds its actions.
        catalogue.add({.id = "quick", .title = "Quick", .defaultShortcut = "cmd+opt+space"});
        EXPECT_EQ(prefs.shortcuts().at("quick"), c.quick);
        EXPECT_EQ(prefs.shortcutText("quick"), c.quick);
        // This can fail only in the row without a stored document: there, reading the shortcuts
        // must not have created one.
        EXPECT_FALSE(defaults.contains("layouts") && !c.stored) << "a default is not saved by itself";
    }
}

TEST(PreferencesStore, CreationWritesNothing) {
    base::Defaults defaults;
    Toolbox toolbox(defaults, nullptr);
    auto catalogue = settings_test::halvesCatalogue();
    Preferences prefs(defaults, toolbox, catalogue);
    EXPECT_FALSE(defaults.contains("layouts"));
    EXPECT_EQ(prefs.shortcuts().at("left"), "cmd+opt+left");
}

TEST(PreferencesStore, SettingsSurviveARestart) {
    TempFolder folder;
    auto file = folder.path / "defaults.json";
    {
        // The inner scope destroys the first store before the second one opens the same file, as a
        // restart would.
        base::Defaults defaults(file);
        Toolbox toolbox(defaults, nullptr);
        auto catalogue = settings_test::halvesCatalogue();
        Preferences prefs(defaults, toolbox, catalogue);
        prefs.setShortcut("right", "ctrl+opt+right");
        // The catalogue here has no "up", and the text is empty. The entry must still come back as
        // present, because a dropped one would look like an action that was never set.
        prefs.setShortcut("up", "");
        defaults.setBoolean("tool.shelf", true);
        Preferences::save(defaults, std::map<std::string, int>{{"minutes", 5}}, "awakeRules");
    }
    base::Defaults reread(file);
    Toolbox toolbox(reread, nullptr);
    auto catalogue = settings_test::halvesCatalogue();
    Preferences prefs(reread, toolbox, catalogue);
    EXPECT_EQ(prefs.shortcutText("right"), "ctrl+opt+right");
    EXPECT_TRUE(prefs.shortcuts().contains("up"));
    EXPECT_EQ(prefs.shortcutText("up"), "");
    EXPECT_EQ(reread.boolean("tool.shelf"), true);
    // The fallback is an empty map, so a lost document makes at() throw instead of passing by
    // accident.
    EXPECT_EQ((Preferences::read(reread, "awakeRules", std::map<std::string, int>{}).at("minutes")), 5);
}

TEST(PreferencesStore, ADamagedDocumentReadsAsItsDefaultAndLeavesTheOthers) {
    TempFolder folder;
    auto file = folder.path / "defaults.json";
    {
        base::Defaults defaults(file);
        Preferences::save(defaults, std::vector<int>{1, 2, 3}, "vocabulary");
        // Valid JSON of the wrong shape, while "voice" below is not JSON at all. Both must fall
        // back without disturbing "vocabulary".
        defaults.setDocument("layouts", {{"zones", "not a list"}});
        defaults.setString("voice", "{ broken");
    }
    base::Defaults reread(file);
    Toolbox toolbox(reread, nullptr);
    auto catalogue = settings_test::halvesCatalogue();
    Preferences prefs(reread, toolbox, catalogue);
    // The document's other owner, as the program has it.
    snapping::LayoutStore store(prefs);
    // A store with nothing in it supplies the expected value: the damaged layouts must read
    // exactly as layouts that were never saved.
    base::Defaults none;
    Toolbox freshTools(none, nullptr);
    auto freshCatalogue = settings_test::halvesCatalogue();
    Preferences fresh(none, freshTools, freshCatalogue);
    EXPECT_EQ(store.layouts(), snapping::LayoutStore(fresh).layouts());
    EXPECT_EQ(Preferences::read(reread, "voice", std::vector<int>{9}), std::vector<int>{9});
    EXPECT_EQ(Preferences::read(reread, "vocabulary", std::vector<int>{}), (std::vector<int>{1, 2, 3}));
    // Untouched until the next change replaces it.
    EXPECT_EQ(reread.document("layouts")->at("zones"), "not a list");
    // The text equals the default, yet setting it writes a whole valid document over the damaged
    // one.
    prefs.setShortcut("left", "cmd+opt+left");
    EXPECT_TRUE(snapping::Layouts::fromJson(*reread.document("layouts")));
}

TEST(PreferencesStore, AStoredLayoutsDocumentReadsAsItWasWritten) {
    snapping::Layouts written;
    auto zone = snapping::Zone::make();
    zone.name = "Editor";
    written.zones = {zone};
    written.gap = 7;
    written.top = "center";
    // A zone's id serves as an action identifier in the same table. "right" has a default in the
    // catalogue, and its empty entry must keep that default from being filled in.
    written.shortcuts = {{"left", "ctrl+opt+1"}, {zone.id, "ctrl+opt+e"}, {"right", ""}};
    base::Defaults defaults;
    defaults.setDocument("layouts", written.toJson());
    Toolbox toolbox(defaults, nullptr);
    auto catalogue = settings_test::halvesCatalogue();
    Preferences prefs(defaults, toolbox, catalogue);
    snapping::LayoutStore store(prefs);
    auto expected = written;
    EXPECT_EQ(store.layouts(), expected);
    EXPECT_EQ(prefs.shortcuts(), expected.shortcuts);
    prefs.setShortcut("right", "ctrl+opt+2");
    expected.shortcuts["right"] = "ctrl+opt+2";
    EXPECT_EQ(*defaults.document("layouts"), expected.toJson()) << "the shortcut table saves the whole document";
}

TEST(PreferencesStore, ReadsJsonBytesStoredAsData) {
    base::Defaults defaults;
    // The same JSON text kept as raw bytes instead of a document; read must parse either form.
    std::string bytes = R"([4,5])";
    defaults.setData("localModel", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(Preferences::read(defaults, "localModel", std::vector<int>{}), (std::vector<int>{4, 5}));
}

TEST(PreferencesStore, ChangeChain) {
    base::Defaults defaults;
    Toolbox toolbox(defaults, nullptr);
    auto catalogue = settings_test::halvesCatalogue();
    Preferences prefs(defaults, toolbox, catalogue);
    snapping::LayoutStore store(prefs);
    int zonesChanged = 0, configured = 0;
    // The zone observer hears only of changes to the list of zones, the general one of each
    // setLayouts call, even with an equal record.
    store.observeZones([&] { ++zonesChanged; });
    store.observe([&] { ++configured; });

    EXPECT_FALSE(prefs.hasModifierBindings());
    prefs.setShortcut("awake", "ctrl+ctrl");
    EXPECT_TRUE(defaults.contains("layouts"));
    EXPECT_TRUE(prefs.hasModifierBindings());
    // Left Control has key code 59, so its double tap is bound as -59 without modifiers.
    EXPECT_EQ(prefs.bindings().at(Shortcut{-59, 0}), "awake");
    EXPECT_EQ(zonesChanged, 0);
    EXPECT_EQ(configured, 0);  // the table alone: the layouts record did not change
    EXPECT_EQ(store.layouts().shortcuts.at("awake"), "ctrl+ctrl");

    auto next = store.layouts();
    auto a = snapping::Zone::make(), b = snapping::Zone::make();
    next.zones = {a, b};
    next.shortcuts["awake"] = "";
    store.setLayouts(next);
    EXPECT_EQ(zonesChanged, 1);
    EXPECT_EQ(prefs.shortcutText("awake"), "");  // the record's table is the settings' table
    EXPECT_FALSE(prefs.hasModifierBindings());
    store.setLayouts(next);  // equal record: saved and refreshed, zones unchanged
    EXPECT_EQ(zonesChanged, 1);
    // Two setLayouts calls so far, the second with an equal record. The earlier setShortcut did
    // not count.
    EXPECT_EQ(configured, 2);
    next.zones = {b, a};  // reordering counts
    store.setLayouts(next);
    EXPECT_EQ(zonesChanged, 2);
    EXPECT_EQ(snapping::Layouts::fromJson(*defaults.document("layouts")), store.layouts()) << "one document, both parts";
    // The record cleared this entry above, so it is set again to give the next shortcut something
    // to clash with.
    prefs.setShortcut("awake", "ctrl+ctrl");

    // A double tap held by two actions binds nothing.
    prefs.setShortcut("display", "ctrl+ctrl");
    EXPECT_FALSE(prefs.hasModifierBindings());
}

TEST(PreferencesStore, BindingsFollowTheRegistryOnlyOnRefresh) {
    base::Defaults defaults;
    settings_test::FakeFactory fake;
    Toolbox toolbox(defaults, fake.factory());
    auto catalogue = settings_test::halvesCatalogue();
    Preferences prefs(defaults, toolbox, catalogue);
    // Shortcuts of a tool that is off are stored but not bound. No change callback is installed on
    // this toolbox, so each stage can be seen: stored, switched on, refreshed.
    prefs.setShortcut("tool.shelf", "shift+shift");
    EXPECT_FALSE(prefs.hasModifierBindings());  // the shelf is off
    toolbox.set(DesktopTool::shelf, true);
    EXPECT_FALSE(prefs.hasModifierBindings());  // not rebuilt until refreshed
    prefs.refreshShortcuts();
    EXPECT_TRUE(prefs.hasModifierBindings());
    EXPECT_EQ(prefs.bindings().at(Shortcut{123, cmd | opt}), "left");
}

}  // namespace
