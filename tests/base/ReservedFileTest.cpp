/*
 * Checks how a reservation claims a free name in a folder and how content later arrives under it.
 * The naming callback supplies numbered candidates, and the first one not taken is held until the
 * reservation is filled or destroyed. Content comes either as bytes through fill or as a file
 * written at temporaryPath and moved in by fillFrom; both return an error that is empty on
 * success. Since cleaning up happens when the reservation ends, tests that list the folder end it
 * first, with a block or a reset.
 */
#include "base/Paths.h"
#include "base/ReservedFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "base/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

struct ReservedFileTest : ::testing::Test {
    // The test's name goes into the directory name, which tells the folders of different tests
    // apart.
    fs::path dir = base::makePrivateTempDirectory(std::string("reserved-") +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Candidate 1 is the plain name and the suffix starts at 2: "out.bin", then "out-2.bin".
    static std::string named(int n) { return n == 1 ? "out.bin" : "out-" + std::to_string(n) + ".bin"; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // A directory iterator gives no particular order, so the names are sorted to compare
        // reliably.
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(ReservedFileTest, TakesTheFirstFreeNameAndFillsIt) {
    std::ofstream(dir / "out.bin") << "theirs";
    fs::create_directory(dir / "out-2.bin");           // a folder is taken too
    // A check that follows links would call this name free, as the target does not exist.
    fs::create_symlink(dir / "nowhere", dir / "out-3.bin");  // and a dangling link
    auto reserved = base::ReservedFile::reserve(dir, named, nullptr);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->path(), dir / "out-4.bin");
    // A second writer meanwhile gets the next one.
    auto second = base::ReservedFile::reserve(dir, named, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path(), dir / "out-5.bin");
    // False means that no error came back.
    EXPECT_FALSE(reserved->fill("ours"));
    EXPECT_EQ(base::readFile(dir / "out-4.bin"), "ours");
    EXPECT_EQ(base::readFile(dir / "out.bin"), "theirs");
}

TEST_F(ReservedFileTest, AnUnfilledReservationLeavesNothing) {
    {
        auto reserved = base::ReservedFile::reserve(dir, named, nullptr);
        ASSERT_TRUE(reserved);
        (void)reserved->temporaryPath();
        // The stream is a temporary, closed at the end of this statement, so a half-written file
        // is on disk when the reservation ends.
        std::ofstream(reserved->temporaryPath()) << "half";
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(ReservedFileTest, NeverReplacesAFileThatTookTheNameMeanwhile) {
    auto reserved = base::ReservedFile::reserve(dir, named, nullptr);
    ASSERT_TRUE(reserved);
    // Plays another program that puts its own file at the reserved path before the fill.
    fs::remove(reserved->path());
    std::ofstream(reserved->path()) << "someone else";
    auto error = reserved->fill("ours");
    ASSERT_TRUE(error);
    // Ends the reservation before looking, because its cleanup must spare the other file as well.
    reserved.reset();
    EXPECT_EQ(base::readFile(dir / "out.bin"), "someone else");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});  // no temporary left
}

TEST_F(ReservedFileTest, AMissingFolderIsAnErrorNotALoop) {
    base::FileError error;
    // If every failure counted as "name taken", the search would try numbers forever.
    EXPECT_FALSE(base::ReservedFile::reserve(dir / "absent", named, &error));
    EXPECT_TRUE(error.missing);
}

TEST_F(ReservedFileTest, FillFromMovesAChildsFileIn) {
    auto reserved = base::ReservedFile::reserve(dir, named, nullptr);
    ASSERT_TRUE(reserved);
    std::ofstream(reserved->temporaryPath()) << "converted";
    EXPECT_FALSE(reserved->fillFrom());
    reserved.reset();
    EXPECT_EQ(base::readFile(dir / "out.bin"), "converted");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
}

}  // namespace
