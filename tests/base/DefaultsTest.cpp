/*
 * Runs a key-value settings store against real files in throwaway folders and checks both what it
 * answers in memory and what is left on disk. Most tests follow one path: put something at the
 * file's place, open a store there, change a key, then open a second store on the same path to see
 * what was really saved. The log sink is shared by the whole process, so a test that sets one
 * captures or silences the lines and resets it before its own variables go away. Tests that take
 * rights away from a folder give them back before the folder is deleted.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "base/AtomicFile.h"
#include "base/DefaultsJson.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace fs = std::filesystem;

namespace {
// A private folder that lives as long as the test's scope. The destructor uses the throwing form
// of remove_all, and an exception leaving a destructor ends the process, so a test must make the
// folder deletable again before the scope closes.
struct TempFolder {
    fs::path path = base::makePrivateTempDirectory("defaults-test");
    ~TempFolder() { fs::remove_all(path); }
};

// A small document type for the store. The macro generates the JSON conversions, and its reading
// half throws when a key is absent or has the wrong type, which is what the fallback tests rely
// on.
struct Layout {
    int gap = 0;
    std::string name = "default";
    NLOHMANN_DEFINE_TYPE_INTRUSIVE(Layout, gap, name)
};

// A file that cannot be read gives a marker text, so a lost file fails a comparison visibly and is
// not mistaken for an empty one.
std::string slurp(const fs::path& p) { return base::readFile(p).value_or("<missing>"); }
}  // namespace

TEST(Defaults, ValuesKeepTheirTypesAcrossARestart) {
    TempFolder dir;
    // The cfg folder does not exist yet, so the first save has to create it.
    auto file = dir.path / "cfg" / "defaults.json";
    {
        // The inner scope destroys this store before the next one opens, so the values below can
        // come from the file alone.
        base::Defaults d(file);
        d.setBoolean("blockCmdQ", true);
        d.setInteger("panelDelayMS", 250);
        d.setNumber("gap", 4.5);
        d.setString("quitGuardMode", "hold");
        // 0 and 255 are the ends of the byte range; both must survive being stored as JSON.
        d.setData("blob", {0, 1, 2, 255});
        d.setDocument("layouts", Layout{8, "mine"});
    }
    base::Defaults again(file);
    EXPECT_EQ(again.boolean("blockCmdQ"), true);
    EXPECT_EQ(again.integer("panelDelayMS"), 250);
    EXPECT_EQ(again.number("gap"), 4.5);
    EXPECT_EQ(again.string("quitGuardMode"), "hold");
    EXPECT_EQ(again.data("blob"), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    auto layout = base::decodeOr(again, "layouts", Layout{});
    EXPECT_EQ(layout.gap, 8);
    EXPECT_EQ(layout.name, "mine");
    // The file is private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Defaults, ReadersAnswerOnlyForConvertibleValues) {
    base::Defaults d;
    d.set("text", "yes");
    d.set("one", 1);
    d.set("half", 0.5);
    d.set("flag", false);
    // The answer expected from each reader, where nullopt means that it refuses the value. The
    // integer 1 counts as true and false counts as 0, but 0.5 is true without being an integer,
    // and no number or flag turns into text.
    struct Case {
        const char* key;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
        std::optional<std::string> text;
    };
    for (auto c : {Case{"text", std::nullopt, std::nullopt, "yes"}, Case{"one", true, 1, std::nullopt},
                   Case{"half", true, std::nullopt, std::nullopt}, Case{"flag", false, 0, std::nullopt},
                   Case{"missing", std::nullopt, std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.boolean(c.key), c.boolean);
        EXPECT_EQ(d.integer(c.key), c.integer);
        EXPECT_EQ(d.string(c.key), c.text);
    }
}

TEST(Defaults, DeclaredSettingsReadTheirDefaultUnlessTheStoredValueCounts) {
    static constexpr base::Setting<bool> kFlag{"flag", true};
    // The third member decides which stored values count: here 0 and 400. The default of 150 would
    // fail that check itself, so a default is handed out without being checked.
    static constexpr base::Setting<std::int64_t> kDelay{"delay", 150, [](const std::int64_t& ms) { return ms == 0 || ms == 400; }};
    static constexpr base::Setting<std::string> kMode{"mode", "hold"};
    // One stored value and what three settings of different types make of it. The number 75 is
    // true as a flag, is refused by the delay's check and so reads as 150, and leaves the mode at
    // "hold" because it is not text. 400.0 has no fraction, so it passes as the integer 400.
    struct Case {
        const char* what;
        base::Defaults::Json stored;  // null: nothing stored
        bool flag;
        std::int64_t delay;
        std::string mode;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"missing", nullptr, true, 150, "hold"},
             {"offered values", 0, false, 0, "hold"},
             {"a value the setting refuses", 75, true, 150, "hold"},
             {"whole float", 400.0, true, 400, "hold"},
             {"text", "block", true, 150, "block"},
             {"wrong type", base::Defaults::Json::array({1}), true, 150, "hold"},
         }) {
        SCOPED_TRACE(c.what);
        base::Defaults d;
        // The same value goes under all three keys, so each row tests it against a flag, an
        // integer and a text. The null row must skip this, as storing null is not the same as
        // storing nothing.
        if (!c.stored.is_null())
            for (auto* key : {kFlag.key, kDelay.key, kMode.key}) d.set(key, c.stored);
        EXPECT_EQ(d.get(kFlag), c.flag);
        EXPECT_EQ(d.get(kDelay), c.delay);
        EXPECT_EQ(d.get(kMode), c.mode);
    }
}

TEST(Defaults, DeclaredSettingsAreStoredAsPlainValuesUnderTheirKeys) {
    TempFolder dir;
    auto file = dir.path / "defaults.json";
    static constexpr base::Setting<bool> kFlag{"blockCmdQ", false};
    static constexpr base::Setting<std::int64_t> kDelay{"panelDelayMS", 150};
    static constexpr base::Setting<std::string> kMode{"quitGuardMode", "hold"};
    {
        base::Defaults d(file);
        d.set(kFlag, true);
        d.set(kDelay, 0);
        d.set(kMode, "block");
        // contains speaks of the stored value: after the removal it is false although the setting
        // still has a default to read.
        EXPECT_TRUE(d.contains(kFlag));
        d.remove(kFlag);
        EXPECT_FALSE(d.contains(kFlag));
        d.set(kFlag, true);
    }
    // Comparing parsed JSON ignores white space, while whole-object equality still catches an
    // extra key or a value wrapped in type information.
    EXPECT_EQ(base::Defaults::Json::parse(slurp(file)),
              (base::Defaults::Json{{"blockCmdQ", true}, {"panelDelayMS", 0}, {"quitGuardMode", "block"}}));
}

TEST(Defaults, ADocumentOfTheWrongShapeReadsAsItsDefaultAndStaysStored) {
    base::Defaults d;
    // Two ways to miss the shape of Layout: an array, which has no keys to look up, and an object
    // whose gap is text. In both cases the caller's fallback is returned.
    d.set("layouts", nlohmann::json::array({1, 2, 3}));
    d.set("other", nlohmann::json{{"gap", "not a number"}});
    EXPECT_EQ(base::decodeOr(d, "layouts", Layout{3, "fallback"}).name, "fallback");
    EXPECT_EQ(base::decodeOr(d, "other", Layout{3, "fallback"}).gap, 3);
    // Reading never writes the default back over what is stored.
    EXPECT_EQ(d.value("layouts"), nlohmann::json::array({1, 2, 3}));
}

namespace {
// Builds nested text in a flat loop, so that the depth strains the reader and not the test:
// nested(2, "[", "]") gives "[[]]".
std::string nested(int levels, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

// Finds damaged originals by the prefix the store gives them. Directory order is unspecified, so
// callers use the count or a set, not positions among several.
std::vector<fs::path> keptAside(const fs::path& dir) {
    std::vector<fs::path> kept;
    for (auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("defaults.json.unreadable-")) kept.push_back(entry.path());
    return kept;
}

// Follows links, and includes the set-id and sticky bits so that a stray one shows up. A failed
// stat gives 0, which matches none of the modes expected here.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
}  // namespace

// Each row plants something hostile where the settings file goes, starts a store there,
// changes one key, and checks that nothing crashed, hung, or was lost or widened.
TEST(Defaults, HostileSettingsFilesNeverCrashHangOrLoseData) {
    // KeptAside: the bad file is moved to another name and a new one is written. InMemory: the
    // change lives in the store and the disk is left alone. Written: the change reaches the file
    // at the path, through a link if there is one.
    enum class Outcome { KeptAside, InMemory, Written };
    struct Case {
        std::string name;
        // Runs before the store opens; check runs after the change, while the store is still
        // alive.
        std::function<void(const fs::path& dir, const fs::path& file)> plant;
        Outcome outcome;
        std::string logged;  // a part of the one line logged at start, or "" for silence
        std::function<void(const fs::path& dir, const fs::path& file, base::Defaults&)> check = nullptr;
    };
    // Makes a plant function out of a text. The text is captured by value because the returned
    // function outlives this call's argument.
    auto write = [](const std::string& text) {
        return [text](const fs::path&, const fs::path& file) { std::ofstream(file) << text; };
    };
    // In the first row column 4 is the "h" of "this": the "t" could still begin "true". The pipe
    // and the endless device must be recognised by their type before reading, since opening a pipe
    // without a writer waits and /dev/zero never ends.
    std::vector<Case> cases{
        {"not JSON", write("{ this is not json"), Outcome::KeptAside, "could not be read (parse error at line 1, column 4"},
        {"not an object", write("[1, 2]"), Outcome::KeptAside, "could not be read (not a JSON object)"},
        {"deep nesting under a key",
         write("{\"keepAwakeSavedSession\": " + nested(60000, "[", "]") + "}"), Outcome::KeptAside,
         "nested deeper than"},
        {"deep objects under the layouts", write("{\"layouts\": " + nested(100000, "{\"a\":", "}") + "}"),
         Outcome::KeptAside, "nested deeper than"},
        {"a pipe", [](const fs::path&, const fs::path& file) { ::mkfifo(file.c_str(), 0600); }, Outcome::InMemory,
         "not a regular file",
         [](const fs::path&, const fs::path& file, base::Defaults&) { EXPECT_TRUE(fs::is_fifo(file)); }},
        {"a link to an endless device",
         [](const fs::path&, const fs::path& file) { fs::create_symlink("/dev/zero", file); }, Outcome::InMemory,
         "not a regular file",
         [](const fs::path&, const fs::path& file, base::Defaults&) { EXPECT_TRUE(fs::is_symlink(file)); }},
        {"a link to a settings file elsewhere",
         [](const fs::path& dir, const fs::path& file) {
             fs::create_directory(dir / "dotfiles");
             std::ofstream(dir / "dotfiles" / "brisklet.json") << R"({"kept": 1})";
             // The link is relative, so it resolves against the folder it lies in and not against
             // the test's working directory.
             fs::create_symlink("dotfiles/brisklet.json", file);
         },
         Outcome::Written, "",
         [](const fs::path& dir, const fs::path& file, base::Defaults&) {
             EXPECT_TRUE(fs::is_symlink(file));
             // Opens the target directly: the old key and the new one must both be there, which
             // shows that the save went through the link and kept the earlier content.
             auto target = base::Defaults(dir / "dotfiles" / "brisklet.json");
             EXPECT_EQ(target.integer("kept"), 1);
             EXPECT_EQ(target.boolean("useSwitcher"), false);
         }},
        {"a read-only file",
         [](const fs::path&, const fs::path& file) {
             std::ofstream(file) << R"({"kept": 1})";
             // The folder stays writable, so renaming a new file over this one would succeed. The
             // store has to respect the file's own mode for the content to survive.
             fs::permissions(file, fs::perms(0400));
         },
         Outcome::InMemory, "",
         [](const fs::path&, const fs::path& file, base::Defaults& d) {
             EXPECT_EQ(modeOf(file), 0400u);
             EXPECT_EQ(slurp(file), R"({"kept": 1})");
             EXPECT_NE(d.lastWriteError().value_or("").find("read-only"), std::string::npos);
         }},
        {"a file the user opened to the group",
         [](const fs::path&, const fs::path& file) {
             std::ofstream(file) << R"({"kept": 1})";
             // New files get 0600, but a mode the user chose on an existing file is kept through
             // the save.
             fs::permissions(file, fs::perms(0640));
         },
         Outcome::Written, "",
         [](const fs::path&, const fs::path& file, base::Defaults&) { EXPECT_EQ(modeOf(file), 0640u); }},
        {"unfinished copies of earlier writes",
         [](const fs::path& dir, const fs::path& file) {
             std::ofstream(file) << R"({"kept": 1})";
             // The first two names look like temporary copies and must go. The next two must stay,
             // and "backup" has six characters just like "a1B2c3", so length alone cannot decide.
             std::ofstream(dir / "defaults.json.a1B2c3") << "{";
             std::ofstream(dir / "defaults.json.tmp-ZZZZZZ") << "";
             std::ofstream(dir / "defaults.json.backup") << "mine";
             std::ofstream(dir / "defaults.json.unreadable-1") << "damaged";
         },
         Outcome::Written, "removed 2 unfinished copies",
         [](const fs::path& dir, const fs::path&, base::Defaults& d) {
             EXPECT_EQ(d.integer("kept"), 1);
             EXPECT_FALSE(fs::exists(dir / "defaults.json.a1B2c3"));
             EXPECT_FALSE(fs::exists(dir / "defaults.json.tmp-ZZZZZZ"));
             EXPECT_EQ(slurp(dir / "defaults.json.backup"), "mine");
             EXPECT_EQ(slurp(dir / "defaults.json.unreadable-1"), "damaged");
         }},
        {"numbers no integer holds",
         write(R"({"huge": 1e300, "unsigned": 18446744073709551615, "least": -9223372036854775808, "top": 9.3e18})"),
         Outcome::Written, "",
         [](const fs::path&, const fs::path&, base::Defaults& d) {
             // A signed 64-bit integer ends at 9223372036854775807. 1e300, 18446744073709551615
             // and 9.3e18 lie beyond it and give no integer instead of a wrapped or clamped one,
             // while "least" is exactly the smallest value and fits.
             EXPECT_EQ(d.integer("huge"), std::nullopt);
             EXPECT_EQ(d.integer("unsigned"), std::nullopt);
             EXPECT_EQ(d.integer("top"), std::nullopt);
             EXPECT_EQ(d.integer("least"), std::numeric_limits<std::int64_t>::min());
             EXPECT_EQ(d.number("huge"), 1e300);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        auto file = dir.path / "defaults.json";
        c.plant(dir.path, file);
        // Reads regular files only: a pipe would block here and the endless device would never
        // finish. The check follows links, so a linked settings file is read too.
        std::string original = fs::is_regular_file(file) ? slurp(file) : "";
        std::vector<std::string> logged;
        // Set before the store opens, because loading is what logs the expected line. The sink
        // holds a reference to this round's vector and is therefore cleared before the round ends.
        base::setLogSink([&](const std::string& line) { logged.push_back(line); });
        {
            base::Defaults d(file);
            EXPECT_FALSE(d.contains("useSwitcher"));
            d.setBoolean("useSwitcher", false);
            // Whatever became of the file, the running store must answer with the new value.
            EXPECT_EQ(d.boolean("useSwitcher"), false);
            if (c.logged.empty()) {
                // A row that expects no line must be silent, except that an InMemory row may log
                // its failed save. The streamed front() is evaluated only on failure, when the
                // vector cannot be empty.
                EXPECT_TRUE(logged.empty() || c.outcome == Outcome::InMemory) << logged.front();
            } else {
                ASSERT_FALSE(logged.empty());
                EXPECT_NE(logged.front().find(c.logged), std::string::npos) << logged.front();
            }
            if (c.check) c.check(dir.path, file, d);
        }
        base::setLogSink(nullptr);
        auto kept = keptAside(dir.path);
        switch (c.outcome) {
            case Outcome::KeptAside:
                // The damaged original survives next to a new file with the change.
                ASSERT_EQ(kept.size(), 1u);
                EXPECT_EQ(slurp(kept[0]), original);
                EXPECT_EQ(base::Defaults(file).boolean("useSwitcher"), false);
                break;
            case Outcome::InMemory:
                EXPECT_TRUE(kept.empty());
                // The pipe and the device have no content to compare; their own checks look at the
                // file type instead.
                if (fs::is_regular_file(file)) {
                    EXPECT_EQ(slurp(file), original);
                }
                break;
            case Outcome::Written:
                EXPECT_EQ(base::Defaults(file).boolean("useSwitcher"), false);
                break;
        }
        fs::permissions(dir.path, fs::perms::owner_all);
    }
}

TEST(Defaults, DamagedFilesKeptAsideInTheSameSecondAreAllKept) {
    TempFolder dir;
    auto file = dir.path / "defaults.json";
    base::setLogSink([](const std::string&) {});
    // Opening the store is enough to move the damaged file aside, which frees the path for the
    // next round. The rounds are fast enough to share a second, so a name built from the time
    // alone would let one copy replace another.
    for (int i = 0; i < 3; ++i) {
        std::ofstream(file) << "damaged " << i;
        base::Defaults d(file);
    }
    base::setLogSink(nullptr);
    std::set<std::string> texts;
    for (auto& p : keptAside(dir.path)) texts.insert(slurp(p));
    // The set ignores directory order, and a lost or overwritten copy would leave it short of
    // three texts.
    EXPECT_EQ(texts, (std::set<std::string>{"damaged 0", "damaged 1", "damaged 2"}));
}

TEST(Defaults, AReadOnlyFolderStaysReadOnlyAndItsFailureIsLoggedOnce) {
    TempFolder dir;
    auto folder = dir.path / "cfg";
    fs::create_directory(folder);
    // The owner may list and enter the folder but not create files in it, so each save fails while
    // the checks below can still look inside.
    fs::permissions(folder, fs::perms(0500));
    std::vector<std::string> logged;
    base::setLogSink([&](const std::string& line) { logged.push_back(line); });
    {
        base::Defaults d(folder / "defaults.json");
        // Two changes mean two failed saves, yet one line is expected in the log.
        d.setInteger("panelDelayMS", 75);
        d.setInteger("panelDelayMS", 150);
        EXPECT_EQ(d.integer("panelDelayMS"), 150);
        EXPECT_TRUE(d.lastWriteError());
    }
    base::setLogSink(nullptr);
    EXPECT_EQ(modeOf(folder), 0500u);
    EXPECT_FALSE(fs::exists(folder / "defaults.json"));
    EXPECT_EQ(logged.size(), 1u);
    // Without write permission the folder could not be emptied when TempFolder removes it.
    fs::permissions(folder, fs::perms::owner_all);
}

TEST(Defaults, DeepDocumentsAreSavedCompactly) {
    TempFolder dir;
    auto file = dir.path / "defaults.json";
    base::Defaults d(file);
    nlohmann::json deep = 1;
    // Each round wraps the value once more, so two rounds give [[1]]. json::array is spelled out
    // because a brace list with a single element may be taken as a plain copy.
    for (int i = 0; i < 150; ++i) deep = nlohmann::json::array({deep});
    d.setDocument("layouts", deep);
    // 150 opening and 150 closing brackets around the 1 make 301 characters, or 313 with the key
    // and the outer braces. Indentation that grows with each level would go far past 400.
    EXPECT_LT(fs::file_size(file), 400u);
    EXPECT_EQ(base::Defaults(file).document("layouts"), deep);
}

TEST(Defaults, AnUnreadableStoreIsNeverWrittenOver) {
    // A folder where the file should be cannot be read, even by root.
    TempFolder dir;
    auto file = dir.path / "defaults.json";
    fs::create_directory(file);
    // This file would be lost if the store cleared the path to make room for its own.
    std::ofstream(file / "keep") << "precious";
    base::setLogSink([](const std::string&) {});
    base::Defaults d(file);
    d.setBoolean("useSwitcher", true);
    base::setLogSink(nullptr);
    EXPECT_EQ(d.boolean("useSwitcher"), true);  // still works, in memory
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(slurp(file / "keep"), "precious");
}

TEST(Defaults, AFolderThatCannotBeCreatedLeavesAClearMessageAndWorksInMemory) {
    TempFolder dir;
    // A regular file cannot act as a parent folder, so creating the path fails whatever the
    // permissions are.
    std::ofstream(dir.path / "blocker") << "a file where a folder should be";
    base::setLogSink([](const std::string&) {});
    base::Defaults d(dir.path / "blocker" / "defaults.json");
    d.setInteger("panelDelayMS", 75);
    base::setLogSink(nullptr);
    EXPECT_EQ(d.integer("panelDelayMS"), 75);
    ASSERT_TRUE(d.lastWriteError());
    EXPECT_NE(d.lastWriteError()->find("blocker"), std::string::npos);
}

TEST(Defaults, ObserversHearEachChangedKey) {
    base::Defaults d;
    std::vector<std::string> heard;
    auto id = d.observe([&](const std::string& key) { heard.push_back(key); });
    d.setBoolean("a", true);
    d.remove("a");
    d.remove("a");  // nothing to remove: no change
    d.unobserve(id);
    d.setBoolean("b", true);
    // The first entry is the set and the second the removal that took effect.
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a"}));

    // An observer of one setting hears its key only, and may leave while it is told.
    static constexpr base::Setting<bool> kFlag{"flag", false};
    int flagChanges = 0;
    base::Defaults::ObserverId once = 0;
    // The id is known only after observe returns, so the callback captures the variable by
    // reference and reads it when it is called.
    once = d.observe(kFlag, [&] { ++flagChanges, d.unobserve(once); });
    auto every = d.observe(kFlag, [&] { ++flagChanges; });
    d.setBoolean("b", false);
    d.set(kFlag, true);
    d.set(kFlag, false);
    d.unobserve(every);
    // Setting true reaches both observers, which makes 2. The first has then left, so setting
    // false reaches the second alone, which makes 3. The change to "b" reaches neither.
    EXPECT_EQ(flagChanges, 3);
}

// A process killed (SIGKILL) at any point of a save leaves the settings whole: the next
// start reads every key, and finds no temporary copy left behind.
TEST(Defaults, KillingTheWriterAtAnyPointLosesNothing) {
    TempFolder dir;
    auto file = dir.path / "defaults.json";
    {
        base::Defaults d(file);
        // Fifty values of 200 characters give the file over 10,000 bytes, so a save has some
        // length in which to be interrupted.
        for (int k = 0; k < 50; ++k) d.setString("key" + std::to_string(k), std::string(200, 'a' + k % 26));
    }
    base::setLogSink([](const std::string&) {});
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The child opens its own store and never leaves the loop, so it cannot go on to run
            // the rest of the test.
            base::Defaults d(file);
            for (int i = 0;; ++i) {
                d.setInteger("counter", i);
                // After the first few saves the parent may kill us at any point of the next.
                if (i == 3) [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char byte;
        // The byte arrives after four finished saves, 0 to 3. The parent has closed its copy of
        // the write end, so a child that died early gives 0 here and fails the test instead of
        // hanging it.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        // The child is reaped before the next store opens, so no writer is still at work in the
        // folder.
        int status = 0;
        ::waitpid(child, &status, 0);

        base::Defaults next(file);
        EXPECT_TRUE(next.integer("counter"));
        for (int k = 0; k < 50; ++k) ASSERT_TRUE(next.contains("key" + std::to_string(k))) << k;
        EXPECT_TRUE(keptAside(dir.path).empty());
        // The settings file must be the single entry. This is counted after the new store has
        // opened, since opening is what removes an unfinished copy.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    }
    base::setLogSink(nullptr);
}
