// The tool panel typed into through a real input method: an ibus daemon of the test's own with
// a test engine, Qt's ibus input context, and keys sent by XTest to the panel on the X11 test
// desktop. A composition's keys are the input method's; once nothing is composed, Esc is the
// panel's again.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPointer>
#include <cstdlib>
#include <functional>
#include <string>

#include "settings/ui/ToolPanel.h"
#include "support/PrivateInputMethod.h"
#include "support/QtTestApp.h"

namespace {

// Lets Qt run until `done` holds: the input method and the X server answer on their own time.
bool composedWaitsFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Keys pressed and released through XTest, as a keyboard would send them.
struct ComposingKeys {
    ComposingKeys() : c(xcb_connect(nullptr, nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
    }
    ~ComposingKeys() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }
    void press(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_keycode_t key = codes ? codes[0] : 0;
        std::free(codes);
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(c);
    }
    static constexpr xcb_keysym_t kA = 'a', kSpace = ' ', kEscape = 0xff1b, kReturn = 0xff0d;
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

// What reached the field from the input method: the last composition it showed.
struct PreeditWatch : QObject {
    QString preedit;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::InputMethod) {
            preedit = static_cast<QInputMethodEvent*>(event)->preeditString();
        }
        return false;
    }
};

class InputMethodPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) {
            skipReason = "needs an X11 display (CI runs this under Xvfb with openbox)";
            return;
        }
        // Checked before the application exists: the input context is chosen as it starts.
        auto plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                      "/platforminputcontexts/libibusplatforminputcontextplugin.so";
        if (!QFileInfo::exists(plugin)) {
            skipReason = "Qt's ibus input context is not installed (" + plugin.toStdString() + ")";
            return;
        }
        if (QCoreApplication::instance()) {
            skipReason = "the Qt application was made before the input method was chosen";
            return;
        }
        ime = new testing_support::PrivateInputMethod;
        if (ime->address.empty()) {
            skipReason = "no ibus input method here: " + ime->problem;
            return;
        }
        ::setenv("QT_IM_MODULE", "ibus", 1);
        ::setenv("IBUS_ADDRESS_FILE", ime->addressFile.c_str(), 1);
        testing_support::qtApp();
    }
    static void TearDownTestSuite() {
        delete ime;
        ime = nullptr;
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    }

    static inline testing_support::PrivateInputMethod* ime = nullptr;
    static inline std::string skipReason;
};

// "a" composes "á?" in the field and space commits "á". During a composition, Esc drops it and
// leaves the panel and its handler alone; Return (which this input method passes on) reaches
// the field, which takes the composition as shown, and not the panel's submit. Once nothing
// is composed, Return submits and Esc is the panel's: its handler keeps it open, without one
// it closes.
TEST_F(InputMethodPanel, CompositionKeysAreTheInputMethodsAndThenThePanels) {
    const QString composing = QString::fromUtf8("á?");
    for (bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "with a cancel handler" : "without one");
        auto* panel = new settings::ui::ToolPanel("Clipboard history", QSize(400, 300));
        int submits = 0, cancels = 0, dismissed = 0;
        panel->onSubmit = [&] { ++submits; };
        if (handler) panel->onCancel = [&] { return ++cancels > 0; };
        panel->onDismiss = [&] { ++dismissed; };
        // A closed panel lets its content go.
        QPointer<QLineEdit> field = new QLineEdit;
        PreeditWatch watch;
        field->installEventFilter(&watch);
        panel->setContent(field);
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(composedWaitsFor([&] { return panel->isActiveWindow(); }));
        field->setFocus();
        ASSERT_TRUE(ime->waitFor("focus-in", std::chrono::seconds(5), [] { QApplication::processEvents(); }))
            << "the input method never saw the field take the keyboard";
        ComposingKeys keys;
        auto shows = [&](const QString& preedit) {
            return composedWaitsFor([&] { return watch.preedit == preedit; });
        };
        auto holds = [&](const QString& text) { return composedWaitsFor([&] { return field->text() == text; }); };

        keys.press(ComposingKeys::kA);
        ASSERT_TRUE(shows(composing)) << "the field shows '" << watch.preedit.toStdString() << "'";
        EXPECT_EQ(field->text(), "");
        keys.press(ComposingKeys::kSpace);
        ASSERT_TRUE(holds(QString::fromUtf8("á"))) << "the field holds '" << field->text().toStdString() << "'";
        EXPECT_EQ(watch.preedit, "");

        keys.press(ComposingKeys::kA);
        ASSERT_TRUE(shows(composing));
        keys.press(ComposingKeys::kEscape);
        // What a key did not do is checked once a later key on the same path has arrived.
        keys.press(ComposingKeys::kA);
        ASSERT_TRUE(shows(composing));
        EXPECT_EQ(cancels, 0);
        EXPECT_EQ(dismissed, 0);
        EXPECT_TRUE(panel->isVisible());

        keys.press(ComposingKeys::kReturn);
        ASSERT_TRUE(holds(QString::fromUtf8("áá?"))) << "the field holds '" << field->text().toStdString() << "'";
        EXPECT_EQ(watch.preedit, "");
        EXPECT_EQ(submits, 0);

        keys.press(ComposingKeys::kReturn);
        EXPECT_TRUE(composedWaitsFor([&] { return submits == 1; }));
        keys.press(ComposingKeys::kEscape);
        if (handler) {
            EXPECT_TRUE(composedWaitsFor([&] { return cancels == 1; }));
            EXPECT_TRUE(panel->isVisible());
            EXPECT_EQ(dismissed, 0);
        } else {
            EXPECT_TRUE(composedWaitsFor([&] { return !panel->isVisible(); }));
            EXPECT_EQ(dismissed, 1);
        }
        if (field) field->removeEventFilter(&watch);
        delete panel;
    }
}

}  // namespace
