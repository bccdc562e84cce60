// The updates window on the X11 test desktop: opened as the tray opens it, "Check for
// Updates" clicked with XTest, and the answer of a local HTTPS feed shown.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "UpdatesFixture.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "settings/ui/Details.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"
#include "updates/FeedbackForm.h"
#include "updates/HttpExchange.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdatesPresenter.h"
#include "updates/ui/UpdatesViews.h"

namespace {

using namespace std::chrono_literals;
using namespace updates_test;

// Drives the real updates window against a local HTTPS feed, from a pointer click through the
// checker to the labels on screen. The scheduler and Qt's events advance only while eventually()
// pumps them, so a click is followed by a wait for its effect. The test signs a manifest, serves
// it, clicks and reads the window, then replaces the manifest at the same address for the next
// check. The checker and its exchange belong to the fixture, so that they outlive the windows
// showing them.
class UpdatesDesktop : public ::testing::Test {
protected:
    // The display is looked for first, so a machine without one skips the test before the Qt
    // application is created and before x_.ok() could count as a failure.
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        testing_support::qtApp();
        ASSERT_TRUE(x_.ok());
        ASSERT_FALSE(server_.base.empty());
    }
    // Runs before the members are destroyed, also when an ASSERT has ended the test body early, so
    // no window is left showing a checker that is gone.
    void TearDown() override { details_.closeAll(); }

    // Runs the scheduler and Qt's events until `done` holds: the reply comes from another process.
    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds returns at once
        // without running any events.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            scheduler_.runPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    template <typename T>
    T* find(const char* name) {
        // Looked up anew on each call. A closed window or an unknown object name gives null, which
        // lets a waiting caller simply try again.
        auto* w = details_.window(updates::kUpdatesTitle);
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // A real click: the pointer moves to the button's middle and presses there.
    void click(const char* name) {
        QPushButton* b = nullptr;
        // The wait also stores the button it found in b. A fatal failure here leaves only click(),
        // and the calling test goes on to its next line.
        ASSERT_TRUE(eventually([&] { return (b = find<QPushButton>(name)) && b->isVisible() && b->isEnabled(); }))
            << name;
        auto* window = b->window();
        window->raise();
        window->activateWindow();
        // The window manager places and maps the window in its time.
        ASSERT_TRUE(eventually([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        // The condition never holds, so this is a 300 ms pause that keeps events running. The
        // window manager may still move the window after it is exposed, and the position read next
        // must be the final one.
        eventually([] { return false; }, 300ms);
        // Qt answers in its own logical coordinates while XTest takes root window pixels; the two
        // agree only at a scale factor of 1.
        auto centre = b->mapToGlobal(b->rect().center());
        xcb_test_fake_input(x_.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_.root, std::int16_t(centre.x()),
                            std::int16_t(centre.y()), 0);
        // Button 1 is the left one. The zero coordinates are not used for button events: the press
        // lands where the motion above left the pointer.
        xcb_test_fake_input(x_.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        xcb_test_fake_input(x_.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        // xcb buffers requests, so without the flush the events could stay in this process while
        // the caller waits for their effect.
        xcb_flush(x_.c);
    }
    // The running program is 1.4.0 build 3, so a feed with 2.0.0 build 4 is an update and one with
    // 1.4.0 build 3 is not. The key must belong to the one signWithTest1 signs with.
    updates::UpdateSettings settings() const {
        updates::UpdateSettings s;
        s.host = "127.0.0.1";
        s.releaseKey = test1KeyBase64;
        s.version = "1.4.0";
        s.build = 3;
        s.feedAddress = server_.base + "/releases/latest.json";
        return s;
    }

    test_support::X11Clients x_;
    HttpsServer server_;
    base::ManualScheduler scheduler_;
    base::Defaults defaults_;
    settings::ui::Details details_;
    // Gone after the windows that show them (TearDown closes those).
    std::unique_ptr<updates::CurlHttpExchange> http_;
    // Declared after http_, so it is destroyed before the exchange it was given.
    std::unique_ptr<updates::UpdateChecker> checker_;
};

TEST_F(UpdatesDesktop, CheckForUpdatesShowsTheReleaseTheFeedOffers) {
    updates::ReleaseManifest m{.version = "2.0.0",
                               .build = 4,
                               .publishedAt = std::nullopt,
                               .downloadURL = server_.base + "/releases/b-2.0.0.tar.gz",
                               .sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                               .notes = std::vector<std::string>{"Faster checks"},
                               .signature = std::nullopt};
    Folder scratch;
    // Signing comes after the fields are filled and before encode(), so that the served text
    // carries the signature. Changing the version or build later calls for signing again.
    ASSERT_TRUE(signWithTest1(m, scratch));
    server_.serve("releases/latest.json", m.encode());

    http_ = std::make_unique<updates::CurlHttpExchange>(server_.cert);
    checker_ = std::make_unique<updates::UpdateChecker>(
        updates::UpdateChecker::Needs{scheduler_, defaults_, *http_, settings(), nullptr, {}});
    auto& checker = *checker_;
    updates::ui::UpdatesViews views({.checker = checker,
                                     .details = details_,
                                     .makeFeedbackForm = {},
                                     .diagnostics = [] { return std::string("report"); },
                                     .copyText = [](const std::string&) { return true; }});
    views.showUpdates();
    auto* status = find<QLabel>("updateStatus");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->text().startsWith("Checks only 127.0.0.1")) << status->text().toStdString();
    EXPECT_EQ(server_.requests().size(), 0u) << "opening the window starts no check";

    click("checkForUpdates");
    // The block is found while still hidden; its becoming visible is what marks the answer's
    // arrival.
    auto* release = find<QWidget>("releaseBlock");
    ASSERT_TRUE(release);
    ASSERT_TRUE(eventually([&] { return release->isVisible(); })) << status->text().toStdString();
    QStringList texts;
    for (auto* label : release->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Brisklet 2.0.0 is available")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("- Faster checks"));
    // Still a single request: showing the release downloads nothing.
    EXPECT_EQ(server_.requests().size(), 1u);

    // The feed now offers this very version: a second check says so.
    m.version = "1.4.0";
    m.build = 3;
    ASSERT_TRUE(signWithTest1(m, scratch));
    server_.serve("releases/latest.json", m.encode());
    click("checkForUpdates");
    ASSERT_TRUE(eventually([&] { return status->text().startsWith("You are on the latest version"); }))
        << status->text().toStdString();
    EXPECT_FALSE(release->isVisible());

    // Closing the window during a check ends it.
    click("checkForUpdates");
    // The check must be under way before the window closes, or its being ended would not be
    // tested.
    ASSERT_TRUE(eventually([&] { return checker.state().kind == updates::UpdateState::Kind::checking; }));
    details_.closeAll();
    // Read without running any more events, so closing the window must itself bring the checker
    // back to idle.
    EXPECT_EQ(checker.state().kind, updates::UpdateState::Kind::idle);
}

}  // namespace
