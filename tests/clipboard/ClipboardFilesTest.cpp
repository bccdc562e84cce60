// The files on disk: format, round trip, modes, atomic replacement, a bad record, a file
// that is not a list, and a clear that races a queued write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "clipboard/ClipboardFiles.h"
#include "clipboard/EarlyPins.h"

using namespace clipboard;
namespace fs = std::filesystem;

namespace {

struct TempFolder {
    fs::path path = base::makePrivateTempDirectory("clipfiles");
    ~TempFolder() { fs::remove_all(path); }
};

mode_t modeOf(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

std::string read(const fs::path& p) { return base::readFile(p).value_or("<missing>"); }

void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path().filename());
    return out;
}

ClipStore::Entry fileEntry(Clip clip, bool pinned, double copiedAt = 10.5) {
    return {newEntryId(), std::move(clip), pinned, "Editor", "org.example.editor", wallTimeFromReferenceSeconds(copiedAt)};
}

}  // namespace

TEST(ClipboardFiles, RoundTripOfEveryKindInTheFileFormat) {
    TempFolder tmp;
    auto pins = tmp.path / "Brisklet" / "clipboard-pins.json";
    base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
    ClipboardFiles files(pins, tmp.path / "Brisklet" / "clipboard-history.json", queue);
    ::umask(0);  // the modes hold whatever the creation mask
    std::vector<ClipStore::Entry> entries{fileEntry(Clip::makeText("a/b \"q\""), true), fileEntry(Clip::makeFiles({"/x y/z"}), true),
                                          fileEntry(Clip::makeImage({1, 2, 3}, true), true),
                                          fileEntry(Clip::makeImage({9}, false), true), fileEntry(Clip::makeText("unpinned"), false)};
    ASSERT_TRUE(files.savePins(entries));
    ::umask(022);
    EXPECT_EQ(modeOf(tmp.path / "Brisklet"), 0700u);
    EXPECT_EQ(modeOf(pins), 0600u);

    auto first = entries[0];
    std::string expectedFirst = "[{\"id\":\"" + first.id +
                                "\",\"kind\":\"text\",\"text\":\"a\\/b \\\"q\\\"\",\"sourceName\":\"Editor\","
                                "\"sourceBundleID\":\"org.example.editor\",\"copiedAt\":10.5}";
    EXPECT_TRUE(read(pins).starts_with(expectedFirst)) << read(pins);
    EXPECT_NE(read(pins).find("\"paths\":[\"\\/x y\\/z\"]"), std::string::npos);
    EXPECT_NE(read(pins).find("\"kind\":\"png\",\"data\":\"AQID\""), std::string::npos);

    auto back = files.loadPins();
    entries.pop_back();
    EXPECT_EQ(back, entries);

    // A second save swaps in a new file and leaves no temporary file behind.
    ASSERT_TRUE(files.savePins({entries[0]}));
    EXPECT_EQ(files.loadPins().size(), 1u);
    EXPECT_TRUE(leftovers(tmp.path / "Brisklet").empty());

    // No pins: the file goes, also when there is none.
    EXPECT_TRUE(files.savePins({fileEntry(Clip::makeText("u"), false)}));
    EXPECT_FALSE(fs::exists(pins));
    EXPECT_TRUE(files.savePins({}));
}

TEST(ClipboardFiles, BadRecordsAreSkippedOneByOne) {
    TempFolder tmp;
    auto pins = tmp.path / "clipboard-pins.json";
    base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
    ClipboardFiles files(pins, std::nullopt, queue);
    const std::string good = R"({"id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C5D","kind":"text","text":"kept","copiedAt":0})";
    const std::string lower = R"({"id":"0a6c3b5e-1d2f-4a3b-8c9d-0e1f2a3b4c5e","kind":"files","paths":["/missing/file"],"copiedAt":1,"extra":true})";
    struct Case {
        const char* name;
        std::string bad;
    };
    for (const auto& [name, bad] : std::initializer_list<Case>{
             {"unknown kind", R"({"id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C50","kind":"movie","copiedAt":0})"},
             {"empty text", R"({"id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C51","kind":"text","text":"","copiedAt":0})"},
             {"no copiedAt", R"({"id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C52","kind":"text","text":"x"})"},
             {"id not a UUID", R"({"id":"pin-1","kind":"text","text":"x","copiedAt":0})"},
             {"member of the wrong type", R"({"id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C53","kind":"text","text":5,"copiedAt":0})"},
             {"data not base64", R"({"id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C54","kind":"png","data":"***","copiedAt":0})"},
             {"not an object", "7"},
         }) {
        SCOPED_TRACE(name);
        put(pins, "[" + good + "," + bad + "," + lower + "]");
        auto loaded = files.loadPins();
        ASSERT_EQ(loaded.size(), 2u);
        EXPECT_EQ(loaded[0].clip.text, "kept");
        EXPECT_TRUE(loaded[0].pinned);
        EXPECT_EQ(loaded[0].copiedAt, wallTimeFromReferenceSeconds(0));
        EXPECT_EQ(loaded[1].id, "0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C5E");
        EXPECT_EQ(loaded[1].clip.paths, (std::vector<std::string>{"/missing/file"}));
    }
    // 0 seconds is the first moment of 2001 in UTC.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(wallTimeFromReferenceSeconds(0)), 978307200);
}

// The records are read as the parser goes, never as a whole document: what only the shape
// around a value tells apart must still come out as it would from the document, whichever
// of the two readers takes the text.
TEST(ClipboardFiles, RecordsAreToldByTheirPlaceInTheList) {
    TempFolder tmp;
    auto pins = tmp.path / "clipboard-pins.json";
    base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
    ClipboardFiles files(pins, std::nullopt, queue);
    const std::string id = R"("id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C60")";
    const std::string inner = R"({"id":"0A6C3B5E-1D2F-4A3B-8C9D-0E1F2A3B4C61","kind":"text","text":"inner","copiedAt":1})";
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> texts;  // of the entries read, in order
    };
    for (const auto& c : std::initializer_list<Case>{
             {"a repeated member counts by its last value",
              "[{" + id + R"(,"kind":"text","text":"first","text":"last","copiedAt":0}])", {"last"}},
             {"a repeated member whose last value has the wrong type",
              "[{" + id + R"(,"kind":"text","text":"first","text":5,"copiedAt":0}])", {}},
             {"a record inside an unknown member is not one of the list's",
              "[{" + id + R"(,"kind":"text","text":"outer","copiedAt":0,"extra":{"more":[)" + inner + R"(,[[{}]]]},"sourceName":null}])",
              {"outer"}},
             {"a record inside a list inside the list is not one of the list's", "[[" + inner + "]," + inner + "]", {"inner"}},
             {"paths that are not a list", "[{" + id + R"(,"kind":"files","paths":"/a","copiedAt":0}])", {}},
             {"a path that is not a text", "[{" + id + R"(,"kind":"files","paths":["/a",["/b"]],"copiedAt":0}])", {}},
             {"a known member that is an object", "[{" + id + R"(,"kind":"text","text":{"text":"x"},"copiedAt":0}])", {}},
             // Valid JSON that the quick reader turns down is still read record by record.
             {"an integer past 64 bits in an unknown member",
              "[" + inner + ",{" + id + R"(,"kind":"text","text":"outer","copiedAt":0,"extra":123456789012345678901234567890}])",
              {"inner", "outer"}},
             {"an unknown member nested 40 deep",
              "[{" + id + R"(,"kind":"text","text":"outer","copiedAt":0,"extra":)" + std::string(40, '[') +
                  std::string(40, ']') + "}]",
              {"outer"}},
             {"a byte order mark", "\xEF\xBB\xBF[" + inner + "]", {"inner"}},
         }) {
        SCOPED_TRACE(c.name);
        put(pins, c.file);
        std::vector<std::string> texts;
        for (const auto& e : files.loadPins()) texts.push_back(e.clip.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_TRUE(fs::exists(pins));
    }
    // A list nested deeper than any document the program writes is not read, and is kept aside.
    put(pins, "[" + std::string(250, '[') + std::string(250, ']') + "," + inner + "]");
    EXPECT_TRUE(files.loadPins().empty());
    EXPECT_FALSE(fs::exists(pins));
}

TEST(ClipboardFiles, AFileThatIsNotAListIsKeptAside) {
    TempFolder tmp;
    auto pins = tmp.path / "clipboard-pins.json";
    base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
    ClipboardFiles files(pins, std::nullopt, queue);
    put(pins, "{\"truncated\": [");
    EXPECT_TRUE(files.loadPins().empty());
    EXPECT_FALSE(fs::exists(pins));
    int aside = 0;
    for (auto& e : fs::directory_iterator(tmp.path))
        if (e.path().filename().string().starts_with("clipboard-pins.json.unreadable-")) {
            ++aside;
            EXPECT_EQ(read(e.path()), "{\"truncated\": [");
        }
    EXPECT_EQ(aside, 1);
    // The next save starts a fresh file; the kept copy stays.
    EXPECT_TRUE(files.savePins({fileEntry(Clip::makeText("new"), true)}));
    EXPECT_EQ(files.loadPins().size(), 1u);
}

TEST(ClipboardFiles, AFileThatCannotBeReadIsNeverWrittenOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempFolder tmp;
    auto pins = tmp.path / "clipboard-pins.json";
    put(pins, "[]");
    ::chmod(pins.c_str(), 0);
    base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
    ClipboardFiles files(pins, std::nullopt, queue);
    EXPECT_TRUE(files.loadPins().empty());
    EXPECT_FALSE(files.savePins({fileEntry(Clip::makeText("new"), true)}));
    ::chmod(pins.c_str(), 0600);
    EXPECT_EQ(read(pins), "[]");
}

TEST(ClipboardFiles, BadFilesAreLeftAsTheyAre) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& file)> plant;
        bool staysALink;  // a link that cannot be read is neither followed nor replaced
    };
    for (auto& c : std::vector<Case>{
             {"a loop of links",
              [](const fs::path& f) {
                  fs::create_symlink(f.string() + ".other", f);
                  fs::create_symlink(f, f.string() + ".other");
              },
              true},
             {"a link to itself", [](const fs::path& f) { fs::create_symlink(f, f); }, true},
             {"nested deeper than any entry",
              [](const fs::path& f) { put(f, std::string(100000, '[') + std::string(100000, ']')); }, false},
         }) {
        SCOPED_TRACE(c.name);
        for (bool pins : {true, false}) {
            TempFolder tmp;
            auto file = tmp.path / (pins ? "clipboard-pins.json" : "clipboard-history.json");
            c.plant(file);
            base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
            ClipboardFiles files(pins ? std::optional(file) : std::nullopt, pins ? std::nullopt : std::optional(file), queue);
            EXPECT_TRUE((pins ? files.loadPins() : files.loadHistory()).empty());
            auto e = fileEntry(Clip::makeText("new"), pins);
            if (pins) files.savePins({e});
            else files.saveHistoryAsync({e});
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(file)), c.staysALink);
        }
    }
}

// One rule for links, as for the settings file: the link stays, its target is written.
TEST(ClipboardFiles, ALinkedFileIsWrittenThroughItsLink) {
    TempFolder tmp;
    auto target = tmp.path / "kept-elsewhere.json";
    auto history = tmp.path / "clipboard-history.json";
    put(target, "[]");
    fs::create_symlink(target, history);
    base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
    ClipboardFiles files(std::nullopt, history, queue);
    EXPECT_TRUE(files.loadHistory().empty());
    files.saveHistoryAsync({fileEntry(Clip::makeText("through the link"), false)});
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(history)));
    EXPECT_NE(read(target).find("through the link"), std::string::npos) << read(target);
    EXPECT_EQ(modeOf(target), 0600u);
}

TEST(ClipboardFiles, TheTemporaryFileFollowsNoLink) {
    TempFolder tmp;
    auto folder = tmp.path / "Brisklet";
    auto elsewhere = tmp.path / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_FALSE(writeAtomic({PersistedPin::fromEntry(fileEntry(Clip::makeText("x"), true))}, folder / "clipboard-pins.json"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(ClipboardFiles, ClearingIsOrderedAfterQueuedWrites) {
    TempFolder tmp;
    auto history = tmp.path / "clipboard-history.json";
    base::SerialQueue queue("com.brisklet.clipboard.history-io");
    ClipboardFiles files(std::nullopt, history, queue);

    // Hold the queue so the save is still waiting when the clear comes.
    std::promise<void> release;
    auto gate = release.get_future().share();
    queue.async([gate] { gate.wait(); });
    files.saveHistoryAsync({fileEntry(Clip::makeText("secret-ish"), false)});
    auto clearing = std::async(std::launch::async, [&] { files.clearHistory(); });
    release.set_value();
    clearing.get();
    queue.drain();
    EXPECT_FALSE(fs::exists(history));
}

// The program's start reads the pins on a queue of their own; the history takes that read
// instead of reading the file again, and acts on what it found as on a read of its own.
TEST(ClipboardFiles, PinsReadEarlyAreTakenOnceAndActedOnByTheirTaker) {
    TempFolder tmp;
    auto pins = tmp.path / "clipboard-pins.json";
    auto other = tmp.path / "other-pins.json";
    base::SerialQueue queue("io", base::SerialQueue::Mode::Inline);
    ClipboardFiles files(pins, std::nullopt, queue), otherFiles(other, std::nullopt, queue);
    ASSERT_TRUE(files.savePins({fileEntry(Clip::makeText("one"), true), fileEntry(Clip::makeText("two"), true)}));
    ASSERT_TRUE(otherFiles.savePins({fileEntry(Clip::makeText("other"), true)}));
    auto earlyQueue = [] { base::SerialQueue::named("com.brisklet.clipboard.early-pins").drain(); };

    startReadingPinsEarly(pins);
    earlyQueue();
    // Changed after the early read: the taker gets what was read then, once.
    put(pins, "[]");
    EXPECT_EQ(otherFiles.loadPins().size(), 1u);  // another file is read as usual
    EXPECT_EQ(files.loadPins().size(), 2u);
    EXPECT_TRUE(files.loadPins().empty());

    // A file that is not a list is kept aside by the taker, on its own thread.
    put(pins, "{\"truncated\": [");
    startReadingPinsEarly(pins);
    earlyQueue();
    EXPECT_TRUE(fs::exists(pins));
    EXPECT_TRUE(files.loadPins().empty());
    EXPECT_FALSE(fs::exists(pins));

    // Let go: the file is read as it is now.
    ASSERT_TRUE(files.savePins({fileEntry(Clip::makeText("three"), true)}));
    startReadingPinsEarly(pins);
    dropEarlyPins();
    ASSERT_TRUE(files.savePins({}));
    EXPECT_TRUE(files.loadPins().empty());
}
