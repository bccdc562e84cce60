#pragma once
// Window snapping as the program runs it: the engine with its snap queue, the pointer
// gestures and their drop preview, and the snap actions in the action catalogue. The snap
// queue is drained before the objects go, so no queued snap outlives what it uses.
#include <map>
#include <memory>
#include <string>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/Apps.h"
#include "platform/DisplayOutputs.h"
#include "platform/FolderWatch.h"
#include "platform/PointerMonitor.h"
#include "platform/Screens.h"
#include "platform/SessionEvents.h"
#include "platform/Trust.h"
#include "platform/Windows.h"
#include "platform/WorkspaceEvents.h"
#include "settings/ActionCatalogue.h"
#include "snapping/DropPreview.h"
#include "snapping/LayoutStore.h"
#include "snapping/LayoutSync.h"
#include "snapping/PointerLayouts.h"
#include "snapping/SharedLayouts.h"
#include "snapping/Snapper.h"

namespace settings {
struct SettingsRuntime;
}

namespace snapping {

// The platform interfaces snapping uses.
struct SnappingNeeds {
    base::Scheduler& scheduler;
    platform::Windows& windows;
    platform::Apps& apps;
    platform::Screens& screens;
    platform::Trust* trust = nullptr;                      // absent: never trusted, so no pointer gestures
    platform::WorkspaceEvents* workspaceEvents = nullptr;  // absent: no desktop-change notices
    platform::PointerMonitor* pointerMonitor = nullptr;    // absent: no pointer gestures
    platform::FolderWatch* folderWatch = nullptr;          // absent: custom layouts are not shared
    // A drag in progress ends when the system sleeps or wakes and when the screens change.
    platform::SessionEvents* sessionEvents = nullptr;
    platform::DisplayOutputs* displayOutputs = nullptr;
    // Tests run the snap queue's jobs at once, on the calling thread.
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
};

class SnappingRuntime {
public:
    // `preview` draws the drop preview (the program passes the Qt panel; none: no preview).
    SnappingRuntime(SnappingNeeds needs, settings::SettingsRuntime& settings,
                    std::unique_ptr<DropPreview> preview = nullptr);
    ~SnappingRuntime();
    SnappingRuntime(const SnappingRuntime&) = delete;
    SnappingRuntime& operator=(const SnappingRuntime&) = delete;

    // Installs the pointer gestures the settings record asks for; `clear` removes them all.
    void configurePointerGestures();
    void clearPointerGestures();

    // The layouts settings record, saved in the "layouts" document with the shortcut table.
    LayoutStore& layouts() { return store_; }
    Snapper& snapper() { return snapper_; }
    PointerLayouts& pointerLayouts() { return pointer_; }
    base::SerialQueue& queue() { return queue_; }

    // Sharing custom layouts through a folder; none without a folder watch.
    SharedLayouts* sharedLayouts();
    base::SerialQueue& sharedLayoutsQueue() { return layoutsQueue_; }
    // Links the folder saved at the last run again.
    void resumeLayoutSync();
    // Opens the "Window layouts" page (the catalogue's "settings.layouts"); the program's
    // views provide it.
    std::function<void()> showLayoutSettings;

private:
    // The Quick Actions entries of the snap actions, the custom layouts and the layouts window.
    void addPaletteRows();

    const settings::Action* customLayoutAction(std::string_view id);

    settings::SettingsRuntime& settings_;
    LayoutStore store_;
    base::ObserverId configureObserver_ = 0;
    base::SerialQueue queue_;
    std::unique_ptr<DropPreview> preview_;
    Snapper snapper_;
    PointerLayouts pointer_;
    // The actions of custom layouts, made when a layout is first looked up.
    std::map<std::string, settings::Action, std::less<>> layoutActions_;
    // Its file work, drained when the runtime goes, after the sync itself.
    base::SerialQueue layoutsQueue_;
    std::unique_ptr<LayoutSync> layoutSync_;
};

}  // namespace snapping
