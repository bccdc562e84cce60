#pragma once
// One QApplication per test executable, for the tests that need Qt widgets or its event loop.
#include <QApplication>

namespace testing_support {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "brisklet_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

}  // namespace testing_support
