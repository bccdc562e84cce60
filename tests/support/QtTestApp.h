#pragma once
// One QApplication per test executable, for the tests that need Qt widgets or its event loop.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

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

// For tests of the program on the simulated desktop: its windows are made off-screen, away
// from the shared test display, where the windows of tests running beside it take the focus
// (and the palette and the tray's dashboard close when they lose it). Where an application
// already exists (the whole executable run in one process), that one serves.
inline QApplication& qtAppOffDisplay() {
    static int argc = 3;
    static char name[] = "brisklet_tests";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    return qtApp();
}

// Shows `window` filled with one colour, for tests that look at its pixels.
inline void showFilled(QWidget& window, const QColor& colour, int width, int height) {
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, colour);
    window.setPalette(palette);
    window.resize(width, height);
    window.show();
}

}  // namespace testing_support
