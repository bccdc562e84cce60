#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/AtomicFile.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace fs = std::filesystem;

namespace {
struct TempFolder {
    fs::path path = base::makePrivateTempDirectory("defaults-test");
    ~TempFolder() { fs::remove_all(path); }
};

struct Layout {
    int gap = 0;
    std::string name = "default";
    NLOHMANN_DEFINE_TYPE_INTRUSIVE(Layout, gap, name)
};

std::string slurp(const fs::path& p) { return base::readFile(p).value_or("<missing>"); }
}  // namespace

TEST(Defaults, ValuesKeepTheirTypesAcrossARestart) {
    TempFolder dir;
    auto file = dir.path / "cfg" / "defaults.json";
    {
        base::Defaults d(file);
        d.setBoolean("blockCmdQ", true);
        d.setInteger("panelDelayMS", 250);
        d.setNumber("gap", 4.5);
        d.setString("quitGuardMode", "hold");
        d.setData("blob", {0, 1, 2, 255});
        d.setDocument("layouts", Layout{8, "mine"});
    }
    base::Defaults again(file);
    EXPECT_EQ(again.boolean("blockCmdQ"), true);
    EXPECT_EQ(again.integer("panelDelayMS"), 250);
    EXPECT_EQ(again.number("gap"), 4.5);
    EXPECT_EQ(again.string("quitGuardMode"), "hold");
    EXPECT_EQ(again.data("blob"), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    auto layout = again.decodeOr("layouts", Layout{});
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

TEST(Defaults, ADocumentOfTheWrongShapeReadsAsItsDefaultAndStaysStored) {
    base::Defaults d;
    d.set("layouts", nlohmann::json::array({1, 2, 3}));
    d.set("other", nlohmann::json{{"gap", "not a number"}});
    EXPECT_EQ(d.decodeOr("layouts", Layout{3, "fallback"}).name, "fallback");
    EXPECT_EQ(d.decodeOr("other", Layout{3, "fallback"}).gap, 3);
    // Reading never writes the default back over what is stored.
    EXPECT_EQ(d.value("layouts"), nlohmann::json::array({1, 2, 3}));
}

TEST(Defaults, AFileThatIsNotJsonIsKeptAsideAndTheStoreStartsEmpty) {
    TempFolder dir;
    auto file = dir.path / "defaults.json";
    std::ofstream(file) << "{ this is not json";
    std::vector<std::string> logged;
    base::setLogSink([&](const std::string& line) { logged.push_back(line); });
    {
        base::Defaults d(file);
        EXPECT_FALSE(d.contains("anything"));
        d.setBoolean("useSwitcher", false);
    }
    base::setLogSink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("larkspin: the settings file was not a JSON object"), std::string::npos);
    // The damaged original survives next to the new file.
    int kept = 0;
    for (auto& entry : fs::directory_iterator(dir.path))
        if (entry.path().filename().string().starts_with("defaults.json.unreadable-")) {
            ++kept;
            EXPECT_EQ(slurp(entry.path()), "{ this is not json");
        }
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(base::Defaults(file).boolean("useSwitcher"), false);
}

TEST(Defaults, AnUnreadableStoreIsNeverWrittenOver) {
    // A folder where the file should be cannot be read, even by root.
    TempFolder dir;
    auto file = dir.path / "defaults.json";
    fs::create_directory(file);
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
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a"}));
}
