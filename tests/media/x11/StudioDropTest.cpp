// The studio window on the X11 test desktop with real input: another client drags three
// pictures over XDND while XTest moves the pointer, the window takes the drop through Qt's
// own XDND handling, and a real click on "Optimize 3" runs them in media workers; the rows
// and the summary follow; a real click on a row's "Show in Folder" reaches the file manager.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/Defaults.h"
#include "media/MediaRuntime.h"
#include "media/ui/StudioQueue.h"
#include "media/ui/StudioView.h"
#include "platform/linux/QtMainScheduler.h"
#include "platform/sim/SimFileManager.h"
#include "settings/SettingsRuntime.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"
#include "support/XdndSource.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StudioDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb)";
        testing_support::qtApp();
        vips_init("tests");
        dir_ = fs::temp_directory_path() / ("studio-drop-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        scheduler_ = std::make_unique<platform::linux_desktop::QtMainScheduler>();
        settings_ = std::make_unique<settings::SettingsRuntime>(settings::SettingsNeeds{*scheduler_, defaults_});
        runtime_ = std::make_unique<media::MediaRuntime>(
            media::MediaNeeds{.scheduler = *scheduler_,
                              .fileManager = &files_,
                              .executable = LARKSPIN_MEDIA_EXECUTABLE,
                              .job = {}},
            *settings_);
        view_ = std::make_unique<media::ui::StudioView>(*runtime_);
        // Clear of the drag source's own window in the top left corner.
        view_->move(400, 80);
        view_->resize(620, 640);
        view_->show();
        ASSERT_TRUE(pumpUntil([&] { return view_->windowHandle() && view_->windowHandle()->isExposed(); }));
        pump(200ms);  // placed by the window manager
    }
    void TearDown() override {
        view_.reset();
        runtime_.reset();
        settings_.reset();
        scheduler_.reset();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    void pump(std::chrono::milliseconds ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms.count()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
    }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limit.count()) pump(5ms);
        return done();
    }

    // A 320×240 picture: red on the left, blue on the right.
    fs::path picture(const std::string& name) {
        VipsImage *black = nullptr, *red = nullptr, *blue = nullptr, *joined = nullptr, *u8 = nullptr;
        double ones[] = {1, 1, 1}, r[] = {220, 30, 30}, b[] = {30, 30, 220};
        vips_black(&black, 160, 240, "bands", 3, nullptr);
        vips_linear(black, &red, ones, r, 3, nullptr);
        vips_linear(black, &blue, ones, b, 3, nullptr);
        vips_join(red, blue, &joined, VIPS_DIRECTION_HORIZONTAL, nullptr);
        vips_cast(joined, &u8, VIPS_FORMAT_UCHAR, nullptr);
        auto path = dir_ / name;
        EXPECT_EQ(vips_image_write_to_file(u8, path.c_str(), nullptr), 0);
        for (auto* i : {black, red, blue, joined, u8}) g_object_unref(i);
        return path;
    }
    // The rows with `role` set, counted.
    int rowsWith(int role) {
        auto* model = view_->findChild<QListView*>("queue")->model();
        int n = 0;
        for (int row = 0; row < model->rowCount(); ++row) n += model->index(row, 0).data(role).toBool();
        return n;
    }
    QStringList texts(const char* name) {
        QStringList out;
        for (auto* label : view_->findChildren<QLabel*>(name)) out << label->text();
        return out;
    }
    // A left click through XTest at a point of the screen.
    static void click(QPoint at) {
        test_support::X11Clients x;
        auto fake = [&](std::uint8_t type, std::uint8_t detail) {
            xcb_test_fake_input(x.c, type, detail, XCB_CURRENT_TIME, x.root, std::int16_t(at.x()),
                                std::int16_t(at.y()), 0);
            xcb_flush(x.c);
        };
        fake(XCB_MOTION_NOTIFY, 0);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    }

    fs::path dir_;
    platform::sim::SimFileManager files_;
    base::Defaults defaults_;
    std::unique_ptr<platform::linux_desktop::QtMainScheduler> scheduler_;
    std::unique_ptr<settings::SettingsRuntime> settings_;
    std::unique_ptr<media::MediaRuntime> runtime_;
    std::unique_ptr<media::ui::StudioView> view_;
};

TEST_F(StudioDropTest, ThreePicturesDraggedInByAnotherClientBecomeRowsAndOptimize) {
    std::vector<fs::path> files{picture("first.jpg"), picture("second shot.png"), picture("-third.jpg")};
    std::string uriList;
    for (auto& f : files) uriList += QUrl::fromLocalFile(QString::fromStdString(f.string())).toEncoded().toStdString() + "\r\n";
    test_support::XdndSource source(uriList);
    ASSERT_TRUE(source.ok());

    // From the source's window into the middle of the studio's, in steps, as a hand drags.
    auto centre = view_->mapToGlobal(view_->rect().center());
    source.press();
    pump(30ms);
    for (int step = 1; step <= 12; ++step) {
        source.moveTo(140 + (centre.x() - 140) * step / 12, 140 + (centre.y() - 140) * step / 12);
        pump(10ms);
    }
    ASSERT_TRUE(pumpUntil([&] { return source.target() && source.accepted(); })) << "the studio refused the drag";
    source.release();
    ASSERT_TRUE(pumpUntil([&] { return runtime_->model.items().size() == 3; })) << "the drop never reached the queue";
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(runtime_->model.items()[i].path, files[i]);
    EXPECT_TRUE(pumpUntil([&] { return source.finished(); }));
    // One row each, their previews decoded off the main thread.
    ASSERT_TRUE(view_->findChild<QListView*>("queue"));
    EXPECT_TRUE(pumpUntil([&] { return rowsWith(media::ui::StudioQueueModel::DecodedRole) == 3; }));

    auto* primary = view_->findChild<QPushButton*>("primary");
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->text(), "Optimize 3");
    pump(50ms);
    click(primary->mapToGlobal(primary->rect().center()));
    ASSERT_TRUE(pumpUntil([&] { return !runtime_->model.summary().empty() && !runtime_->model.processing(); }, 60s))
        << "the click started no run, or the run never finished";
    pump(50ms);
    EXPECT_TRUE(texts("summary").value(0).startsWith("✓ Finished 3 files: ")) << texts("summary").join('|').toStdString();
    EXPECT_TRUE(fs::exists(dir_ / "first-optimized.jpg"));
    EXPECT_TRUE(fs::exists(dir_ / "second shot-optimized.jpg"));
    EXPECT_TRUE(fs::exists(dir_ / "-third-optimized.jpg"));
    EXPECT_EQ(rowsWith(media::ui::StudioQueueModel::RevealRole), 3);

    // The second row's "Show in Folder", clicked as a hand does.
    auto reveal = view_->rowButton(1, media::ui::StudioView::RowButton::reveal);
    ASSERT_FALSE(reveal.isEmpty());
    auto* viewport = view_->findChild<QListView*>("queue")->viewport();
    click(viewport->mapToGlobal(reveal.center()));
    ASSERT_TRUE(pumpUntil([&] { return !files_.shown.empty(); })) << "the click on the row's button did nothing";
    EXPECT_EQ(files_.shown[0], std::vector<fs::path>{dir_ / "second shot-optimized.jpg"});
}

}  // namespace
