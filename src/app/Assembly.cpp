/*
 * Builds the program's subsystems, connects them to each other and plugs them into the steps the
 * delegate calls. The constructor makes the runtimes from the scheduler, the defaults and the
 * desktop, then runs the join methods, which add step handlers, actions, palette rows and
 * callbacks. At run time control passes from the delegate through a step into a runtime, or from a
 * palette row through the action catalogue. Lambdas that capture this find their targets when
 * called, so they may name objects made later. The destructor undoes outside subscriptions and
 * cross-links before the members go.
 */
#include "app/Assembly.h"

#include "base/SystemDescription.h"
#include "settings/QuitGuardSettings.h"
#include "settings/WindowSettings.h"
#include "speech/LocalModel.h"
#include "updates/Diagnostics.h"

#include <algorithm>
#include <iterator>

#include "awake/ui/AwakeViews.h"
#include "base/SerialQueue.h"
#include "clipboard/Clip.h"
#include "clipboard/ui/ClipboardPanel.h"
#include "clipboard/ui/ResultCardView.h"
#include "clipboard/ui/HtmlText.h"
#include "dictation/ui/DictationSettingsPage.h"
#include "dictation/ui/IndicatorView.h"
#include "app/DesktopNeeds.h"
#include "app/LazyViews.h"
#include "app/LinkOpener.h"
#include "base/Log.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingState.h"
#include "palette/ui/NoticeWindow.h"
#include "palette/ui/PaletteWindow.h"
#include "settings/ui/SettingsViews.h"
#include "voice/ui/VoiceToolsView.h"
#include "settings/ActionIds.h"
#include "settings/ExclusionPicker.h"
#include "settings/QuitGuardSettings.h"
#include "snapping/ui/DropPreviewPanel.h"
#include "snapping/ui/LayoutSettingsPage.h"
#include "snapping/ui/SnappingSettingsPage.h"
#include "switcher/ui/SwitcherSettingsPage.h"
#include "switcher/ui/SwitcherViews.h"
#include "tools/ui/DisplayView.h"
#include "media/ui/StudioView.h"
#include "tools/ui/ShelfView.h"

namespace app {

// C++ initialises members in the order of their declaration, not of this list, so the declarations
// must keep the dependencies: keyboard before settings, switcher and dictation, which use its hub;
// settings before the runtimes that take it; speech before dictation. The lambdas that capture
// this name members not built yet, such as dictation and voice, and must not be called until
// construction is over. shell_ takes the parameter by move, so it has to be declared after the
// members that read shell.executable or shell.mediaExecutable.
Assembly::Assembly(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell)
    : keyboard(keyboardNeeds(scheduler, defaults, desktop)),
      settings({scheduler, defaults, &keyboard.hub}),
      linkDictation({.settings = settings,
                     .enabled = [this] { return dictation.enabled(); },
                     .listening = [this] { return dictation.listening(); },
                     .microphoneAuthorized = [this] { return dictation.microphoneAllowed(); }}),
      linkReview(linkRequest, linkDictation,
                 [this] {
                     // Looks through the values of the bindings, so dictation counts as bound
                     // whichever key leads to it. The search runs on each call and follows later
                     // changes to the shortcuts.
                     return std::ranges::any_of(settings.preferences.bindings(), [](const auto& binding) {
                         return binding.second == settings::action::dictate;
                     });
                 }),
      settingsViews(std::make_unique<settings::ui::SettingsViews>(settings, desktop.apps, desktop.installedApps)),
      awake(
          [&] {
              // The lambda is called on the spot: it lets the general needs be completed with a
              // field before the runtime receives them. The same form serves speech, dictation and
              // voice below.
              auto needs = awakeNeeds(scheduler, defaults, desktop);
              needs.scanQueue = &base::SerialQueue::named("larkspin.awake.scan");
              return needs;
          }(),
          settings),
      awakeViews(std::make_unique<awake::ui::AwakeViews>(awake, settingsViews->details(), &settings)),
      snapping(snappingNeeds(scheduler, defaults, desktop), settings,
               snapping::makeDropPreviewPanel(desktop.windows)),
      switcher(switcherNeeds(scheduler, defaults, desktop), keyboard.hub, [this] { steps.quitApplication(); }),
      snappingPage(std::make_unique<snapping::ui::SnappingSettingsPage>(settings)),
      switcherPage(std::make_unique<switcher::ui::SwitcherSettingsPage>(switcher, settings)),
      clipboard(clipboardNeeds(scheduler, defaults, desktop)),
      textTools(textToolsNeeds(scheduler, defaults, desktop), settings, clipboard),
      speech(
          [&] {
              auto needs = speechNeeds(scheduler, defaults, desktop);
              needs.executable = shell.executable;
              return needs;
          }()),
      displays(displayNeeds(scheduler, defaults, desktop), settings),
      shelf(shelfNeeds(scheduler, defaults, desktop), settings),
      palette(paletteNeeds(scheduler, desktop), settings),
      dictation(
          [&] {
              auto needs = dictationNeeds(scheduler, defaults, desktop);
              // Dictation keeps a pointer into the speech runtime, which is why speech has to be
              // built before it.
              needs.speech = &speech.client();
              needs.streamingExecutable = shell.executable;
              // Scripts the voice tools window enabled; the library is made just after, and
              // only asked once a dictation starts.
              needs.filters = [this](const std::string& id) {
                  // An id without an entry gives empty filters rather than an error, so a
                  // dictation can go on without scripts.
                  auto it = voice.scripts.find(id);
                  return it == voice.scripts.end() ? dictation::TextFilters{} : it->second;
              };
              return needs;
          }(),
          settings, &keyboard.hub),
      voice(
          [&] {
              auto needs = voiceNeeds(scheduler, defaults, desktop);
              needs.workerExecutable = shell.executable;
              return needs;
          }()),
      media({.scheduler = scheduler, .fileManager = desktop.fileManager, .executable = shell.mediaExecutable},
            settings),
      scheduler_(scheduler),
      defaults_(defaults),
      desktop_(desktop),
      shell_(std::move(shell)) {
    // The joins run in the body because the runtimes must all exist by now. Their order matters
    // for the toolbox factory: joinClipboard sets a fresh one, then joinDisplays and joinShelf
    // each wrap the one they find. Run after them, joinClipboard would drop the displays and the
    // shelf from the chain.
    joinShell();
    joinKeyboard();
    joinOnboarding();
    joinSettings();
    joinAwake();
    joinSnapping();
    joinSwitcher();
    joinClipboard();
    joinDisplays();
    joinShelf();
    joinPalette();
    joinLinks();
    joinDictation();
    joinVoice();
    joinUpdates();
    joinMedia();
}

// Members are destroyed only after this body, in reverse order of declaration. What could still
// call into them, or shows them in a window, is therefore let go of here first.
Assembly::~Assembly() {
    // The trust object and the workspace events belong to the desktop and can live longer than
    // this object. Both hold lambdas that lead back into the program, so the observer is replaced
    // by null and the subscription is ended.
    if (desktop_.trust) desktop_.trust->observeChanges(nullptr);
    if (sleepWatch_ && desktop_.workspaceEvents) desktop_.workspaceEvents->unsubscribe(sleepWatch_);
    // Matches the owner given to addVoiceToolLinks in joinLinks; those link handlers capture this.
    settings.links.removeOwnedBy(this);
    // The settings page refers to dictation and to the speech downloader, so it goes while both
    // are still there.
    dictationPage.reset();
    // Dictation holds plain pointers to the indicator and to the cloud part of voice, and
    // callbacks that use voice. Voice is built after dictation and so destroyed before it;
    // clearing the links keeps dictation from reaching into it on the way down.
    dictation.setIndicator(nullptr);
    dictation.setKeep(nullptr);
    dictation.setCloud(nullptr);
    dictation.setTranscribeMeeting(nullptr);
    // The studio's window goes before its runtime; a job under way ends with its worker.
    media.stopJobs();
    media::ui::closeStudio(settingsViews->details());
    // The voice tools window watches the model downloader and edits the voice library.
    voice::ui::closeVoiceTools(settingsViews->details());
    // Views a window replaced, and windows closed before, wait for the event loop to delete them:
    // they go now, while the runtimes they show are still there.
    settingsViews->closeDetails();
}

// Adds just those shell hooks that are set, since calling an empty std::function throws. It also
// registers the quit and share actions, which menus and palette rows name by their ids.
void Assembly::joinShell() {
    if (shell_.installMainMenu) steps.installMainMenu.add(shell_.installMainMenu);
    if (shell_.createStatusItem) steps.createStatusMenu.add(shell_.createStatusItem);
    if (shell_.quit) steps.quitApplication.add(shell_.quit);
    // Quitting by this action goes through the same step as a termination signal, so the handlers
    // added to quitApplication take part either way.
    settings.catalogue.add({.id = "quit", .title = "Quit Brisklet", .run = [this](const settings::ActionArgs&) {
                                steps.quitApplication();
                            }});
    // The tray menu and the dashboard share the product's address through this.
    settings::Action share;
    share.id = "share";
    share.title = "Share Brisklet (Copy Link)";
    share.run = [this](const settings::ActionArgs&) {
        std::string address = BRISKLET_SHARE_ADDRESS;
        // The text is offered under two names, the MIME type and the X11 target UTF8_STRING,
        // because X11 programs differ in which one they ask for. Both carry the same bytes.
        platform::Bytes bytes(address.begin(), address.end());
        auto* pasteboard = desktop_.pasteboard;
        // Without a pasteboard, or when the write fails, the action ends with a log line, and the
        // notice that claims a copy is not shown.
        if (!pasteboard || !pasteboard->write({{{{"text/plain;charset=utf-8", bytes}, {"UTF8_STRING", bytes}}}}))
            return base::log("could not put the Brisklet link on the clipboard");
        palette.notice.show("Copied Brisklet link. Thanks for sharing!");
    };
    settings.catalogue.add(std::move(share));
    // The row does nothing by itself: its action "quit" is the id registered in the catalogue
    // above, and the two must stay the same.
    settings.paletteRows.add(settings::PalettePlace::quit, []() -> std::optional<settings::PaletteItem> {
        return settings::PaletteItem{.id = "app.quit",
                                     .title = "Quit Brisklet",
                                     .subtitle = "Stop background shortcuts and exit Brisklet cleanly",
                                     .category = "General",
                                     .symbol = "power",
                                     .keywords = {"quit", "exit", "close", "stop"},
                                     .action = "quit"};
    });
}

namespace {
// A window manager started after the program is noticed within this.
constexpr auto kTrustPoll = std::chrono::seconds(2);
}  // namespace

// Connects the hub's steps and the watch on window control. The delegate decides when the hub
// starts or stops; the handlers here just carry it out.
void Assembly::joinKeyboard() {
    // Window control is an EWMH window manager on the display; the delegate brings the hub
    // and the gestures in line when one comes or goes.
    steps.observeAccessibilityChanges.add([this](AppSteps::Callback changed) {
        if (!desktop_.trust || !changed) return;
        // The state is read before watching begins, so the first check has something to compare
        // with and does not report a change that never happened.
        trusted_ = desktop_.trust->isTrusted();
        // Calls the delegate on a real change only. With true remembered, the readings true,
        // false, false lead to one call, at the first false. The new state is stored before the
        // call, so a check made during it finds nothing new.
        auto check = [this, changed = std::move(changed)] {
            bool now = desktop_.trust->isTrusted();
            if (now == trusted_) return;
            trusted_ = now;
            changed();
        };
        // A trust that tells of its changes wakes nothing while none come.
        if (!desktop_.trust->observeChanges(check)) trustWatch_.every(scheduler_, kTrustPoll, std::move(check));
    });
    steps.keyboardHubHasTap.add([this] { return keyboard.hub.hasTap(); });
    steps.reenableKeyboardTap.add([this] { keyboard.hub.reenableTap(); });
    steps.startKeyboardHub.add([this] { keyboard.hub.start(); });
    steps.stopKeyboardHub.add([this] { keyboard.hub.stop(); });
}

// Gives the setup window read and write access to settings that other runtimes own, as pairs of
// functions, so it keeps no copies that could drift apart. It then builds the controller and joins
// it to the steps and the palette.
void Assembly::joinOnboarding() {
    onboarding::SetupOwners owners;
    owners.batteryCutoff = {[this] { return awake.rules.awakeOptions().cutoff; },
                            [this](int cutoff) {
                                // The whole options are read, one field is changed and they are
                                // written back, so the other awake options keep their values. The
                                // endOnSleep pair works the same way.
                                auto options = awake.rules.awakeOptions();
                                options.cutoff = cutoff;
                                awake.rules.setOptions(std::move(options));
                            }};
    owners.endOnSleep = {[this] { return awake.extras.options().endOnSleep; },
                         [this](bool on) {
                             auto policy = awake.extras.options();
                             policy.endOnSleep = on;
                             awake.extras.setOptions(std::move(policy));
                         }};
    owners.keepDisplay = [this] { return awake.keepAwake.keepDisplay(); };
    owners.toggleDisplay = [this] { awake.keepAwake.toggleDisplay(); };
    // The controller may be null. Dictation then reads as off, and the toggle below does nothing.
    owners.dictationEnabled = [this] { return dictation.controller() && dictation.controller()->enabled(); };
    owners.toggleDictation = [this] {
        if (auto* d = dictation.controller()) d->setEnabled(!d->enabled());
    };
    owners.quitGuard = {[this] { return switcher.quitGuard.isEnabled(); },
                        [this](bool on) {
                            // The old state is read before the setting is written, since the guard
                            // is reset only on a change from on to off. Writing off when it is off
                            // already leaves the guard alone.
                            bool was = switcher.quitGuard.isEnabled();
                            defaults_.set(settings::kBlockCmdQ, on);
                            if (was && !on) switcher.quitGuard.reset();
                        }};
    owners.syncSecureInput = [this](bool force) { steps.syncSecureInput(force); };
    owners.keyboardHubHasTap = [this] { return keyboard.hub.hasTap(); };
    owners.searchAction = std::string(palette::PaletteRuntime::kActionId);
    // Makes the same choice between re-enabling, starting and stopping the hub as the delegate's
    // resyncKeyboardHub; a change to the rule there is needed here too. Secure input and the
    // gestures are then brought in line in every case.
    owners.resyncKeyboardHub = [this] {
        bool trusted = desktop_.trust && desktop_.trust->isTrusted();
        if (trusted && keyboard.hub.hasTap()) {
            keyboard.hub.reenableTap();
            steps.syncSecureInput(true);
        } else if (trusted) {
            keyboard.hub.start();
        } else if (keyboard.hub.hasTap()) {
            keyboard.hub.stop();
        }
        steps.syncSecureInput(true);
        steps.configurePointerGestures();
    };
    onboarding = std::make_unique<onboarding::OnboardingController>(
        onboarding::OnboardingNeeds{
            .scheduler = scheduler_,
            .defaults = defaults_,
            .owners = std::move(owners),
            .permissions = {desktop_.trust, desktop_.windowCapture, desktop_.microphone, desktop_.entries},
            .selfLauncher = desktop_.selfLauncher,
            .quit = [this] { steps.quitApplication(); },
            .downloader = &speech.downloader()},
        settings);
    // The delegate supplies these callbacks at launch, after the controller has been built, so
    // they are set on it here instead of being passed to its constructor.
    steps.wireSetupCallbacks.add([this](std::function<void(bool)> onFinish, std::function<void()> onOpenSettings) {
        onboarding->onFinish = std::move(onFinish);
        onboarding->onOpenSettings = std::move(onOpenSettings);
    });
    steps.showOnboarding.add([this] { onboarding->show(); });
    palette.openWelcome = [this] { onboarding->show(); };
    steps.postOnboardingRefresh.add([this] { onboarding->postRefresh(); });
    steps.migrateOnboardingState.add([this] { onboarding::OnboardingState::migrateIfNeeded(defaults_); });
    steps.onboardingShouldShow.add([this](const std::map<std::string, std::string>& environment) {
        return onboarding::OnboardingState::shouldShowOnLaunch(defaults_, environment);
    });
}

// Joins the toolbox and the shortcuts to the steps. The delegate calls startTools at launch and
// again when setup finishes, so the toolbox's start has to bear being called while it is running.
void Assembly::joinSettings() {
    steps.setToolChangeCallback.add([this](std::function<void()> onChange) {
        settings.toolbox.setOnChange(std::move(onChange));
    });
    steps.startTools.add([this] { settings.toolbox.start(); });
    steps.stopTools.add([this] { settings.toolbox.stop(); });
    steps.refreshShortcuts.add([this] { settings.preferences.refreshShortcuts(); });
}

// Connects the keep-awake steps. At quit the delegate calls stopLoadWatch first and
// endKeepAwakeForQuit last, with the other subsystems stopped in between.
void Assembly::joinAwake() {
    steps.restoreKeepAwakeSession.add([this] { awake.keepAwake.restoreSessionOnLaunch(defaults_); });
    steps.stopLoadWatch.add([this] { awake.stopLoadWatch(); });
    steps.endKeepAwakeForQuit.add([this] { awake.endForQuit(); });
    steps.syncAwakeRules.add([this] { awake.startRules(); });
    // The awake runtime opens its windows through these callbacks. The views are built from the
    // runtime, so they cannot be handed to its constructor.
    awake.showTimersAndRules = [this] { awakeViews->showTimersAndRules(); };
    awake.showEnergyUse = [this] { awakeViews->showEnergy(); };
}

// The delegate calls configurePointerGestures at launch, after setup and after each permission
// change, so the snapping runtime must accept being configured repeatedly.
void Assembly::joinSnapping() {
    steps.configurePointerGestures.add([this] { snapping.configurePointerGestures(); });
    steps.clearPointerGestures.add([this] { snapping.clearPointerGestures(); });
    steps.resumeLayoutSync.add([this] { snapping.resumeLayoutSync(); });
    snapping.showLayoutSettings = [this] { showWindowLayouts(); };
}

void Assembly::joinSwitcher() {
    // The panel and the capsule are built the first time they show, not at the start.
    auto panelView = std::make_unique<LazySwitcherPanelView>([this] { return switcher::ui::makePanelView(switcher.panel); });
    // The panel gets the plain pointer before the next line moves the ownership into the switcher;
    // after the move panelView is null, while the view itself stays where it was.
    switcher.panel.setView(panelView.get());
    switcher.attachViews(std::move(panelView), std::make_unique<LazyCapsuleView>([] { return switcher::ui::makeCapsuleView(); }));
    steps.syncSecureInput.add([this](bool force) { switcher.session.syncSecureInput(force); });
    switcher.addMenuRows(settings.menuRows);
    steps.restoreSystemSwitcherHotKeys.add([this] { switcher.restoreSystemSwitcherHotKeys(); });
    // As the tray's switch does it: the guard lets go of a held Super+Q when it goes off.
    settings.catalogue.add({.id = "quitGuard.toggle", .title = "Super+Q protection",
                            .run = [this](const settings::ActionArgs&) {
                                auto& guard = switcher.quitGuard;
                                // Read before the write for two reasons: the new value is its
                                // opposite, and the guard is reset only when it was on. From on,
                                // the setting becomes false and the guard is reset; from off, it
                                // becomes true and no reset follows. onChange comes last, so
                                // listeners see the finished state.
                                bool was = guard.isEnabled();
                                defaults_.set(settings::kBlockCmdQ, !was);
                                if (was) guard.reset();
                                if (guard.onChange) guard.onChange();
                            }});
    settings.paletteRows.add(settings::PalettePlace::general, [this]() -> std::optional<settings::PaletteItem> {
        // The state is read each time the row is asked for, so the title, which offers the
        // opposite, and the badge, which shows the present state, agree with each other.
        bool on = switcher.quitGuard.isEnabled();
        return settings::PaletteItem{.id = "general.quitguard",
                                     .title = on ? "Turn off Super+Q protection" : "Turn on Super+Q protection",
                                     .subtitle = "Prevent accidental app quits when reaching for Super+W or Super+Tab",
                                     .category = "General",
                                     .symbol = "hand.raised",
                                     .keywords = {"quit", "super+q", "accidental", "guard", "protect", "block"},
                                     .badge = on ? "On" : "Off",
                                     .action = "quitGuard.toggle"};
    });
}

// Connects the clipboard and the text tools, and lays the base of the toolbox factory that the
// next joins extend. The clipboard is marked as part of the build only if it can run here.
void Assembly::joinClipboard() {
    clipboard.setPanelFactory([installed = desktop_.installedApps](clipboard::ClipboardHistory& history) {
        return clipboard::ui::ClipboardPanel::make(history, installed);
    });
    settings.toolbox.setInBuild(settings::DesktopTool::clipboard, clipboard.canRun());
    // X11 trays have no place for a divider between icons.
    settings.toolbox.setInBuild(settings::DesktopTool::divider, false, "Not on X11 trays");
    // This is the end of the factory chain: a tool that no wrapper took and that is not a runnable
    // clipboard gives null.
    settings.toolbox.setFactory([this](settings::DesktopTool tool) -> std::unique_ptr<settings::DesktopModule> {
        if (tool == settings::DesktopTool::clipboard && clipboard.canRun()) return clipboard.makeHistory();
        return nullptr;
    });
    // Both text tools can be absent, so each pointer is tested before its view or its HTML reader
    // is attached.
    if (auto* card = textTools.card()) card->setWindow(std::make_unique<clipboard::ui::ResultCardView>(*card));
    if (auto* plain = textTools.plainPaste()) plain->setHtmlReader(clipboard::ui::htmlToPlainText);
    // The panel's entry actions reach the studio and the shelf through their catalogue actions,
    // and the text tools for an image's text.
    clipboard.setEntryHooks({.hasAction = [this](std::string_view id) { return settings.catalogue.find(id) != nullptr; },
                             .runAction = [this](std::string_view id, const settings::ActionArgs& args) {
                                 settings.run(id, args);
                             },
                             .programNotice = [this](const std::string& text) {
                                 if (settings.showNotice) settings.showNotice(text);
                             },
                             .recognizeImage = textTools.imageTextHook()});
    clipboard.addMenuRows(settings.menuRows, settings.toolbox);
    clipboard.addPaletteRows(settings.catalogue, settings.paletteRows, settings.toolbox);
    clipboard.addCopyKeys(keyboard.hub, settings.toolbox);
}

// Adds the displays to the toolbox, with the panel factory set before a tool can be made.
void Assembly::joinDisplays() {
    displays.setPanelFactory(tools::ui::makeDisplayPanel);
    settings.toolbox.setInBuild(settings::DesktopTool::displays, displays.canRun());
    // The capture reads the present factory before setFactory replaces it, so next is the
    // clipboard's factory and not this one. Display requests are answered here if displays can
    // run; the rest pass on.
    settings.toolbox.setFactory([this, next = settings.toolbox.factory()](settings::DesktopTool tool) {
        if (tool == settings::DesktopTool::displays && displays.canRun()) return std::unique_ptr<settings::DesktopModule>(displays.makeControls());
        return next(tool);
    });
}

void Assembly::joinShelf() {
    shelf.setPanelFactory(tools::ui::makeShelfPanel);
    // Files from elsewhere in the program (a clipboard entry): the shelf is switched on when
    // it is off, takes the files and opens.
    settings.catalogue.add({.id = std::string(clipboard::kShelfAddFilesAction),
                            .title = "Send files to File Shelf",
                            .run = [this](const settings::ActionArgs& args) {
                                // Without a "files" argument the action ends before it touches the
                                // toolbox, so the shelf is neither switched on nor opened.
                                auto files = args.find("files");
                                if (files == args.end()) return;
                                std::vector<std::string> uris;
                                std::string_view rest = files->second;
                                // The argument holds the paths separated by null characters, which
                                // cannot occur inside a path. For "/a", a null and "/b", the first
                                // round takes two characters and drops three, the second takes the
                                // last two and leaves nothing. When no separator is left, find
                                // gives npos and std::min cuts it to the remaining length; empty
                                // pieces are skipped.
                                while (!rest.empty()) {
                                    auto end = std::min(rest.find('\0'), rest.size());
                                    if (end > 0) uris.push_back(clipboard::fileURL(rest.substr(0, end)));
                                    rest.remove_prefix(std::min(end + 1, rest.size()));
                                }
                                if (uris.empty()) return;
                                // Switching on comes before the lookup below, because the running
                                // shelf is what takes the files. If there is still none, the files
                                // are not handed over, though the open request is sent.
                                if (!settings.toolbox.isEnabled(settings::DesktopTool::shelf))
                                    settings.toolbox.set(settings::DesktopTool::shelf, true);
                                if (auto* running = shelf.shelf()) running->didDropFiles(uris);
                                settings.toolbox.open(settings::DesktopTool::shelf);
                            },
                            .nextTurn = true},
                           this);
    // The outermost link of the chain: a clipboard request passes here, then through the displays'
    // factory, and is answered by the one from joinClipboard.
    settings.toolbox.setFactory([this, next = settings.toolbox.factory()](settings::DesktopTool tool) {
        if (tool == settings::DesktopTool::shelf) return std::unique_ptr<settings::DesktopModule>(shelf.makeShelf());
        return next(tool);
    });
}

void Assembly::joinPalette() {
    // The palette's window and its notice are built the first time they show.
    palette.attachViews(std::make_unique<LazyNoticeView>([] { return palette::ui::makeNoticeView(); }),
                        std::make_unique<LazyPalettePanelView>([this] { return palette::ui::makePanelView(palette.controller); }));
    // The delegate's callback is stored in the palette, so settings opened from there go through
    // the delegate's openSettings step.
    steps.wirePaletteCallbacks.add([this](AppSteps::OpenSettings openSettings) {
        palette.openSettings = std::move(openSettings);
    });
    // Until setup is finished, every way of opening the palette leads back to setup.
    palette.controller.setupUnfinished = [this] { return !defaults_.get(onboarding::kOnboardingCompleted); };
    palette.controller.showSetup = [this] { onboarding->show(); };
}

// Connects dictation to its indicator, its settings page and the sleep and quit steps. The
// indicator is owned here and dictation gets just a plain pointer, which the destructor clears.
void Assembly::joinDictation() {
    dictationIndicator = std::make_unique<dictation::ui::IndicatorView>(scheduler_, defaults_);
    dictation.setIndicator(dictationIndicator.get());
    // Sleep and quit end a session without a result.
    steps.dictationActive.add([this] {
        auto* d = dictation.controller();
        return d && d->state() != dictation::Dictation::State::idle;
    });
    steps.cancelDictation.add([this] { dictation.cancel(); });
    dictationPage = std::make_unique<dictation::ui::DictationSettingsPage>(dictation::ui::DictationPageNeeds{
        .dictation = dictation,
        .settings = settings,
        .downloader = &speech.downloader(),
        .openVoiceWindow =
            [this] {
                // showVoiceTools may be unset, so it is tested at the time of the click. The
                // window opens at voice.section, the page that a link last chose.
                if (showVoiceTools)
                    showVoiceTools(voice.section);
                else
                    base::log("the window \"{}\" is not in this build", kVoiceToolsWindow);
            },
        .providerTranscribes = [this] { return voice.provider().sendAudio; },
        .providerEdits = [this] { return voice.provider().sendText; }});
    steps.stopMeetingRecording.add([this] { dictation.stopMeeting(); });
    steps.observeSleepAndWake.add([this](AppSteps::Callback willSleep, AppSteps::Callback didWake) {
        // One subscription is enough: a second call while sleepWatch_ is set is ignored, and
        // without workspace events nothing is watched.
        if (!desktop_.workspaceEvents || sleepWatch_) return;
        sleepWatch_ = desktop_.workspaceEvents->subscribe(
            [willSleep = std::move(willSleep), didWake = std::move(didWake)](const platform::WorkspaceEvent& e) {
                if (e.kind == platform::WorkspaceEventKind::WillSleep && willSleep) willSleep();
                if (e.kind == platform::WorkspaceEventKind::DidWake && didWake) didWake();
            });
    });
}

// Gives dictation its ways into the voice runtime: keeping transcripts, the cloud part and meeting
// files. The destructor takes back all three.
void Assembly::joinVoice() {
    dictation.setKeep([this](const std::string& text, double duration, const std::string& title) {
        voice.keepTranscript(text, duration, title);
    });
    dictation.setCloud(&voice.cloud());
    // A meeting stopped with its transcript joins the file results, unless a file job runs or
    // no local model is ready.
    dictation.setTranscribeMeeting([this](const std::filesystem::path& file) {
        // Both conditions are checked when the meeting's file arrives, and the model settings are
        // read afresh, so a model made ready since the start counts. A refused file is not queued
        // for later.
        if (voice.fileJobs().busy() || !speech::LocalModel::saved(&defaults_).ready()) return;
        voice.transcribeFiles({file}, false);
    });
}

// Builds the update runtime last of the owned parts that need the shell's details. The needs are
// filled by position, so their order must match the fields of UpdatesNeeds.
void Assembly::joinUpdates() {
    updates::UpdatesNeeds needs{scheduler_,
                                defaults_,
                                updates::UpdateSettings::fromBuild(),
                                updates::defaultInstallRoot(),
                                shell_.entryExecutable,
                                shell_.processId,
                                shell_.startDetached,
                                [this] { steps.quitApplication(); }};
    updates = std::make_unique<updates::UpdatesRuntime>(std::move(needs));
    updates->addPaletteRows(settings.paletteRows);
    // Launch and wake both arrive here. The time comes from the scheduler's clock, so the check
    // uses the same clock as the rest of the program's timing.
    steps.checkForUpdatesIfDue.add([this] { updates->checker.checkIfDue(scheduler_.clock().wallNow()); });
}

// Gathers the state at the time of the call into one plain record and leaves the wording to the
// updates code. It uses the updates runtime, so it can be called only once construction is done.
std::string Assembly::diagnosticsReport() {
    updates::DiagnosticsFacts f;
    f.version = updates->checker.settings().version;
    f.build = updates->checker.settings().build;
    f.system = base::systemDescription();
    f.machine = base::machineArchitecture();
    // A missing trust object or microphone is reported as not allowed, the same reading the
    // delegate uses for the keyboard hub.
    f.accessibilityAllowed = desktop_.trust && desktop_.trust->isTrusted();
    f.microphoneAllowed =
        desktop_.microphone && desktop_.microphone->microphoneState() == platform::MicrophoneState::authorised;
    f.switcherOn = defaults_.get(settings::kUseSwitcher);
    f.thumbnails = defaults_.get(settings::kShowThumbnails);
    f.snapShortcuts = defaults_.get(settings::kSnapShortcuts);
    f.quitGuardOn = defaults_.get(settings::kBlockCmdQ);
    f.quitGuardMode = defaults_.get(settings::kQuitGuardMode);
    auto* d = dictation.controller();
    f.dictationOn = d ? d->enabled() : true;
    f.modelTitle = speech::LocalModel::saved(&defaults_).title();
    f.keepAwakeActive = awake.keepAwake.active();
    for (auto tool : settings::kAllDesktopTools)
        if (settings.toolbox.isEnabled(tool)) f.enabledTools.emplace_back(settings::rawValue(tool));
    f.boundShortcuts = settings.preferences.bindings().size();
    // The footprint is filled in only when a memory source exists and gives a value; otherwise the
    // field keeps its default.
    if (desktop_.memory)
        if (auto footprint = desktop_.memory->footprint()) f.footprintBytes = footprint->current;
    return updates::diagnosticsReport(f);
}

// Lets the media runtime open its window without knowing the settings views, which supply the
// details window it is shown in.
void Assembly::joinMedia() {
    media.setShowWindow([this] { media::ui::showStudio(settingsViews->details(), media); });
    // Quitting ends a job under way; what its worker left half-written is removed.
    steps.quitApplication.add([this] { media.stopJobs(); });
}

void Assembly::joinLinks() {
    // Without the program's views (a start without the tray) the window is only logged.
    addVoiceToolLinks(settings.links, linkRequest,
                      [this](int page) {
                          // The page is stored before the window is looked for, so the choice is
                          // kept for the next opening even when there is no window to show now.
                          voice.section = page;
                          if (showVoiceTools)
                              showVoiceTools(page);
                          else
                              base::log("the window \"{}\" is not in this build", kVoiceToolsWindow);
                      },
                      this);
    // The delegate passes links one at a time, while the opener takes a list, so each link is
    // wrapped in a list of one.
    steps.openLink.add([this](const std::string& link) { openLinkTexts({link}, settings.links); });
}

void Assembly::showWindowLayouts() {
    // Names and icons are looked up once per process, as every picker does.
    static settings::AppInfoCache appInfo(desktop_.installedApps);
    snapping::ui::showWindowLayouts(settingsViews->details(),
                                    {settings.preferences, snapping.layouts(), settings.recorder, snapping.sharedLayouts(), desktop_.apps,
                                     desktop_.installedApps, appInfo});
}

void Assembly::showQuitGuardExclusions() {
    // desktop_.apps is dereferenced here, so this may be called only on a desktop that provides
    // it.
    switcher::ui::showQuitGuardExclusions(settingsViews->details(), switcher.quitGuard, *desktop_.apps,
                                          desktop_.installedApps);
}

}  // namespace app
