#pragma once
// Clipboard history as the program runs it: its queues (history files, pasteboard reads,
// pastes), the files, the paster, and the module the tool registry makes when the tool is
// on. The queues are drained in the destructor, so no queued write outlives what it uses.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "clipboard/ClipboardFiles.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPaster.h"
#include "keyboard/CopyKeys.h"
#include "keyboard/KeyboardHub.h"
#include "platform/ApplicationPaste.h"
#include "platform/Apps.h"
#include "platform/ImageTranscoder.h"
#include "platform/Pasteboard.h"
#include "platform/Trust.h"
#include "platform/WorkspaceEvents.h"
#include "settings/ActionCatalogue.h"
#include "settings/MenuRows.h"
#include "settings/PaletteRows.h"
#include "settings/Toolbox.h"

namespace clipboard {

struct ClipboardNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    // Both present, or the tool cannot run (the registry then keeps a placeholder).
    platform::Pasteboard* pasteboard = nullptr;
    platform::Apps* apps = nullptr;
    const platform::Trust* trust = nullptr;
    platform::WorkspaceEvents* workspace = nullptr;
    const platform::ImageTranscoder* transcoder = nullptr;
    platform::ApplicationPaste* paste = nullptr;  // absent: choosing an entry only copies it
    // Where the files live; absent: not written (defaults under $XDG_DATA_HOME/Brisklet).
    std::optional<std::filesystem::path> pinsPath = defaultPinsPath();
    std::optional<std::filesystem::path> historyPath = defaultHistoryPath();
    // Tests run the queues inline and record the paster's waits instead of sleeping.
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
    ClipboardPaster::Sleep sleep;
    // The panel window of a new history (the Qt view); absent: no panel.
    std::function<std::unique_ptr<PanelHost>(ClipboardHistory&)> makePanel;
};

class ClipboardRuntime {
public:
    explicit ClipboardRuntime(ClipboardNeeds needs);
    ~ClipboardRuntime();
    ClipboardRuntime(const ClipboardRuntime&) = delete;
    ClipboardRuntime& operator=(const ClipboardRuntime&) = delete;

    // The module of "tool.clipboard", for the tool registry's factory; nothing without a pasteboard.
    std::unique_ptr<ClipboardHistory> makeHistory(ClipboardHistory::Options options = {});
    bool canRun() const { return needs_.pasteboard && needs_.apps; }
    // Sets the panel factory (the program's Qt views).
    void setPanelFactory(std::function<std::unique_ptr<PanelHost>(ClipboardHistory&)> make) {
        needs_.makePanel = std::move(make);
    }
    // What the panel's entry actions reach outside the clipboard; given to every new history.
    void setEntryHooks(EntryHooks hooks) { entryHooks_ = std::move(hooks); }
    // The running history, if the registry holds one.
    ClipboardHistory* history(const settings::Toolbox& toolbox) const;
    // Adds the tray menu's pause row, shown while the history runs; it leaves with the runtime.
    void addMenuRows(settings::MenuRows& rows, const settings::Toolbox& toolbox);
    // Adds the Quick Actions entries (the tool, its pause switch, the history items a query
    // finds) and the actions they run that the settings do not have; they leave with the runtime.
    void addPaletteRows(settings::ActionCatalogue& catalogue, settings::PaletteRows& rows, settings::Toolbox& toolbox);
    // Adds the copy hook (Ctrl+C, Ctrl+X) to the hub: the running history hears that the front
    // application is about to copy, and the key always passes on. It leaves with the runtime.
    void addCopyKeys(keyboard::KeyboardHub& hub, const settings::Toolbox& toolbox);

    ClipboardFiles& files() { return files_; }
    ClipboardPaster* paster() { return paster_.get(); }
    base::SerialQueue& historyQueue() { return historyQueue_; }
    base::SerialQueue& readerQueue() { return readerQueue_; }
    base::SerialQueue& pasteQueue() { return pasteQueue_; }
    // Waits for every queued read, write and paste.
    void drain();

private:
    ClipboardNeeds needs_;
    base::SerialQueue historyQueue_;
    base::SerialQueue readerQueue_;
    base::SerialQueue pasteQueue_;
    ClipboardFiles files_;
    std::unique_ptr<ClipboardPaster> paster_;
    EntryHooks entryHooks_;
    settings::MenuRows* menuRows_ = nullptr;
    settings::ActionCatalogue* catalogue_ = nullptr;
    settings::PaletteRows* paletteRows_ = nullptr;
    keyboard::CopyKeys copyKeys_;
    keyboard::KeyboardHub* hub_ = nullptr;
};

}  // namespace clipboard
