#include "app/Assembly.h"

#include <algorithm>
#include <iterator>

#include "awake/ui/AwakeViews.h"
#include "base/SerialQueue.h"
#include "clipboard/ui/ClipboardPanel.h"
#include "app/DesktopNeeds.h"
#include "app/LinkOpener.h"
#include "base/Log.h"
#include "onboarding/OnboardingState.h"
#include "settings/ui/SettingsViews.h"
#include "settings/ActionIds.h"
#include "settings/ExclusionPicker.h"
#include "snapping/ui/DropPreviewPanel.h"
#include "snapping/ui/LayoutSettingsPage.h"
#include "switcher/ui/SwitcherViews.h"

namespace app {

Assembly::Assembly(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell)
    : keyboard(keyboardNeeds(scheduler, defaults, desktop)),
      settings({scheduler, defaults, &keyboard.hub}),
      linkReview(linkRequest, linkDictation,
                 [this] {
                     return std::ranges::any_of(settings.preferences.bindings(), [](const auto& binding) {
                         return binding.second == settings::action::dictate;
                     });
                 }),
      settingsViews(std::make_unique<settings::ui::SettingsViews>(settings, desktop.apps, desktop.installedApps)),
      awake(
          [&] {
              auto needs = awakeNeeds(scheduler, defaults, desktop);
              needs.scanQueue = &base::SerialQueue::named("larkspin.awake.scan");
              return needs;
          }(),
          settings),
      awakeViews(std::make_unique<awake::ui::AwakeViews>(awake, settingsViews->details(), &settings)),
      snapping(snappingNeeds(scheduler, defaults, desktop), settings,
               snapping::makeDropPreviewPanel(desktop.windows)),
      switcher(switcherNeeds(scheduler, defaults, desktop), keyboard.hub, [this] { steps.quitApplication(); }),
      clipboard(clipboardNeeds(scheduler, defaults, desktop)),
      speech(
          [&] {
              auto needs = speechNeeds(scheduler, defaults, desktop);
              needs.executable = shell.executable;
              return needs;
          }()),
      scheduler_(scheduler),
      defaults_(defaults),
      desktop_(desktop),
      shell_(std::move(shell)) {
    joinShell();
    joinKeyboard();
    joinOnboarding();
    joinSettings();
    joinAwake();
    joinSnapping();
    joinSwitcher();
    joinClipboard();
    joinLinks();
}

Assembly::~Assembly() {
    settings.links.removeOwnedBy(this);
    // The hub goes last; the clipboard before it.
    keyboard.copyKeys.willCopy = nullptr;
}

void Assembly::joinShell() {
    if (shell_.installMainMenu) steps.installMainMenu.add(shell_.installMainMenu);
    if (shell_.createStatusItem) steps.createStatusMenu.add(shell_.createStatusItem);
    if (shell_.quit) steps.quitApplication.add(shell_.quit);
}

void Assembly::joinKeyboard() {
    steps.keyboardHubHasTap.add([this] { return keyboard.hub.hasTap(); });
    steps.reenableKeyboardTap.add([this] { keyboard.hub.reenableTap(); });
    steps.startKeyboardHub.add([this] { keyboard.hub.start(); });
    steps.stopKeyboardHub.add([this] { keyboard.hub.stop(); });
}

void Assembly::joinOnboarding() {
    steps.migrateOnboardingState.add([this] { onboarding::OnboardingState::migrateIfNeeded(defaults_); });
    steps.onboardingShouldShow.add([this](const std::map<std::string, std::string>& environment) {
        return onboarding::OnboardingState::shouldShowOnLaunch(defaults_, environment);
    });
}

void Assembly::joinSettings() {
    steps.setToolChangeCallback.add([this](std::function<void()> onChange) {
        settings.toolbox.setOnChange(std::move(onChange));
    });
    steps.startTools.add([this] { settings.toolbox.start(); });
    steps.stopTools.add([this] { settings.toolbox.stop(); });
    steps.refreshShortcuts.add([this] { settings.preferences.refreshShortcuts(); });
}

void Assembly::joinAwake() {
    steps.restoreKeepAwakeSession.add([this] { awake.keepAwake.restoreSessionOnLaunch(defaults_); });
    steps.stopLoadWatch.add([this] { awake.stopLoadWatch(); });
    steps.endKeepAwakeForQuit.add([this] { awake.endForQuit(); });
    steps.syncAwakeRules.add([this] { awake.startRules(); });
    awake.showTimersAndRules = [this] { awakeViews->showTimersAndRules(); };
    awake.showEnergyUse = [this] { awakeViews->showEnergy(); };
}

void Assembly::joinSnapping() {
    steps.configurePointerGestures.add([this] { snapping.configurePointerGestures(); });
    steps.clearPointerGestures.add([this] { snapping.clearPointerGestures(); });
    steps.resumeLayoutSync.add([this] { snapping.resumeLayoutSync(); });
    snapping.showLayoutSettings = [this] { showWindowLayouts(); };
}

void Assembly::joinSwitcher() {
    switcher.attachViews(switcher::ui::makePanelView(switcher.panel), switcher::ui::makeCapsuleView());
    steps.syncSecureInput.add([this](bool force) { switcher.session.syncSecureInput(force); });
    switcher.addMenuRows(settings.menuRows);
    steps.restoreSystemSwitcherHotKeys.add([this] { switcher.restoreSystemSwitcherHotKeys(); });
}

void Assembly::joinClipboard() {
    clipboard.setPanelFactory([installed = desktop_.installedApps](clipboard::ClipboardHistory& history) {
        return clipboard::ui::ClipboardPanel::make(history, installed);
    });
    settings.toolbox.setFactory([this](settings::DesktopTool tool) -> std::unique_ptr<settings::DesktopModule> {
        if (tool == settings::DesktopTool::clipboard && clipboard.canRun()) return clipboard.makeHistory();
        return settings::placeholderTool(tool);
    });
    clipboard.addMenuRows(settings.menuRows, settings.toolbox);
    keyboard.copyKeys.willCopy = [this] { clipboard.willCopy(settings.toolbox); };
}

void Assembly::joinLinks() {
    // Until the voice tools window is part of the build the program's views stand in for it.
    addVoiceToolLinks(settings.links, linkRequest,
                      [this](int page) {
                          if (showVoiceTools)
                              showVoiceTools(page);
                          else
                              base::log("the window \"{}\" is not in this build", kVoiceToolsWindow);
                      },
                      this);
    steps.openLink.add([this](const std::string& link) { openLinkTexts({link}, settings.links); });
}

void Assembly::showWindowLayouts() {
    // Names and icons are looked up once per process, as every picker does.
    static settings::AppInfoCache appInfo(desktop_.installedApps);
    snapping::ui::showWindowLayouts(settingsViews->details(),
                                    {settings.preferences, settings.recorder, snapping.sharedLayouts(), desktop_.apps,
                                     desktop_.installedApps, appInfo});
}

void Assembly::showQuitGuardExclusions() {
    switcher::ui::showQuitGuardExclusions(settingsViews->details(), switcher.quitGuard, *desktop_.apps,
                                          desktop_.installedApps);
}

}  // namespace app
