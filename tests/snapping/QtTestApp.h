#pragma once
// One QApplication for the tests of this folder that need a display.
#include <QApplication>

namespace snapping_tests {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "snapping_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

}  // namespace snapping_tests
