#pragma once
// The voice tools window: dictation, writing modes, file transcription, the transcript history
// and the provider behind one segmented switch, with the library's failure line above them.
// It shows what the voice library holds and hands every change back to it.
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "voice/History.h"

class QVBoxLayout;
class QButtonGroup;
class QLabel;

namespace base {
class Defaults;
}
namespace platform {
class Pasteboard;
}
namespace settings::ui {
class Details;
}

namespace speech {
class ModelDownloader;
struct LocalModel;
}
namespace voice {
class VoiceRuntime;
}

namespace voice::ui {

class FileChooser;

inline constexpr const char* kVoiceToolsTitle = "Dictation and transcripts";

struct VoiceToolsNeeds {
    VoiceRuntime& voice;
    base::Defaults& defaults;
    platform::Pasteboard* pasteboard = nullptr;
    // None: the real file dialogs.
    std::shared_ptr<FileChooser> chooser;
    // Whether the chosen local model can transcribe; none: the saved model's own answer.
    std::function<bool()> modelReady;
    // The dictation shortcut's row; none: the section shows no shortcut.
    std::function<QWidget*()> shortcutField;
    // The model catalogue's downloads; none: no catalogue.
    speech::ModelDownloader* downloader = nullptr;
    // Makes a model the active one (stored, and the old one's worker let go); none: stored only.
    std::function<void(const speech::LocalModel&)> setModel;
    // Starts a file job; none: file transcription is not part of this build.
    std::function<void(std::vector<std::filesystem::path> files, bool speakers)> transcribe;
    // A mode's "Apply automatically in apps" list over its text (read, write); none: the
    // application ids are edited as text.
    std::function<QWidget*(std::function<std::string()> get, std::function<void(const std::string&)> set)> appPicker;
    // What the top of the modes section shows (a link's pending request), or nothing.
    std::function<QWidget*()> linkReview;
    // The meeting recording section under the files section's own, given the window's file
    // dialogs; none: meeting recording is not part of this build.
    std::function<QWidget*(std::shared_ptr<FileChooser>)> meetingControls;
};

class VoiceToolsView : public QWidget {
public:
    // History rows made at once, and again each time the list scrolls near its end.
    static constexpr std::size_t kRowBatch = 20;

    explicit VoiceToolsView(VoiceToolsNeeds needs, QWidget* parent = nullptr);
    ~VoiceToolsView() override;

    // Draws the library's section and failure line again.
    void refresh();
    int section() const;
    void showSection(int section);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDictation();
    QWidget* buildModes();
    QWidget* buildFiles();
    QWidget* buildHistory();
    QWidget* buildProviders();
    QWidget* entryRow(const Entry& entry, bool stored);
    void editEntry(const Entry& entry);
    void openActions(const Entry& entry);
    // "Stop" on the row whose recording plays, "Replay" on the others.
    void showReplayTitles();
    const Entry* storedEntry(const std::string& id) const;
    void copyText(const std::string& text);
    void report();
    void applyModel(const speech::LocalModel& model);
    QWidget* modeScripts(const std::string& id);

    VoiceToolsNeeds needs_;
    QButtonGroup* switch_;
    QWidget* failure_;
    QLabel* failureText_;
    QVBoxLayout* body_;
    QWidget* current_ = nullptr;
    // Pages let go of, waiting for their deletion.
    std::vector<QPointer<QWidget>> retired_;
    // Keeps the second press of a double click on "Delete" or "Dismiss" from the row that moves
    // under the pointer once the first took its row away.
    QObject* removalGuard_;
    QString search_;
    // Adds the next batch of history rows; none outside the history section.
    std::function<void()> more_;
    bool speakers_ = false;
    // "All local models" stays open across the section's redraws while the window lives.
    bool catalogueOpen_ = false;
    bool expired_ = false;
};

// At quit, before the libraries it shows go: the window closes and goes.
void closeVoiceTools(settings::ui::Details& details);

// Shows the window on the library's section, making it or refreshing its content.
QWidget* showVoiceTools(settings::ui::Details& details, VoiceToolsNeeds needs);

}  // namespace voice::ui
