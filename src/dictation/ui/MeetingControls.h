#pragma once
// The form section that starts and stops a meeting recording. It follows the meeting: while one
// records it offers only the stop button; otherwise the microphone switch, the consent note and
// the record button. The meeting's message shows under them.
#include <QGroupBox>
#include <filesystem>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace dictation {
class Meeting;
}

namespace dictation::ui {

// Asks where to save, proposing a name; `done` is not called when the user cancels.
using SaveChooser =
    std::function<void(QWidget* parent, const QString& name, std::function<void(std::filesystem::path)> done)>;

class MeetingControls final : public QGroupBox {
public:
    MeetingControls(Meeting& meeting, SaveChooser chooseSave, QWidget* parent = nullptr);
    ~MeetingControls() override;

    // Draws the meeting's state again (the meeting tells the view of each change itself).
    void refresh();

private:
    void record();

    Meeting& meeting_;
    std::weak_ptr<bool> meetingAlive_;  // a window may outlive the program's meeting at quit
    SaveChooser chooseSave_;
    QCheckBox* microphone_;
    QLabel* note_;
    QPushButton* record_;
    QPushButton* stop_;
    QLabel* message_;
};

}  // namespace dictation::ui
