// The shared layouts file: what it holds, when a list may be written or read, writing it
// whole or only when absent, and merging it with the local layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "snapping/ZoneFile.h"

using namespace snapping;
namespace fs = std::filesystem;

namespace {

// Fields other than the id and name keep the defaults of Zone, which the "fresh zone" case below
// shows to be valid.
Zone zone(std::string id, std::string name = "Custom layout") {
    Zone z;
    z.id = std::move(id);
    z.name = std::move(name);
    return z;
}

// The ids have the 8-4-4-4-12 UUID shape that valid() insists on. C has letters, so it can also be
// written in lower case for the case-sensitivity check; B is digits only and could not.
const std::string A = "6F1B3C2A-0D4E-4F5A-9B8C-7D6E5F4A3B2C";
const std::string B = "11111111-2222-3333-4444-555555555555";
const std::string C = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// Flattens a list to "id:name" strings, so a failed merge prints readably. Order counts in the
// comparison, but differences in target, trigger or display go unnoticed.
std::vector<std::string> ids(const std::vector<Zone>& zones) {
    std::vector<std::string> out;
    for (auto& z : zones) out.push_back(z.id + ":" + z.name);
    return out;
}

// A folder of the test's own, removed with its contents when the test leaves scope, even through a
// failed ASSERT. mkdtemp replaces the X's in place, so the pattern must be a writable string.
struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zonefile.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

}  // namespace

TEST(ZoneFile, Validity) {
    // Applies one change to an otherwise valid zone, so a rejection can be put down to that
    // change. It returns a one-element list; the mixed case below takes the zone back out with
    // [0].
    auto with = [](auto change) {
        Zone z = zone(A);
        change(z);
        return std::vector<Zone>{z};
    };
    struct Case {
        const char* what;
        std::vector<Zone> zones;
        bool valid;
    };
    // Positions and sizes share a scale ending at 100, and an area may touch the end but not pass
    // it: 60 + 40 = 100 is accepted, 60 + 41 = 101 is not. The trigger is held to this too (90 +
    // 20 = 110 fails), even while it is not in use.
    std::vector<Case> cases = {
        {"empty list", {}, true},
        {"fresh zone", {zone(A)}, true},
        {"two zones, same id", {zone(A), zone(A)}, false},
        {"ids differing only in case", {zone(C), zone("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")}, true},
        {"id a plain word", {zone("layout")}, false},
        {"id missing a character", {zone(A.substr(1))}, false},
        {"x 0 width 100", with([](Zone& z) { z.target = {0, 0, 100, 100}; }), true},
        {"x 100", with([](Zone& z) { z.target.x = 100; z.target.width = 0; }), false},
        {"width 0", with([](Zone& z) { z.target.width = 0; }), false},
        {"negative x", with([](Zone& z) { z.target.x = -1; }), false},
        {"x 60 width 41", with([](Zone& z) { z.target = {60, 0, 41, 100}; }), false},
        {"x 60 width 40", with([](Zone& z) { z.target = {60, 0, 40, 100}; }), true},
        {"y 60 height 41", with([](Zone& z) { z.target = {0, 60, 50, 41}; }), false},
        {"height 101", with([](Zone& z) { z.target = {0, 0, 50, 101}; }), false},
        {"trigger past the edge, drop area off", with([](Zone& z) { z.trigger = {90, 0, 20, 5}; }), false},
        {"display 32", with([](Zone& z) { z.display = 32; }), true},
        {"display 33", with([](Zone& z) { z.display = 33; }), false},
        {"display -1", with([](Zone& z) { z.display = -1; }), false},
        {"one bad zone among good ones", {zone(B), with([](Zone& z) { z.target.x = 99; })[0], zone(C)}, false},
    };
    for (auto& c : cases) EXPECT_EQ(ZoneFile::valid(c.zones), c.valid) << c.what;
}

TEST(ZoneFile, ReadsOnlyAWholeZonesArray) {
    EXPECT_EQ(ZoneFile{}.encode(), R"({"zones":[]})");
    auto written = ZoneFile{{zone(A, "Wide"), zone(B)}}.encode();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->find('\n'), std::string::npos);
    EXPECT_EQ(ZoneFile::decode(*written), (ZoneFile{{zone(A, "Wide"), zone(B)}}));

    // A complete zone as JSON, so the cases built around it fail only for what they add. The one
    // pairing it with a zone that has just an id and a name shows that one incomplete entry
    // refuses the whole file, rather than being dropped.
    const std::string good = nlohmann::json(zone(A)).dump();
    struct Case {
        std::string bytes;
        bool readable;
    };
    for (auto& [bytes, readable] : std::vector<Case>{
             {R"({"zones":[]})", true},
             {R"({"version":3,"zones":[)" + good + "]}", true},
             {R"({"layouts":[]})", false},
             {R"({"zones":{}})", false},
             {R"([])", false},
             {"not json", false},
             {R"({"zones":[)" + good + R"(,{"id":")" + B + R"(","name":"x"}]})", false},
             // Deeper than any file the program writes: refused before it can exhaust the stack.
             {R"({"zones":[],"more":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
         }) {
        EXPECT_EQ(ZoneFile::decode(bytes).has_value(), readable) << bytes;
    }
}

TEST(ZoneFile, Merges) {
    Zone a = zone(A, "A"), aEdited = zone(A, "A′"), b = zone(B, "B"), c = zone(C, "C");
    using List = std::vector<Zone>;
    // Zones match by id and the file's version wins. With true, local zones the file lacks are
    // appended: {A, C} with {A′, B} gives {A′, B, C}. With false the file's list simply replaces
    // the local one, so an empty file leaves nothing.
    EXPECT_EQ(ids(mergeZones(List{a, c}, List{aEdited, b}, true)), ids(List{aEdited, b, c}));
    EXPECT_EQ(ids(mergeZones(List{a, c}, List{aEdited, b}, false)), ids(List{aEdited, b}));
    EXPECT_TRUE(mergeZones(List{a, b, c}, List{}, false).empty());
    EXPECT_EQ(ids(mergeZones(List{a, b}, List{}, true)), ids(List{a, b}));
}

TEST(ZoneFile, MergeKeepingLocalEditsLosesNothingUnseen) {
    Zone a = zone(A, "A"), b = zone(B, "B"), c = zone(C, "C");
    Zone aMine = zone(A, "A mine"), bTheirs = zone(B, "B theirs");
    using List = std::vector<Zone>;
    struct Case {
        const char* what;
        List local, remote;
        // The list both sides last had in common, which tells an edit or removal from an untouched
        // zone. With nullopt nothing can be called removed, so zones found on just one side stay,
        // and the local version wins where both have the id.
        std::optional<List> base;
        List merged;
    };
    for (auto& t : std::vector<Case>{
             {"no base: local edits and additions kept, the file's additions too", {aMine, c}, {a, b}, std::nullopt,
              {aMine, b, c}},
             {"edited here, edited there: each side keeps what changed", {aMine, b}, {a, bTheirs}, List{a, b},
              {aMine, bTheirs}},
             {"removed there, untouched here: removed", {a, b}, {a}, List{a, b}, {a}},
             {"removed there, edited here: kept", {a, zone(B, "B mine")}, {a}, List{a, b}, {a, zone(B, "B mine")}},
             {"removed here: stays removed", {a}, {a, b}, List{a, b}, {a}},
             {"added on both sides", {a, c}, {a, b}, List{a}, {a, b, c}},
         }) {
        EXPECT_EQ(ids(mergeKeepingLocalEdits(t.local, t.remote, t.base)), ids(t.merged)) << t.what;
    }
}

TEST(ZoneFile, MergedLayoutsTakeTheirShortcutsAlong) {
    Layouts current;
    current.zones = {zone(A, "A"), zone(B, "B")};
    current.shortcuts[A] = "ctrl+opt+1";
    current.shortcuts[B] = "ctrl+opt+2";
    // Shortcuts are keyed by zone id, so A keeps its own through the rename, while B's goes with
    // its zone.
    auto next = withMergedZones(current, {zone(A, "Renamed")}, current.zones);
    EXPECT_EQ(next.shortcuts[A], "ctrl+opt+1");
    // contains, not [], because indexing a missing key would insert it.
    EXPECT_FALSE(next.shortcuts.contains(B));
    EXPECT_EQ(next.zones, (std::vector<Zone>{zone(A, "Renamed")}));
}

TEST(ZoneFile, CreateOnlyWriteLeavesAnExistingFileAlone) {
    TempFolder folder;
    auto file = folder.path / ZoneFile::fileName;
    // The result is empty on success and holds an error otherwise, hence EXPECT_FALSE for a write
    // that worked. The last argument asks for creation only.
    EXPECT_FALSE(writeSharedFile(R"({"zones":[]})", file, true));
    EXPECT_EQ(base::readFile(file), R"({"zones":[]})");

    auto refused = writeSharedFile("other", file, true);
    ASSERT_TRUE(refused);
    // exists separates "the file was already there" from other failures, such as the missing
    // parent folder below, which is not created on demand.
    EXPECT_TRUE(refused->exists);
    EXPECT_EQ(base::readFile(file), R"({"zones":[]})");

    EXPECT_FALSE(writeSharedFile("replaced", file, false));
    EXPECT_EQ(base::readFile(file), "replaced");
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);

    auto missingFolder = writeSharedFile("x", folder.path / "gone" / ZoneFile::fileName, true);
    ASSERT_TRUE(missingFolder);
    EXPECT_FALSE(missingFolder->exists);

    // Reading does not depend on the content being a zones list: "replaced" is no JSON, yet it is
    // returned with the hash of its exact bytes.
    auto read = readSharedFile(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->hash, sha256("replaced"));
    EXPECT_NE(sha256("replaced"), sha256("replaced "));
}
