#pragma once
// One QApplication per test executable, for the tests that need Qt widgets or its event loop.
#include <QApplication>

namespace testing_support {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "brisklet_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own clean-up at exit may run after what it would clean up.
    static QApplication* app =
        QCoreApplication::instance() ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                     : new QApplication(argc, argv);
    return *app;
}

}  // namespace testing_support
