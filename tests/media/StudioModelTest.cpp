/*
 * Checks the studio's queue model and its summary texts without doing real media work. A fake job
 * function logs its call and answers from a table keyed by file name, while a hand-driven
 * scheduler decides when a run moves on. A test therefore adds files, calls runAll, inspects the
 * state before anything has run, and then lets runPending carry the run to its end. The text
 * functions are pure and are tested from tables without the fixture.
 */
#include "base/Paths.h"
#include "media/StudioModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/ManualScheduler.h"

namespace fs = std::filesystem;
using media::EngineError;
using media::JobResult;
using media::StudioItem;
using media::StudioTab;
using media::SummaryTone;

namespace {

TEST(StudioSummary, TheThreeFormsAndTheByteCounts) {
    struct Case { StudioTab tab; int done, failed; std::int64_t in, out; std::string text; };
    // Byte counts appear only when there are any and the tab is not removeBackground, which
    // ignores the 900 and 2000 given here. The percentage is rounded: 3,000,000 to 1,000,000 saves
    // 66.7%, shown as 67%, and growth from 100,000 to 112,000 shows as +12%. The byte form leaves
    // out the failed count even when a file failed.
    for (const auto& c : std::vector<Case>{
             {StudioTab::optimize, 0, 0, 0, 0, ""},
             {StudioTab::optimize, 0, 1, 0, 0, "1 file could not be processed."},
             {StudioTab::convert, 0, 3, 0, 0, "3 files could not be processed."},
             {StudioTab::removeBackground, 3, 0, 900, 2000, "Finished 3 files. Saved next to originals."},
             {StudioTab::removeBackground, 1, 2, 900, 2000, "Finished 1 file (2 failed). Saved next to originals."},
             {StudioTab::optimize, 2, 0, 0, 0, "Finished 2 files. Saved next to originals."},
             {StudioTab::optimize, 2, 1, 8'400'000, 2'100'000, "Finished 2 files: 8.4 MB -> 2.1 MB (saved 75%)."},
             {StudioTab::optimize, 2, 1, 3'000'000, 1'000'000, "Finished 2 files: 3 MB -> 1 MB (saved 67%)."},
             {StudioTab::convert, 1, 0, 100'000, 112'000, "Finished 1 file: 100 KB -> 112 KB (+12%)."},
         })
        EXPECT_EQ(media::runSummary(c.tab, c.done, c.failed, c.in, c.out), c.text);
    struct Bytes { std::int64_t n; std::string text; };
    // Units are powers of 1000, and rounding can move a value into the next unit: 999,999 reads as
    // 1 MB, not 1000 KB.
    for (const auto& b : std::vector<Bytes>{{0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"},
                                            {12'345, "12 KB"}, {999'999, "1 MB"}, {8'449'000, "8.4 MB"},
                                            {2'500'000'000, "2.5 GB"}})
        EXPECT_EQ(media::fileSizeText(b.n), b.text) << b.n;
}

struct StudioModelTest : ::testing::Test {
    fs::path dir = base::makePrivateTempDirectory("studio-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    base::ManualScheduler scheduler;
    base::SerialQueue queue{"test.media", base::SerialQueue::Mode::Inline};
    // Outcomes by file name; each call is logged with the options it got.
    std::map<std::string, media::JobOutcome> outcomes;
    std::vector<std::pair<std::string, media::JobOptions>> calls;
    // Declared after the scheduler, queue, outcomes and calls because it uses them all, so it is
    // destroyed first. A job for a name that file() never registered throws from at().
    media::StudioModel model{scheduler, queue, [this](const fs::path& path, const media::JobOptions& options) {
                                 calls.emplace_back(path.filename().string(), options);
                                 return outcomes.at(path.filename().string());
                             }};

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The file has to exist on disk, since addFiles drops paths that do not. Registering the same
    // name twice keeps the first outcome.
    fs::path file(const std::string& name, media::JobOutcome outcome) {
        std::ofstream(dir / name) << name;
        outcomes.emplace(name, std::move(outcome));
        return dir / name;
    }
    static JobResult saved(std::int64_t in, std::int64_t out) { return JobResult{"/in", "/out", in, out}; }
    std::vector<StudioItem::Status> statuses() const {
        std::vector<StudioItem::Status> out;
        for (auto& item : model.items()) out.push_back(item.status);
        return out;
    }
};

TEST_F(StudioModelTest, AddsExistingPathsOnceAndEmptiesTheSummary) {
    auto a = file("a.png", saved(1, 1));
    fs::create_directory(dir / "folder");
    // Five paths leave two items: the repeated a.png counts once, the missing and the relative
    // path are dropped, and a folder is accepted. The second call shows that duplicates are also
    // caught across calls.
    model.addFiles({a, a, dir / "missing.png", "relative.png", dir / "folder"});
    model.addFiles({a});
    ASSERT_EQ(model.items().size(), 2u);
    EXPECT_EQ(model.items()[1].path, dir / "folder");
    EXPECT_NE(model.items()[0].id, model.items()[1].id);
}

TEST_F(StudioModelTest, RunsFileByFileOnTheQueueAndSummarisesWhatWasSaved) {
    model.addFiles({file("a.jpg", saved(2'000'000, 500'000)), file("b.txt", EngineError{EngineError::Kind::unreadableImage}),
                    file("c.jpg", saved(1'000'000, 500'000))});
    int told = 0;
    model.observe([&] { ++told; });
    model.runAll();
    EXPECT_TRUE(model.processing());
    // The first file is under way at once; its job starts on the next turn.
    EXPECT_EQ(statuses(), (std::vector{StudioItem::Status::processing, StudioItem::Status::pending,
                                       StudioItem::Status::pending}));
    EXPECT_TRUE(calls.empty());
    model.runAll();  // ignored while running
    model.clear();   // likewise
    model.setImageFormat(media::ImageFormat::png);  // the run keeps its options
    // One call finishes all three jobs, including the turns that each finished job schedules for
    // the next.
    scheduler.runPending();
    EXPECT_FALSE(model.processing());
    EXPECT_EQ(statuses(), (std::vector{StudioItem::Status::done, StudioItem::Status::failed, StudioItem::Status::done}));
    EXPECT_EQ(model.items()[1].message, "Could not read image file.");
    // Only the two saved files are added up: 2,000,000 + 1,000,000 in and 500,000 + 500,000 out.
    EXPECT_EQ(model.summary(), "Finished 2 files: 3 MB -> 1 MB (saved 67%).");
    EXPECT_EQ(model.summaryTone(), SummaryTone::success);
    ASSERT_EQ(calls.size(), 3u);
    // The jobs still see jpeg although png was chosen after runAll, so the options are fixed when
    // the run starts.
    for (auto& [name, options] : calls) EXPECT_EQ(options.imageFormat, media::ImageFormat::jpeg) << name;
    EXPECT_GT(told, 4);
    // Adding a file empties the summary.
    model.addFiles({});
    EXPECT_EQ(model.summary(), "");
}

TEST_F(StudioModelTest, ARunWhereEveryFileFailsIsAWarning) {
    model.addFiles({file("a.txt", EngineError{EngineError::Kind::unreadableImage})});
    model.runAll();
    scheduler.runPending();
    EXPECT_EQ(model.summary(), "1 file could not be processed.");
    EXPECT_EQ(model.summaryTone(), SummaryTone::warning);
}

TEST_F(StudioModelTest, ARemovedFilesJobStillRunsAndCounts) {
    model.addFiles({file("a.jpg", saved(1000, 500)), file("b.jpg", saved(1000, 1500))});
    model.setMaxDimension(0);
    model.runAll();
    model.remove(model.items()[0].id);  // the one being processed
    scheduler.runPending();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].second.maxDimension);  // 0 runs as "none"
    ASSERT_EQ(model.items().size(), 1u);
    // The removed file is still in the totals: 1000 + 1000 in and 500 + 1500 out. Without it the
    // text would report growth from 1 KB to 2 KB.
    EXPECT_EQ(model.summary(), "Finished 2 files: 2 KB -> 2 KB (saved 0%).");
    // A second run takes every item again, done ones too.
    model.runAll();
    scheduler.runPending();
    // Two jobs from the first run plus one for the single item left.
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
