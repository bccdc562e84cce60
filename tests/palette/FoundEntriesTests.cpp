// The palette's entries from the settings' registry: rows whose action the build lacks are
// absent, and what the subsystems find for a query shows the first three of each source and
// runs through the action catalogue.
#include <gtest/gtest.h>

#include "palette/PaletteRuntime.h"
#include "settings/SettingsRuntime.h"
#include "support/TestDesktop.h"

namespace {

struct PaletteRegistry : ::testing::Test {
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    std::vector<std::string> picked;

    void SetUp() override {
        settings.catalogue.add({.id = "pick", .title = "Pick", .run = [this](const settings::ActionArgs& args) {
                                    picked.push_back(args.at("id"));
                                }});
    }
    static settings::PaletteItem item(std::string id, std::string action) {
        return {.id = id, .title = "Item " + id, .action = std::move(action), .args = {{"id", id}}};
    }
    static std::vector<std::string> idsOf(const std::vector<palette::Entry>& entries) {
        std::vector<std::string> out;
        for (auto& e : entries) out.push_back(e.id);
        return out;
    }
};

TEST_F(PaletteRegistry, EachSourceShowsItsFirstThreeThatTheBuildCanRun) {
    std::vector<std::string> asked;
    int owner = 0;
    settings.paletteRows.addMatches(
        [&](std::string_view query) {
            asked.emplace_back(query);
            std::vector<settings::PaletteItem> out;
            for (const char* id : {"a1", "a2", "a3", "a4", "a5"}) out.push_back(item(id, "pick"));
            return out;
        },
        &owner);
    settings.paletteRows.addMatches([](std::string_view) {
        return std::vector<settings::PaletteItem>{item("b1", "pick"), item("b2", "absent"), item("b3", "pick"),
                                                  item("b4", "pick")};
    });
    auto found = palette::foundEntries(settings, "quarterly");
    EXPECT_EQ(asked, std::vector<std::string>{"quarterly"});
    // The second source's fourth item is past its three; its second has no action here.
    EXPECT_EQ(idsOf(found), (std::vector<std::string>{"a1", "a2", "a3", "b1", "b3"}));
    for (auto& e : found) EXPECT_EQ(e.shortcut, "");
    found[3].run();
    found[1].run();
    EXPECT_EQ(picked, (std::vector<std::string>{"b1", "a2"}));

    // A source leaves with its owner.
    settings.paletteRows.removeOwnedBy(&owner);
    EXPECT_EQ(idsOf(palette::foundEntries(settings, "quarterly")), (std::vector<std::string>{"b1", "b3"}));
}

TEST_F(PaletteRegistry, ARowWhoseActionTheBuildLacksIsAbsentFromTheCatalogue) {
    settings.paletteRows.add(settings::PalettePlace::quit, [] { return std::optional(item("late", "pick")); });
    settings.paletteRows.add(settings::PalettePlace::general, [] { return std::optional(item("gone", "absent")); });
    settings.paletteRows.add(settings::PalettePlace::access, [] { return std::optional(item("first", "pick")); });
    auto catalogue = palette::buildCatalogue(settings);
    EXPECT_EQ(idsOf(catalogue), (std::vector<std::string>{"first", "late"}));
}

}  // namespace
