// The studio window on the real engine: dropped files become rows, the primary button runs
// them, and the rows and the summary follow.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <QAbstractButton>
#include <QDropEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "base/ManualScheduler.h"
#include "media/MediaRuntime.h"
#include "media/ui/StudioView.h"
#include "platform/sim/SimFileManager.h"
#include "settings/ActionIds.h"
#include "support/QtTestApp.h"

namespace fs = std::filesystem;

namespace {

struct StudioWindow : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
                   ("studio-view-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime settings{{scheduler, defaults}};
    platform::sim::SimFileManager files;
    std::unique_ptr<media::MediaRuntime> runtime;
    std::unique_ptr<media::ui::StudioView> view;

    void SetUp() override {
        testing_support::qtApp();
        fs::remove_all(dir);
        fs::create_directories(dir);
        runtime = std::make_unique<media::MediaRuntime>(
            media::MediaNeeds{.scheduler = scheduler,
                             .fileManager = &files,
                             .queueMode = base::SerialQueue::Mode::Inline,
                             .executable = LARKSPIN_MEDIA_EXECUTABLE},
            settings);
        view = std::make_unique<media::ui::StudioView>(*runtime);
        view->show();
    }
    void TearDown() override {
        view.reset();
        runtime.reset();
        fs::remove_all(dir);
    }
    fs::path photo(const std::string& name) {
        vips_init("tests");
        VipsImage* noise = nullptr;
        vips_gaussnoise(&noise, 64, 48, nullptr);
        auto path = dir / name;
        vips_image_write_to_file(noise, path.c_str(), "Q", 100, nullptr);
        g_object_unref(noise);
        return path;
    }
    void drop(const std::vector<fs::path>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    QPushButton* button(const char* name) { return view->findChild<QPushButton*>(name); }
    QStringList texts(const char* name) {
        QStringList out;
        for (auto* label : view->findChildren<QLabel*>(name)) out << label->text();
        return out;
    }
    void settle() {
        scheduler.runPending();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(StudioWindow, DroppedFilesRunAndTheRowsAndSummaryFollow) {
    auto a = photo("a.jpg"), b = photo("b photo.jpg");
    std::ofstream(dir / "notes.jpg") << "not a picture";
    ASSERT_TRUE(button("primary"));
    EXPECT_FALSE(button("primary")->isEnabled());
    EXPECT_EQ(button("primary")->text(), "Optimize");

    drop({a, b, dir / "notes.jpg"});
    settle();
    EXPECT_EQ(runtime->model.items().size(), 3u);
    EXPECT_EQ(button("primary")->text(), "Optimize 3");
    EXPECT_EQ(texts("count"), QStringList{"3 files"});
    drop({a});  // already queued
    settle();
    EXPECT_EQ(runtime->model.items().size(), 3u);
    // The two pictures show their previews once decoded; the text file keeps its icon.
    int decoded = 0;
    for (auto* label : view->findChildren<QLabel*>("preview")) decoded += label->property("decoded").toBool();
    EXPECT_EQ(decoded, 2);

    runtime->model.setMaxDimension(32);
    button("primary")->click();
    settle();
    EXPECT_FALSE(runtime->model.processing());
    EXPECT_TRUE(fs::exists(dir / "a-optimized.jpg"));
    EXPECT_TRUE(fs::exists(dir / "b photo-optimized.jpg"));
    EXPECT_FALSE(fs::exists(dir / "notes-optimized.jpg"));
    auto statuses = texts("status");
    EXPECT_TRUE(statuses.contains("Could not read image file.")) << statuses.join('|').toStdString();
    auto summary = texts("summary");
    ASSERT_EQ(summary.size(), 1);
    EXPECT_TRUE(summary[0].startsWith("✓ Finished 2 files: ")) << summary[0].toStdString();

    auto reveals = view->findChildren<QPushButton*>("reveal");
    ASSERT_EQ(reveals.size(), 2);
    reveals[0]->click();
    ASSERT_EQ(files.shown.size(), 1u);
    EXPECT_EQ(files.shown[0], std::vector<fs::path>{dir / "a-optimized.jpg"});
}

TEST_F(StudioWindow, ARunWhereEveryFileFailsIsDrawnAsAWarning) {
    std::ofstream(dir / "notes.jpg") << "not a picture";
    runtime->open(media::StudioTab::optimize, {dir / "notes.jpg"});
    button("primary")->click();
    settle();
    auto* summary = view->findChild<QLabel*>("summary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), "⚠ 1 file could not be processed.");
    EXPECT_EQ(summary->property("tone").toString(), "warning");
}

TEST_F(StudioWindow, TheActionAndPaletteEntriesOpenTheirTab) {
    int shown = 0;
    runtime->setShowWindow([&] { ++shown; });
    auto* action = settings.catalogue.find(settings::action::mediaStudio);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->title, "Image & Media Studio");
    action->run({{"tab", "convert"}});
    EXPECT_EQ(runtime->model.tab(), media::StudioTab::convert);
    action->run({});
    EXPECT_EQ(runtime->model.tab(), media::StudioTab::convert);
    EXPECT_EQ(shown, 2);
    // The clipboard panel and the shelf hand over their files through the action.
    auto a = photo("a b.jpg"), b = photo("line\nbreak.jpg");
    action->run({{"tab", "removeBG"}, {"files", media::filesArgument({a, b, dir / "gone.jpg"})}});
    EXPECT_EQ(runtime->model.tab(), media::StudioTab::removeBackground);
    ASSERT_EQ(runtime->model.items().size(), 2u);
    EXPECT_EQ(runtime->model.items()[1].path, b);
    EXPECT_EQ(media::ui::StudioView::primaryLabel(media::StudioTab::removeBackground, 12), "Remove BG (12)");
    EXPECT_EQ(media::ui::StudioView::primaryLabel(media::StudioTab::convert, 1), "Convert 1");
    auto entries = settings.paletteRows.read();
    ASSERT_EQ(entries.size(), 3u);
    for (auto& entry : entries) EXPECT_EQ(entry.action, "mediaStudio") << entry.id;
    // An "&" in a title is shown, not taken for a mnemonic.
    for (auto* button : view->findChildren<QAbstractButton*>())
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
}

}  // namespace

namespace {

TEST(StudioRowPreview, QtReadsTheImageUprightWithinEightyPixels) {
    testing_support::qtApp();
    vips_init("tests");
    auto dir = fs::temp_directory_path() / "studio-row-preview";
    fs::remove_all(dir);
    fs::create_directories(dir);
    VipsImage* black = nullptr;
    vips_black(&black, 400, 300, "bands", 3, nullptr);
    vips_image_set_int(black, VIPS_META_ORIENTATION, 6);  // held on its side: upright it is 300 × 400
    ASSERT_EQ(vips_image_write_to_file(black, (dir / "side.jpg").c_str(), nullptr), 0);
    g_object_unref(black);
    auto preview = media::ui::decodePreview(dir / "side.jpg", media::kPreviewSide);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 60);
    EXPECT_EQ(preview->height, 80);
    EXPECT_EQ(preview->rgba.size(), std::size_t(60 * 80 * 4));

    std::ofstream(dir / "notes.png") << "plain text";
    EXPECT_FALSE(media::ui::decodePreview(dir / "notes.png", media::kPreviewSide));
    EXPECT_FALSE(media::ui::decodePreview(dir / "gone.png", media::kPreviewSide));
    fs::remove_all(dir);
}

}  // namespace
