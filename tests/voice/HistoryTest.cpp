// The transcript history on disk: what a restart reads back, the faults that pause saving
// without touching the file, expiry, removal and export.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "support/BlackBox.h"
#include "voice/History.h"

namespace {

namespace fs = std::filesystem;
using voice::Entry;
using voice::History;

constexpr double kNow = 800000000;  // seconds since 2001

struct HistoryFixture : ::testing::Test {
    HistoryFixture() : folder(base::makePrivateTempDirectory("larkspin-history")), root(folder / "Brisklet/History") {}
    ~HistoryFixture() override {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, ec);
        fs::remove_all(folder, ec);
    }
    static Entry entry(std::string title, double when = kNow, std::string text = "hello") {
        return {voice::newEntryId(), when, std::move(title), {{0, 1.5, std::move(text), std::nullopt}}, false};
    }
    std::string index() { return base::readFile(root / "entries.json").value_or("<none>"); }
    void writeIndex(std::string_view bytes) {
        fs::create_directories(root);
        std::ofstream(root / "entries.json", std::ios::binary) << bytes;
    }

    fs::path folder;
    fs::path root;
};

TEST_F(HistoryFixture, StoredTranscriptsSurviveARestartNewestFirstWithTheirAudio) {
    {
        History h(root);
        EXPECT_FALSE(h.load());
        EXPECT_FALSE(h.store(entry("Default", kNow - 10), std::nullopt));
        std::vector<float> samples(16000, 0.25f);
        EXPECT_FALSE(h.store(entry("Email", kNow), samples));
    }
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
    History again(root);
    EXPECT_FALSE(again.load());
    ASSERT_EQ(again.entries().size(), 2u);
    const Entry& newest = again.entries()[0];
    EXPECT_EQ(newest.title, "Email");
    EXPECT_TRUE(newest.audio);
    EXPECT_EQ(fs::file_size(root / (newest.id + ".wav")), 44u + 2 * 16000);
    EXPECT_FALSE(again.entries()[1].audio);
    EXPECT_EQ(again.entries()[1].cues, (std::vector<speech::Cue>{{0, 1.5, "hello", std::nullopt}}));
    // The index is one compact array of exactly the five keys.
    auto text = index();
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\"audio\":true"), std::string::npos);
}

TEST_F(HistoryFixture, DecodesTheDocumentsItWritesAndRefusesEveryBadElement) {
    const std::string good = R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","when":1.5,"title":"t","cues":[{"start":0,"end":1,"text":"a"}],"audio":false,"extra":1})";
    struct Case { std::string doc; bool ok; };
    for (const auto& [doc, ok] : std::vector<Case>{
             {"[]", true},
             {"[" + good + "]", true},
             {"{}", false},
             {"[" + good + ",1]", false},
             {R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","when":1,"title":"t","cues":[]}])", false},  // no audio
             {R"([{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","when":1,"title":"t","cues":[],"audio":false}])", false},
             {R"([{"id":"../../x","when":1,"title":"t","cues":[],"audio":true}])", false},
             {R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","when":"1","title":"t","cues":[],"audio":false}])", false},
             {R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","when":1,"title":"t","cues":[{"text":"a"}],"audio":false}])", false},
             {std::string(10000, '[') + std::string(10000, ']'), false},
             {"not json", false},
         }) {
        SCOPED_TRACE(doc.substr(0, 80));
        EXPECT_EQ(voice::decodeHistory(doc).has_value(), ok);
    }
}

TEST_F(HistoryFixture, AnIndexThatCannotBeReadPausesSavingAndStaysUntouched) {
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string badId = R"([{"id":"../../x","when":1,"title":"t","cues":[],"audio":true}])";
    struct Case { const char* name; std::function<void(const fs::path&)> make; };
    std::vector<Case> cases{
        {"invalid JSON", [&](const fs::path&) { writeIndex("{oops"); }},
        {"id not a UUID", [&](const fs::path&) { writeIndex(badId); }},
        {"10,000 levels", [&](const fs::path&) { writeIndex(deep); }},
        {"a FIFO", [&](const fs::path& p) { fs::create_directories(root); ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link", [&](const fs::path& p) {
             fs::create_directories(root);
             std::ofstream(folder / "elsewhere.json") << "[]";
             fs::create_symlink(folder / "elsewhere.json", p);
         }},
        {"a folder", [&](const fs::path& p) { fs::create_directories(p); }},
    };
    if (::geteuid() != 0)
        cases.push_back({"no read permission", [&](const fs::path& p) { writeIndex("[]"); fs::permissions(p, fs::perms::none); }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(root, ec);
        const auto path = root / "entries.json";
        c.make(path);
        auto before = fs::symlink_status(path).type();
        auto beforeBytes = fs::is_regular_file(fs::symlink_status(path)) ? base::readFile(path) : std::nullopt;
        History h(root);
        EXPECT_EQ(h.load(), std::string(voice::kHistoryPaused));
        EXPECT_FALSE(h.writable());
        EXPECT_TRUE(h.entries().empty());
        EXPECT_FALSE(h.store(entry("new"), std::vector<float>(160, 0.1f)));
        EXPECT_FALSE(h.remove({"3F2504E0-4F89-41D3-9A0C-0305E82C3301"}));
        EXPECT_FALSE(h.expire(7, kNow));
        EXPECT_EQ(fs::symlink_status(path).type(), before);
        if (beforeBytes) {
            EXPECT_EQ(base::readFile(path), beforeBytes);
        }
        // Only what was put there: no WAV, no path built from the bad id.
        int items = 0;
        for ([[maybe_unused]] auto& item : fs::directory_iterator(root)) ++items;
        EXPECT_EQ(items, 1);
        EXPECT_FALSE(fs::exists(folder / "x.wav"));
    }
}

TEST_F(HistoryFixture, ExpiryDropsOnlyEntriesPastTheDaysAndNeverForACountBelowOne) {
    History h(root);
    h.load();
    auto old = entry("old", kNow - 7 * 86400 - 1);
    auto recent = entry("recent", kNow - 6 * 86400 - 23 * 3600);
    ASSERT_FALSE(h.store(old, std::vector<float>(160, 0.f)));
    ASSERT_FALSE(h.store(recent, std::nullopt));
    for (std::int64_t days : {0, -1, -7}) {
        SCOPED_TRACE(days);
        EXPECT_FALSE(h.expire(days, kNow));
        EXPECT_EQ(h.entries().size(), 2u);
    }
    EXPECT_FALSE(h.expire(7, kNow));
    ASSERT_EQ(h.entries().size(), 1u);
    EXPECT_EQ(h.entries()[0].title, "recent");
    EXPECT_FALSE(fs::exists(root / (old.id + ".wav")));
    History again(root);
    again.load();
    EXPECT_EQ(again.entries().size(), 1u);
}

TEST_F(HistoryFixture, RemovalToleratesAWavDeletedByHandAndStopsOnOneThatWillNotGo) {
    History h(root);
    h.load();
    auto a = entry("a"), b = entry("b");
    ASSERT_FALSE(h.store(a, std::vector<float>(160, 0.f)));
    ASSERT_FALSE(h.store(b, std::vector<float>(160, 0.f)));
    fs::remove(root / (a.id + ".wav"));
    EXPECT_FALSE(h.remove({a.id}));
    EXPECT_EQ(h.entries().size(), 1u);

    // A WAV that will not go, even for root: a folder with something in it under its name.
    fs::remove(root / (b.id + ".wav"));
    fs::create_directories(root / (b.id + ".wav") / "inside");
    EXPECT_EQ(h.remove({b.id}), std::string(voice::kRemoveFailed));
    EXPECT_EQ(h.entries().size(), 1u) << "nothing removed when a WAV stays";
}

TEST_F(HistoryFixture, EditRewritesTheIndexAndARefusedWriteRestoresTheOldEntry) {
    History h(root);
    h.load();
    auto e = entry("title");
    ASSERT_FALSE(h.store(e, std::nullopt));
    auto edited = h.entries()[0];
    edited.cues[0].text = "edited";
    EXPECT_FALSE(h.edit(edited));
    History again(root);
    again.load();
    EXPECT_EQ(again.entries()[0].cues[0].text, "edited");

    // An index that cannot be replaced, even by root: a folder with something in it.
    fs::remove(root / "entries.json");
    fs::create_directories(root / "entries.json" / "inside");
    auto twice = edited;
    twice.title = "renamed";
    EXPECT_EQ(h.edit(twice), std::string(voice::kEditFailed));
    EXPECT_EQ(h.entries()[0], edited);
    // The next write holds the old entry, not the refused edit, in the bytes a whole encoding gives.
    fs::remove_all(root / "entries.json");
    ASSERT_FALSE(h.store(entry("later"), std::nullopt));
    ASSERT_FALSE(h.remove({h.entries()[0].id}));
    EXPECT_EQ(index(), voice::encodeHistory(h.entries()));
    EXPECT_EQ(index().find("renamed"), std::string::npos);
}

TEST_F(HistoryFixture, ExportWritesExactlyTheRenderedCues) {
    Entry e = entry("Meeting");
    e.cues = {{0, 1.25, "one", 0}, {1.25, 3, "two", 1}};
    fs::create_directories(folder / "out");
    for (std::string format : {"txt", "srt", "vtt"}) {
        SCOPED_TRACE(format);
        auto path = folder / "out" / ("Meeting." + format);
        EXPECT_FALSE(History::exportEntry(e, format, path));
        EXPECT_EQ(base::readFile(path), speech::Cue::render(e.cues, format));
    }
    EXPECT_EQ(History::exportEntry(e, "txt", folder / "missing" / "x.txt"), std::string(voice::kExportFailed));
}

}  // namespace

namespace {

// The fixture of an earlier release's history folder, copied where a test may change things.
struct LegacyHistory : HistoryFixture {
    LegacyHistory() : legacy(folder / "Larkspin/History") {
        fs::create_directories(legacy.parent_path());
        fs::copy(testing_support::fixturePath("voice/legacy-history"), legacy, fs::copy_options::recursive);
    }
    std::map<std::string, std::string> contents(const fs::path& where) {
        std::map<std::string, std::string> out;
        for (auto& item : fs::directory_iterator(where))
            out[item.path().filename().string()] =
                item.is_regular_file() ? base::readFile(item.path()).value_or("<unread>") : "<other>";
        return out;
    }
    fs::path legacy;
    static constexpr const char* kWithAudio = "6F9619FF-8B86-4D01-B42D-00C04FC964FF";
};

TEST_F(LegacyHistory, IsCopiedOnceWithEverythingInItAndLeftAsItWas) {
    const auto before = contents(legacy);
    ASSERT_EQ(before.size(), 3u);  // the index, one WAV, a hidden file
    History h(root, legacy);
    h.migrateLegacyIfNeeded();
    EXPECT_EQ(h.load(), std::nullopt);
    ASSERT_EQ(h.entries().size(), 2u);
    EXPECT_EQ(h.entries()[0].title, "Standup");
    EXPECT_TRUE(h.entries()[0].audio);
    EXPECT_EQ(h.entries()[1].cues[0].text, "oat milk and lemons");
    EXPECT_EQ(contents(root), before);
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);

    // Saving goes to the new folder only; a second start copies nothing again.
    EXPECT_FALSE(h.store(entry("new"), std::nullopt));
    EXPECT_EQ(contents(legacy), before);
    std::ofstream(legacy / "late.txt") << "after";
    History again(root, legacy);
    again.migrateLegacyIfNeeded();
    EXPECT_EQ(again.load(), std::nullopt);
    EXPECT_EQ(again.entries().size(), 3u);
    EXPECT_FALSE(fs::exists(root / "late.txt"));
}

TEST_F(LegacyHistory, NeverOverwritesWhatTheNewFolderHolds) {
    fs::create_directories(root);
    std::ofstream(root / (std::string(kWithAudio) + ".wav")) << "newer";
    History h(root, legacy);
    h.migrateLegacyIfNeeded();
    EXPECT_EQ(base::readFile(root / (std::string(kWithAudio) + ".wav")), "newer");
    EXPECT_TRUE(fs::exists(root / ".notes"));
    EXPECT_EQ(h.load(), std::nullopt);
    EXPECT_EQ(h.entries().size(), 2u);

    // A folder without a legacy one, or one whose own index is there: nothing to do.
    fs::remove_all(folder / "plain");
    History plain(folder / "plain");
    plain.migrateLegacyIfNeeded();
    EXPECT_FALSE(fs::exists(folder / "plain"));
    writeIndex("[]");
    fs::remove(root / ".notes");
    History indexed(root, legacy);
    indexed.migrateLegacyIfNeeded();
    EXPECT_FALSE(fs::exists(root / ".notes"));
    EXPECT_EQ(indexed.load(), std::nullopt);
    EXPECT_TRUE(indexed.entries().empty());
}

TEST_F(LegacyHistory, AFailedCopyReadsTheLegacyIndexAndTheNextSaveWritesTheNewOne) {
    // A FIFO cannot be copied: the copying stops there, wherever it comes in the listing.
    ASSERT_EQ(::mkfifo((legacy / "pipe").c_str(), 0600), 0);
    const auto legacyIndex = base::readFile(legacy / "entries.json");
    History h(root, legacy);
    h.migrateLegacyIfNeeded();
    EXPECT_EQ(h.load(), std::nullopt);
    ASSERT_EQ(h.entries().size(), 2u);
    EXPECT_TRUE(h.writable());
    EXPECT_FALSE(h.store(entry("after the failure"), std::nullopt));
    auto written = voice::decodeHistory(index());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 3u);
    EXPECT_EQ((*written)[0].title, "after the failure");
    EXPECT_EQ(base::readFile(legacy / "entries.json"), legacyIndex);

    // An undecodable legacy index pauses saving and stays as it is, as one of our own would.
    fs::remove_all(root);
    fs::remove(legacy / "pipe");
    std::ofstream(legacy / "entries.json", std::ios::trunc) << "{oops";
    History broken(root, legacy);
    broken.migrateLegacyIfNeeded();
    EXPECT_EQ(broken.load(), std::string(voice::kHistoryPaused));
    EXPECT_FALSE(broken.writable());
    EXPECT_EQ(base::readFile(legacy / "entries.json"), "{oops");
}

}  // namespace
