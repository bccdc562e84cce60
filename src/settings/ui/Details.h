#pragma once
// The detail-window host: one ordinary window per title, reused while it is open (its content
// replaced, its frame kept) and forgotten when the user closes it.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

namespace settings::ui {

class Details {
public:
    static constexpr int kWidth = 580;
    static constexpr int kHeight = 590;
    static constexpr int kMinWidth = 525;
    static constexpr int kMinHeight = 380;
    // How far each further open window is set off from the one before.
    static constexpr int kCascade = 28;

    // Shows `view` (taking it) in the window of `title` and brings that window to the front.
    QWidget* show(const QString& title, QWidget* view);
    QWidget* window(const QString& title) const;
    std::size_t openCount() const;
    // Deletes every window it made (at the end of the program, before what they show goes).
    void closeAll();

private:
    friend class DetailWindow;
    void closed(const QString& title, QWidget* window);
    // A replaced view or a closed window goes at the next turn of the event loop (a click in it
    // may still be running); until then it is kept here, so that closeAll deletes it too when
    // the program ends first, before what it shows goes.
    void retire(QWidget* widget);
    std::map<QString, QPointer<QWidget>> panels_;
    std::vector<QPointer<QWidget>> retired_;
};

}  // namespace settings::ui
