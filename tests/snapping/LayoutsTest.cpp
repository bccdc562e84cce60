/*
 * Checks how layout settings are named, stored and applied. Action identifiers are looked up in
 * both directions, a settings record is taken through JSON and back, and damaged copies of that
 * JSON must be refused as a whole. The same conversion is then reached through the defaults store,
 * where a refused document yields the caller's fallback. The remaining tests cover zone ids, the
 * combined action list, exclusion matching and the arithmetic that turns percentage regions into
 * frames.
 */
#include <gtest/gtest.h>

#include "base/DefaultsJson.h"
#include "snapping/Layouts.h"
#include "snapping/SnapAction.h"

using namespace snapping;
using Json = nlohmann::json;

TEST(SnapAction, IdentifiersAndTitlesInDeclaredOrder) {
    const char* ids[] = {"left", "right", "up", "down", "top", "bottom", "topLeft", "topRight",
                         "bottomLeft", "bottomRight", "firstThird", "middleThird", "lastThird",
                         "firstTwoThirds", "lastTwoThirds", "topThird", "middleRow", "bottomThird",
                         "topTwoThirds", "bottomTwoThirds", "center", "previous", "next", "restore"};
    // Stops the test on a size mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(allSnapActions().size(), std::size(ids));
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        EXPECT_EQ(identifier(allSnapActions()[i]), ids[i]);
        EXPECT_EQ(snapActionFrom(ids[i]), allSnapActions()[i]);
    }
    EXPECT_EQ(title(SnapAction::down), "Maximize or move to next display");
    EXPECT_EQ(title(SnapAction::lastTwoThirds), "Right two thirds");
    EXPECT_EQ(title(SnapAction::restore), "Restore original size and position");
    // Lookup is exact: a different case, an empty string or a trailing space finds no action.
    EXPECT_FALSE(snapActionFrom("Left"));
    EXPECT_FALSE(snapActionFrom(""));
    EXPECT_FALSE(snapActionFrom("left "));
}

TEST(Layouts, FreshRecordEncodesWithoutOptionalKeysAndRoundTrips) {
    Layouts fresh;
    Json j = fresh.toJson();
    // Unset optional values are left out of the JSON altogether, not written as null.
    for (const char* key : {"hoverGreen", "previewRadius", "previewOpacity", "previewStroke", "cycleRepeated"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j["pointerKeys"], "\u2303\u2325");
    EXPECT_EQ(j["edge"], 12);
    EXPECT_EQ(j["top"], "up");
    // Default shortcuts come with the actions in the catalogue.
    EXPECT_TRUE(j["shortcuts"].empty());
    // Going through dump and parse tests the stored text, not just the in-memory JSON value.
    auto back = Layouts::fromJson(Json::parse(j.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fresh);
    EXPECT_FALSE(back->cycleRepeated);
}

TEST(Layouts, DecodingRequiresEveryRequiredKeyAndType) {
    Layouts withZone;
    // The record needs one zone so that the checks below have a zones[0] to damage.
    withZone.zones.push_back(Zone::make());
    withZone.cycleRepeated = true;
    withZone.previewOpacity = 30;
    const Json good = withZone.toJson();
    // Proves the undamaged record decodes, so each failure below comes from the single change made
    // to a fresh copy.
    ASSERT_EQ(Layouts::fromJson(good), withZone);

    for (const char* key : {"zones", "shortcuts", "gap", "edge", "drag", "modifiers", "thirds", "pointerKeys",
                            "excluded", "color", "top", "left", "right", "bottom", "doubleClick", "green",
                            "yellow", "red"}) {
        Json j = good;
        j.erase(key);
        EXPECT_FALSE(Layouts::fromJson(j)) << key;
    }
    for (const char* key : {"id", "name", "target", "display", "onDrop", "trigger"}) {
        Json j = good;
        j["zones"][0].erase(key);
        EXPECT_FALSE(Layouts::fromJson(j)) << "zone " << key;
    }
    {
        Json j = good;
        j["zones"][0]["target"].erase("height");
        EXPECT_FALSE(Layouts::fromJson(j));
    }
    struct Wrong { const char* key; Json value; };
    // A fraction is refused for gap, not truncated. cycleRepeated may be absent, but if present it
    // must have the right type.
    for (const auto& [key, value] : std::initializer_list<Wrong>{
             {"gap", "10"}, {"gap", 1.5}, {"drag", 1}, {"excluded", Json::array()}, {"cycleRepeated", "yes"}}) {
        Json j = good;
        j[key] = value;
        EXPECT_FALSE(Layouts::fromJson(j)) << key;
    }
    // Unknown keys are ignored, and a missing optional key decodes as unset without disturbing the
    // others.
    Json extra = good;
    extra["somethingElse"] = 3;
    extra.erase("cycleRepeated");
    auto decoded = Layouts::fromJson(extra);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->cycleRepeated);
    EXPECT_EQ(decoded->previewOpacity, 30);
}

TEST(Layouts, DecodeOrFallsBackThroughNlohmannHooks) {
    Json broken = Layouts().toJson();
    broken.erase("excluded");
    Layouts custom;
    custom.gap = 7;
    base::Defaults defaults;
    defaults.setDocument("layouts", broken);
    // One missing required key rejects the stored document, so the fallback comes back whole.
    EXPECT_EQ(base::decodeOr(defaults, "layouts", custom), custom);
    defaults.setDocument("layouts", custom.toJson());
    EXPECT_EQ(base::decodeOr(defaults, "layouts", Layouts()), custom);
}

TEST(Layouts, ZoneIdsAreUpperCaseUuids) {
    auto a = Zone::make(), b = Zone::make();
    EXPECT_NE(a.id, b.id);
    // The length must hold before index 14 is read; in the 8-4-4-4-12 form that position is the
    // version digit.
    ASSERT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.id[14], '4');
    for (char c : a.id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-');
}

TEST(Layouts, ActionsListSnapActionsThenZones) {
    Layouts l;
    Zone a = Zone::make(), b = Zone::make();
    b.name = "Editor";
    l.zones = {a, b};
    auto actions = l.actions();
    // 24 built-in actions plus two zones make 26, so the zones start at index 24 in their stored
    // order.
    ASSERT_EQ(actions.size(), 26u);
    EXPECT_EQ(actions[0], (std::pair<std::string, std::string>{"left", "Left half"}));
    EXPECT_EQ(actions[24].first, a.id);
    EXPECT_EQ(actions[25], (std::pair<std::string, std::string>{b.id, "Editor"}));
}

TEST(Layouts, Exclusions) {
    Layouts l;
    EXPECT_FALSE(l.excludes("org.example.app"));
    // Mixed case, a comma with a space, and a tab show that matching ignores case and accepts
    // several separators.
    l.excluded = "Org.Example.App, com.other.Tool\tnet.third";
    EXPECT_TRUE(l.excludes("org.example.app"));
    EXPECT_TRUE(l.excludes("COM.OTHER.TOOL"));
    EXPECT_TRUE(l.excludes("net.third"));
    // A prefix of a listed identifier does not match; entries are compared whole.
    EXPECT_FALSE(l.excludes("org.example"));
    EXPECT_FALSE(l.excludes(std::nullopt));
    EXPECT_FALSE(l.excludes(""));
}

TEST(Region, PlacementClampsAndRounds) {
    const base::Rect v{0, 25, 1440, 875};
    struct Case { Region region; base::Rect frame; };
    // Regions are percentages of the visible frame. A 5% height gives 43.75, rounded to 44.
    // Starting at 95% leaves 5% of the width, 72, whatever was asked for. A start of 120% is held
    // at 99%, 1425.6 rounded to 1426, and a zero width becomes 1%, 14.4 rounded to 14. Negative
    // origins move to 0 while the size stays 10%.
    for (auto [region, frame] : std::initializer_list<Case>{
             {{0, 0, 50, 100}, {0, 25, 720, 875}},
             {{40, 0, 20, 5}, {576, 25, 288, 44}},
             {{95, 0, 50, 100}, {1368, 25, 72, 875}},
             {{120, 0, 50, 100}, {1426, 25, 14, 875}},
             {{0, 0, 0, 100}, {0, 25, 14, 875}},
             {{-5, -5, 10, 10}, {0, 25, 144, 88}},
         }) {
        SCOPED_TRACE(::testing::Message() << region.x << "," << region.width);
        EXPECT_EQ(region.frame(v), frame);
    }
}
