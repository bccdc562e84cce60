// The rows' previews: decoded off the main thread once per queued image file, answered through
// the scheduler, none for other files or unreadable images.
#include "media/StudioPreviews.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/ManualScheduler.h"

namespace fs = std::filesystem;
using media::Preview;

namespace {

struct PreviewsFixture : ::testing::Test {
    base::ManualScheduler scheduler;
    base::SerialQueue queue{"media.previews.test", base::SerialQueue::Mode::Inline};
    std::map<fs::path, int> decodes;
    std::optional<int> side;
    int told = 0;
    static Preview tiny() { return Preview{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}}; }
    std::unique_ptr<media::StudioPreviews> previews = std::make_unique<media::StudioPreviews>(
        scheduler, queue, [this](const fs::path& path, int s) -> std::optional<Preview> {
            ++decodes[path];
            side = s;
            if (path.filename() == "broken.jpg") return std::nullopt;
            // A decoder's answer that does not add up is no picture either.
            if (path.filename() == "short.png") return Preview{4, 4, {1, 2, 3}};
            return tiny();
        });
    void SetUp() override {
        previews->observe([this] { ++told; });
    }
};

TEST_F(PreviewsFixture, AnImageIsDecodedOnceAndAnsweredOnTheMainThread) {
    EXPECT_EQ(previews->preview("/q/photo.JPG"), nullptr);
    EXPECT_EQ(decodes["/q/photo.JPG"], 1);
    EXPECT_EQ(side, media::kPreviewSide);
    // Not shown until the answer reaches the main thread; asking again starts no second decode.
    EXPECT_EQ(previews->preview("/q/photo.JPG"), nullptr);
    EXPECT_EQ(told, 0);
    // Looking without asking starts nothing.
    EXPECT_EQ(previews->ready("/q/other.png"), nullptr);
    EXPECT_EQ(decodes.count("/q/other.png"), 0u);
    scheduler.runPending();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(previews->ready("/q/photo.JPG"), previews->preview("/q/photo.JPG"));
    ASSERT_NE(previews->preview("/q/photo.JPG"), nullptr);
    EXPECT_EQ(*previews->preview("/q/photo.JPG"), tiny());
    EXPECT_EQ(decodes["/q/photo.JPG"], 1);
}

TEST_F(PreviewsFixture, OtherFilesAndUnreadableImagesKeepTheirIcon) {
    for (fs::path path : {"/q/clip.mov", "/q/song.m4a", "/q/folder", "/q/notes.txt"})
        EXPECT_EQ(previews->preview(path), nullptr) << path;
    for (fs::path path : {"/q/broken.jpg", "/q/short.png"}) EXPECT_EQ(previews->preview(path), nullptr);
    scheduler.runPending();
    EXPECT_EQ(decodes, (std::map<fs::path, int>{{"/q/broken.jpg", 1}, {"/q/short.png", 1}}));
    EXPECT_EQ(told, 0);
    for (fs::path path : {"/q/broken.jpg", "/q/short.png"}) EXPECT_EQ(previews->preview(path), nullptr);
    EXPECT_EQ(decodes["/q/broken.jpg"], 1);  // a failure is remembered, not retried on every redraw
}

TEST_F(PreviewsFixture, FilesThatLeaveTheQueueAreForgottenAndLateAnswersDropped) {
    previews->preview("/q/a.png");
    previews->preview("/q/b.png");
    scheduler.runPending();
    EXPECT_EQ(told, 2);
    previews->preview("/q/c.png");  // under way when it leaves the queue
    previews->keepOnly({"/q/b.png"});
    scheduler.runPending();
    EXPECT_EQ(told, 2);
    EXPECT_NE(previews->preview("/q/b.png"), nullptr);
    // Queued again: decoded anew.
    EXPECT_EQ(previews->preview("/q/a.png"), nullptr);
    EXPECT_EQ(decodes["/q/a.png"], 2);
    // The window closed before the answer came.
    previews.reset();
    scheduler.runPending();
    EXPECT_EQ(told, 2);
}

}  // namespace
