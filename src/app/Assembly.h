#pragma once
// The running program's subsystems, made once at start: one runtime per subsystem, and the
// handlers each adds to the delegate's steps. A subsystem joins the program with a member
// here and a `join…` function in Assembly.cpp.
#include <functional>
#include <memory>
#include <set>

#include "app/AppSteps.h"
#include "app/LinkReview.h"
#include "app/ReviewDictation.h"
#include "awake/AwakeRuntime.h"
#include "base/Defaults.h"
#include "clipboard/ClipboardRuntime.h"
#include "clipboard/TextToolsRuntime.h"
#include "dictation/DictationRuntime.h"
#include "base/Scheduler.h"
#include "keyboard/KeyboardRuntime.h"
#include "media/MediaRuntime.h"
#include "palette/PaletteRuntime.h"
#include "platform/Desktop.h"
#include "settings/SettingsRuntime.h"
#include "snapping/SnappingRuntime.h"
#include "speech/SpeechRuntime.h"
#include "switcher/SwitcherRuntime.h"
#include "tools/DisplayRuntime.h"
#include "tools/ShelfRuntime.h"
#include "updates/UpdatesRuntime.h"
#include "voice/VoiceRuntime.h"

namespace settings::ui {
class SettingsViews;
}
namespace onboarding {
class OnboardingController;
}
namespace awake::ui {
class AwakeViews;
}
namespace switcher::ui {
class SwitcherSettingsPage;
}
namespace snapping::ui {
class SnappingSettingsPage;
}
namespace dictation::ui {
class DictationSettingsPage;
}

namespace app {

// The steps that need the Qt frame of the program (menus, tray, quitting).
struct ShellHooks {
    std::function<void()> installMainMenu;
    std::function<void()> createStatusItem;
    std::function<void()> quit;
    // The speech executable beside the program's, which the speech subsystem starts as its workers.
    std::string executable;
    // The update hand-over: the entry executable, this process, and a start that outlives it.
    std::string entryExecutable;
    int processId = 0;
    std::function<bool(const std::vector<std::string>& argv)> startDetached;
    // The media executable beside it, whose worker runs the studio's jobs.
    std::string mediaExecutable;
};

class Assembly {
public:
    Assembly(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell);
    ~Assembly();
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    // What the delegate runs; filled by the subsystems below.
    AppSteps steps;

    // Made first and gone last: the other runtimes add their stages to its hub.
    keyboard::KeyboardRuntime keyboard;
    settings::SettingsRuntime settings;
    // Dictation requests from links wait here for the user's review (they outlive the views).
    PendingLinkRequest linkRequest;
    // What the review reads of dictation and the actions it runs there.
    ReviewDictation linkDictation;
    LinkReview linkReview;
    // The settings' Qt views: detail windows, the recorder's hooks, the layout menu, tool options.
    std::unique_ptr<settings::ui::SettingsViews> settingsViews;
    awake::AwakeRuntime awake;
    // The "Timers and rules" and "Energy use" pages; their windows close before `awake` goes.
    std::unique_ptr<awake::ui::AwakeViews> awakeViews;
    snapping::SnappingRuntime snapping;
    switcher::SwitcherRuntime switcher;
    // The settings window's "Snapping" and "Switcher" pages, added while they live.
    std::unique_ptr<snapping::ui::SnappingSettingsPage> snappingPage;
    std::unique_ptr<switcher::ui::SwitcherSettingsPage> switcherPage;
    clipboard::ClipboardRuntime clipboard;
    // Text from a screen area and a pixel's colour.
    clipboard::TextToolsRuntime textTools;
    speech::SpeechRuntime speech;
    // The display tool's engine and actions; its module lives in the tool registry.
    tools::DisplayRuntime displays;
    // The file shelf's queue and folder; its module lives in the tool registry.
    tools::ShelfRuntime shelf;
    palette::PaletteRuntime palette;
    dictation::DictationRuntime dictation;
    // The indicator dictation shows; its window is made at the first session.
    std::unique_ptr<dictation::Indicator> dictationIndicator;
    // The voice library: kept transcripts, the provider key, the voice tools window's page.
    voice::VoiceRuntime voice;
    // Shows the voice tools window on a page (the link review sits on the modes page); set by
    // the program's views.
    std::function<void(int page)> showVoiceTools;
    // The setup window's owner; its Qt window is set by the program's views.
    std::unique_ptr<onboarding::OnboardingController> onboarding;
    // The signed updates: the daily check and the install with its hand-over.
    std::unique_ptr<updates::UpdatesRuntime> updates;
    // The settings window's "Dictation" page, added while it lives.
    std::unique_ptr<dictation::ui::DictationSettingsPage> dictationPage;
    // The image and media studio; its window is a detail window.
    media::MediaRuntime media;

    // Whether the tool's own module is part of this build; the registry keeps the others off.
    bool toolInBuild(settings::DesktopTool tool) const { return settings.toolbox.inBuild(tool); }

    // The redacted diagnostics text that support receives.
    std::string diagnosticsReport();
    // The quit guard's exclusions page, in its detail window.
    void showQuitGuardExclusions();
    // The snapping settings, in the detail window "Window layouts".
    void showWindowLayouts();

    base::Scheduler& scheduler() { return scheduler_; }
    base::Defaults& defaults() { return defaults_; }
    platform::Desktop desktop() const { return desktop_; }

private:
    void joinShell();
    void joinKeyboard();
    void joinOnboarding();
    void joinSettings();
    void joinAwake();
    void joinSnapping();
    void joinSwitcher();
    void joinClipboard();
    void joinDisplays();
    void joinShelf();
    void joinPalette();
    void joinLinks();
    void joinDictation();
    void joinVoice();
    void joinUpdates();
    void joinMedia();

    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    platform::Desktop desktop_;
    ShellHooks shell_;
    // The delegate's sleep and wake handlers, as the session announces them.
    platform::WorkspaceEvents::Token sleepWatch_ = 0;
    // Looks for a window manager coming or going (X11 sends no notice of it).
    base::ScheduledTask trustWatch_;
    bool trusted_ = false;
};

}  // namespace app
