#pragma once
// One QApplication for the tests of this folder that need a display.
#include <QApplication>

namespace snapping_tests {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "snapping_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own clean-up at exit may run after what it would clean up.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace snapping_tests
