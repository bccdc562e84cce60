/*
 * Connects the tray menu, the dashboard, the settings window and the voice tools window to the
 * parts held by the Assembly. Small helpers run catalogue actions and read the update state, and
 * makeStatusSurfaces builds one StatusSurfaces object and registers hooks in the assembly that
 * lead back to it. Those hooks hold a raw pointer to the surfaces, so they may run only while the
 * object lives; stopListing takes some of them back when it is destroyed. Order matters while
 * building: the update hook must be filled before the dashboard and the menu copy it, and both
 * must exist before the shell is given its routing.
 */
#include "app/ui/StatusSurfaces.h"

#include <cmath>

#include "app/Assembly.h"
#include "app/LinkOpener.h"
#include "app/ui/LinkReviewView.h"
#include "settings/ui/Details.h"
#include "app/ui/TrayShell.h"
#include <QPointer>
#include "windows/ui/ControlCenterView.h"
#include "onboarding/OnboardingState.h"
#include "speech/LocalModel.h"
#include "awake/AwakeRuntime.h"
#include "awake/ui/AwakeViews.h"
#include "base/Log.h"
#include "base/SystemDescription.h"
#include "settings/KeyNames.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "settings/ui/SettingsViews.h"
#include "settings/ui/ShortcutFieldView.h"
#include "settings/ui/AppExclusionPicker.h"
#include "settings/ActionIds.h"
#include "switcher/SwitcherRuntime.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/ui/SetupWindowView.h"
#include "updates/FeedbackForm.h"
#include "updates/UpdatesPresenter.h"
#include "updates/ui/UpdatesViews.h"
#include "voice/ui/FileChooser.h"
#include "voice/ui/VoiceToolsView.h"
#include "dictation/ui/MeetingControls.h"
#include "windows/ui/StandardPages.h"

namespace app::ui {

namespace {
// A window that another part of the program brings; until it is part of the build the
// request is only logged.
void notInThisBuild(const std::string& what) { base::log("{} is not in this build", what); }

// Runs a catalogue action as a menu or a page button does (a window opens on the next turn).
void runAction(Assembly& a, const std::string& id, const settings::ActionArgs& args = {}) {
    // An unknown id, or an entry without a run function, ends here with a log line, so a caller
    // may name an action that was never registered.
    auto* action = a.settings.catalogue.find(id);
    if (!action || !action->run) return notInThisBuild("the action \"" + id + "\"");
    // The posted task holds copies of the function and its arguments, not the action pointer: the
    // entry may be removed from the catalogue before the next turn comes.
    if (action->nextTurn)
        a.scheduler().post([run = action->run, args] { run(args); });
    else
        action->run(args);
}
// The version of a release ready to install; none while there is none.
std::optional<std::string> updateReady(Assembly& a) {
    // Three conditions must hold before a version is answered: the updates part exists, the
    // checker's state is available, and a manifest came with it. The state is read anew at each
    // call.
    if (!a.updates) return std::nullopt;
    const auto& state = a.updates->checker.state();
    if (state.kind != updates::UpdateState::Kind::available || !state.manifest) return std::nullopt;
    return state.manifest->version;
}

// The updates view and the feedback form, with the running program's clipboard and report.
std::shared_ptr<updates::ui::UpdatesViews> makeUpdatesViews(Assembly& a) {
    // A null result makes makeStatusSurfaces leave its update hook empty and skip the "updates"
    // and "feedback" actions.
    if (!a.updates) return nullptr;
    auto pasteboard = a.desktop().pasteboard;
    return std::make_shared<updates::ui::UpdatesViews>(updates::ui::UpdatesViewsNeeds{
        .checker = a.updates->checker,
        .details = a.settingsViews->details(),
        .makeFeedbackForm =
            [&a] {
                // Runs when a form is asked for, long after the check at the top, so a.updates
                // must stay set for as long as the views can ask for one.
                return std::make_unique<updates::FeedbackForm>(updates::FeedbackForm::Needs{
                    .scheduler = a.scheduler(),
                    .http = a.updates->http,
                    .settings = a.updates->checker.settings(),
                    .diagnostics = [&a] { return a.diagnosticsReport(); },
                    .systemVersion = base::systemDescription()});
            },
        .diagnostics = [&a] { return a.diagnosticsReport(); },
        .copyText = [pasteboard](const std::string& text) {
            // The same bytes are offered under two names, the MIME type and the X11 target
            // UTF8_STRING, because X11 programs differ in which one they request. Without a
            // pasteboard the answer is false and nothing is written.
            platform::Bytes bytes(text.begin(), text.end());
            return pasteboard &&
                   pasteboard->write({{{{"text/plain;charset=utf-8", bytes}, {"UTF8_STRING", bytes}}}});
        }});
}

// The dashboard's owners, as the running program has them. Owners missing from the build
// are left empty: they read as off.
std::unique_ptr<windows::ControlCenterController> makeControlCenter(Assembly& a,
                                                                    std::function<void()> showWelcome,
                                                                    std::function<void()> showUpdates,
                                                                    std::function<void()> resync) {
    auto desktop = a.desktop();
    auto& keepAwake = a.awake.keepAwake;
    // Either pointer may be null. The hooks that need it are then never set, which is why both are
    // tested before any lambda captures them.
    auto* dictation = a.dictation.controller();
    auto* meeting = a.dictation.meeting();
    // Noted now because showWelcome is moved into the owners further down; setupDone runs later
    // and could no longer ask the parameter.
    bool welcome = static_cast<bool>(showWelcome);
    windows::ControlCenterOwners o{.defaults = a.defaults(), .toolbox = a.settings.toolbox};
    o.preferences = &a.settings.preferences;
    o.searchAction = std::string(palette::PaletteRuntime::kActionId);
    o.awakeActive = [&keepAwake] { return keepAwake.active(); };
    // The session is carried over by its number, so both enumerations must keep the same values in
    // the same order; a value inserted in just one of them would show the wrong session.
    o.awakeSession = [&keepAwake] { return static_cast<windows::AwakeSession>(static_cast<int>(keepAwake.session())); };
    o.awakeUntil = [&keepAwake] { return keepAwake.until(); };
    o.awakeIsCustom = [&keepAwake] { return keepAwake.isCustom(); };
    // The pills' presets run Keep Awake's own actions, as its menu rows do.
    o.awakeStart = [&a](std::optional<double> seconds) {
        settings::ActionArgs args;
        // The argument is text in whole seconds, rounded to the nearest: 5400.4 becomes "5400" and
        // 89.5 becomes "90". With no duration the key is left out altogether, rather than sent as
        // zero.
        if (seconds) args["seconds"] = std::to_string(std::llround(*seconds));
        runAction(a, "awake.start", args);
    };
    o.awakeStop = [&a] { runAction(a, "awake.stop"); };
    if (dictation) {
        o.dictationEnabled = [dictation] { return dictation->enabled(); };
        // The present state is read at the click, so a change made elsewhere since the dashboard
        // was drawn is taken into account.
        o.dictationToggle = [dictation] { dictation->setEnabled(!dictation->enabled()); };
    }
    // The chosen speech model; its folder's inspection is cached.
    o.modelReady = [&a] { return speech::LocalModel::saved(&a.defaults()).ready(); };
    // The saved model is looked up at each call, so choosing another one needs no new wiring here.
    o.modelTitle = [&a] { return speech::LocalModel::saved(&a.defaults()).title(); };
    o.guardEnabled = [&a] { return a.switcher.quitGuard.isEnabled(); };
    o.setGuard = [&a](bool on) {
        // The action only flips the guard, so it runs just when the wanted state differs from the
        // present one. Asking for on while it is already on would otherwise turn it off.
        if (on != a.switcher.quitGuard.isEnabled()) runAction(a, "quitGuard.toggle");
    };
    // A desktop without a trust object counts as not trusted.
    o.trusted = [trust = desktop.trust] { return trust && trust->isTrusted(); };
    o.resync = std::move(resync);
    if (auto* capture = desktop.windowCapture) {
        o.thumbsNeedAccess = [&a, capture] {
            auto& d = a.defaults();
            // Access matters only when the switcher and its thumbnails are both on. The permission
            // is asked about last, so with either setting off the capture object is not queried.
            return d.get(settings::kUseSwitcher) && d.get(settings::kShowThumbnails) && !capture->accessGranted();
        };
        o.requestCapture = [capture] { capture->requestAccess(); };
    }
    // X11 trays give no place to put a divider between other programs' icons.
    o.dividerUnavailable = a.settings.toolbox.notInBuildReason(settings::DesktopTool::divider);
    if (meeting) {
        o.meetingRecording = [meeting] { return meeting->recording(); };
        o.meetingStopAndTranscribe = [meeting] { meeting->stop(true); };
    }
    // Without a setup window to finish, a first start gets the whole dashboard.
    o.setupDone = [&a, welcome] { return !welcome || a.defaults().get(onboarding::kOnboardingCompleted); };
    o.runAction = [&a](const std::string& id) { runAction(a, id); };
    o.openSettings = [&a](std::optional<std::string> page) { a.steps.openSettings(std::move(page)); };
    o.openUpdates = std::move(showUpdates);
    // The member is tested, not the parameter, which was moved from on the line above. Without an
    // update hook the dashboard gets no updateReady either.
    if (o.openUpdates) o.updateReady = [&a] { return updateReady(a); };
    o.openWelcome = std::move(showWelcome);
    o.share = [&a] { runAction(a, "share"); };
    o.quit = [&a] { a.steps.quitApplication(); };
    // RandR announces displays connected and removed; the popover closes with its screen.
    o.screens = desktop.screens;
    o.screenChanges = desktop.displayOutputs;
    return std::make_unique<windows::ControlCenterController>(a.scheduler(), std::move(o));
}
}  // namespace

std::unique_ptr<StatusSurfaces> makeStatusSurfaces(Assembly& a, TrayShell& shell) {
    // The object sits on the heap, so the raw pointer taken from it below stays valid when the
    // unique_ptr is handed to the caller. The hooks could not keep the address of a local object.
    auto s = std::make_unique<StatusSurfaces>();
    a.onboarding->setWindowFactory(onboarding::ui::setupWindowFactory(*a.onboarding));
    auto* surfaces = s.get();
    auto desktop = a.desktop();
    // Reads as not collapsed when the toolbox has no divider module.
    auto dividerCollapsed = [&a] {
        auto* divider = a.settings.toolbox.module(settings::DesktopTool::divider);
        return divider && divider->collapsed();
    };

    // The page hooks look things up when they run, not now. openUpdates needs this: updatesViews
    // is still null at this point and is filled further down, so a copy taken here would stay
    // null.
    windows::ui::addStandardPages(
        s->settings,
        {.defaults = a.defaults(),
         .settings = a.settings,
         .switcher = a.switcher,
         .trust = desktop.trust,
         .entries = desktop.entries,
         .runAction = [&a](const std::string& id) { runAction(a, id); },
         .openToolOptions = [&a] { a.settingsViews->showToolOptions(); },
         .openQuitGuardExclusions = [&a] { a.showQuitGuardExclusions(); },
          .openWelcome = [&a] { a.onboarding->show(); },
          .openUpdates = [surfaces] { if (surfaces->updatesViews) surfaces->updatesViews->showUpdates(); },
         .dividerCollapsed = dividerCollapsed,
         .version = PROJECT_VERSION_TEXT});
    // The pages subsystems' views added, listed again at each change.
    s->addedPages = [&a, surfaces, listed = std::vector<std::string>()]() mutable {
        // The list of ids is kept between calls. With A and B listed and B and C now registered, A
        // is removed, B and C are passed to addPage, and the list becomes B and C. Without the
        // list, a page withdrawn by its subsystem would stay in the window.
        for (auto& id : listed)
            if (!a.settings.pages.find(id)) surfaces->settings.removePage(id);
        listed.clear();
        for (auto& page : a.settings.pages.pages()) {
            windows::ui::PageBuild build = page.build;
            // A page that brings only a widget maker gets a builder around it. The maker is
            // copied, so the builder does not depend on the registry's entry, and each build makes
            // a new widget.
            if (!build) build = [make = page.make](windows::ui::PageBuilder& b) { b.add(make()); };
            surfaces->settings.addPage({page.id, page.title, page.icon, page.place}, std::move(build));
            listed.push_back(page.id);
        }
    };
    // Lists the pages registered before this point; the change hook set next takes care of later
    // ones.
    s->addedPages();
    a.settings.pages.setOnChange([surfaces] { surfaces->addedPages(); });
    // The palette lists the same pages, in the sidebar's order.
    a.palette.settingsPages = [surfaces] {
        std::vector<palette::SettingsPageRef> out;
        for (auto& p : surfaces->settings.pages().pages()) out.push_back({p.id, p.title, p.icon, p.place});
        return out;
    };
    // Called by the destructor of StatusSurfaces, whose body runs before the members go, so
    // `settings` still exists here. The surfaces pointer doubles as the owner mark: the menu row
    // and the catalogue actions added below carry it, and removeOwnedBy finds them by it.
    s->stopListing = [&a, surfaces] {
        a.settings.menuRows.removeOwnedBy(surfaces);
        a.settings.pages.setOnChange(nullptr);
        a.settings.catalogue.removeOwnedBy(surfaces);
        a.palette.settingsPages = nullptr;
    };
    s->settings.status = [&a, desktop]() -> windows::ui::SidebarStatus {
        // Missing trust is tested first, so it is what the sidebar reports even if the keyboard
        // hub has a tap. It is the one state returned with the flag set.
        if (!desktop.trust || !desktop.trust->isTrusted()) return {QStringLiteral("Needs window control"), true};
        if (a.keyboard.hub.hasTap()) return {QStringLiteral("Shortcuts active"), false};
        return {QStringLiteral("Shortcuts inactive"), false};
    };

    // The voice tools window; a link's pending request shows at the top of its modes page.
    a.showVoiceTools = [&a, desktop](int page) {
        // Stored before the window is shown. The menu row below passes this same field back, so it
        // opens the section the field holds at the click.
        a.voice.section = page;
        voice::ui::showVoiceTools(a.settingsViews->details(),
                                  {.voice = a.voice,
                                   .defaults = a.defaults(),
                                   .pasteboard = desktop.pasteboard,
                                   .chooser = nullptr,
                                   .modelReady = {},
                                   .shortcutField = [&a]() -> QWidget* {
                                       // Made without a parent, so the caller has to place it in a
                                       // widget or delete it.
                                       return new settings::ui::ShortcutFieldView(
                                           a.settings.preferences, a.settings.recorder,
                                           std::string(settings::action::dictate), "Shortcut");
                                   },
                                   .downloader = &a.speech.downloader(),
                                   .setModel = [&a](const speech::LocalModel& model) { a.speech.setModel(model); },
                                   .transcribe =
                                       [&a](std::vector<std::filesystem::path> files, bool speakers) {
                                           a.voice.transcribeFiles(std::move(files), speakers);
                                       },
                                   .appPicker = [desktop](std::function<std::string()> get,
                                                          std::function<void(const std::string&)> set) -> QWidget* {
                                       // Names and icons are looked up once per process, as every picker does.
                                       static settings::AppInfoCache appInfo(desktop.installedApps);
                                       return new settings::ui::AppExclusionPicker(
                                           std::make_unique<settings::ExclusionPickerModel>(
                                               settings::ExclusionPickerModel::Texts{
                                                   "Apply automatically in apps",
                                                   "No apps assigned. This mode is used only when chosen as the default.",
                                                   "Add to Mode"},
                                               std::move(get), std::move(set), desktop.apps, desktop.installedApps,
                                               appInfo));
                                   },
                                   .linkReview = [&a]() -> QWidget* {
                                       // Null tells the caller that there is nothing to review, so
                                       // no empty block is made.
                                       if (!a.linkRequest.current()) return nullptr;
                                       auto* review = new LinkReviewView(a.linkRequest, a.linkReview);
                                       // Without this the view would close its window once nothing
                                       // is pending, and the whole voice tools window would go
                                       // with it.
                                       review->keepWindow();
                                       return review;
                                   },
                                   .meetingControls = [&a](std::shared_ptr<voice::ui::FileChooser> chooser) -> QWidget* {
                                       // Asked for when the controls are built, and null when
                                       // there is no meeting part, in which case the page gets no
                                       // controls.
                                       auto* meeting = a.dictation.meeting();
                                       if (!meeting) return nullptr;
                                       return new dictation::ui::MeetingControls(
                                           *meeting, [chooser](QWidget* parent, const QString& name,
                                                               std::function<void(std::filesystem::path)> done) {
                                               // The callback holds a shared pointer to the
                                               // chooser, which keeps it alive for as long as the
                                               // controls may still ask for a file.
                                               chooser->chooseSaveFile(parent, name, std::move(done));
                                           });
                                   }});
    };
    // The meeting action's way to a new recording: the files section, where its controls are.
    a.dictation.setShowMeetingControls([&a] { a.showVoiceTools(2); });
    a.settings.menuRows.add({.place = settings::MenuPlace::dictation,
                             .read = []() -> std::optional<settings::MenuRowText> {
                                 return settings::MenuRowText{"Modes, files and history…", std::nullopt};
                             },
                             .run = [&a] { a.showVoiceTools(a.voice.section); },
                             .separatorBefore = true},
                            surfaces);

    // The page is optional: the menu's hook passes none, while the dashboard's hands on whatever
    // page it was given.
    a.steps.openSettings.add([surfaces](std::optional<std::string> page) { surfaces->settings.open(std::move(page)); });
    a.steps.settingsWindowOpen.add([surfaces] { return surfaces->settings.isOpen(); });
    a.steps.redisplaySettingsPage.add([surfaces] { surfaces->settings.refresh(); });

    // The menu and the dashboard share these hooks.
    std::function<void()> showWelcome = [&a] { a.onboarding->show(); };
    // Stays empty unless the views could be made. That emptiness is itself the signal:
    // makeControlCenter checks it before it offers updateReady.
    std::function<void()> showUpdates;
    if ((s->updatesViews = makeUpdatesViews(a))) {
        // The actions, the dashboard and the menu hold only a weak pointer, so none of them
        // prolongs the life of the views. A call that comes after the surfaces are gone finds
        // nothing to lock and does nothing.
        std::weak_ptr<updates::ui::UpdatesViews> views = s->updatesViews;
        showUpdates = [views] {
            if (auto v = views.lock()) v->showUpdates();
        };
        a.settings.catalogue.add({.id = "updates",
                                  .title = "Check for Updates…",
                                  .run = [showUpdates](const settings::ActionArgs&) { showUpdates(); },
                                  .nextTurn = true},
                                 surfaces);
        a.settings.catalogue.add({.id = "feedback",
                                  .title = "Send Feedback or Feature Request…",
                                  .run =
                                      [views](const settings::ActionArgs&) {
                                          if (auto v = views.lock()) v->showFeedback();
                                      },
                                  .nextTurn = true},
                                 surfaces);
    }
    auto resync = [&a] {
        // With a tap in place it is enabled again and the secure input step runs twice, first with
        // true and then with false. Without one the hub is started and the step runs once, with
        // false. Pointer gestures are configured last in both cases.
        if (a.keyboard.hub.hasTap()) {
            a.keyboard.hub.reenableTap();
            a.steps.syncSecureInput(true);
        } else {
            a.keyboard.hub.start();
        }
        a.steps.syncSecureInput(false);
        a.steps.configurePointerGestures();
    };
    // Must come after the block that fills showUpdates: the function is copied here, and a copy
    // taken earlier would stay empty for good.
    s->controlCenter = makeControlCenter(a, showWelcome, showUpdates, resync);
    // The menu gets the same welcome, updates and resync functions as the dashboard, and its
    // actions go through runAction too, so both behave alike.
    s->menu = std::make_unique<StatusMenu>(StatusMenuContext{
        .defaults = a.defaults(),
        .awake = a.awake,
        .settings = a.settings,
        .trust = desktop.trust,
        .entries = desktop.entries,
        .hasAction = [&a](const std::string& id) { return a.settings.catalogue.find(id) != nullptr; },
        .runAction = [&a](const std::string& id) { runAction(a, id); },
        .openSettings = [&a] { a.steps.openSettings(std::nullopt); },
        .showWelcome = showWelcome,
        .showUpdates = showUpdates,
        .updateReady = [&a] { return updateReady(a); },
        .quit = [&a] { a.steps.quitApplication(); },
        .resync = resync,
        .refreshSettings = [surfaces] { surfaces->settings.refresh(); },
    });
    // The shell keeps a plain pointer to the menu and redraws the icon from it within this call,
    // so the menu must be complete by now and must outlive the shell's use of it.
    shell.setStatusMenu(s->menu.get(), {.dividerEnabled =
                                            [&a] { return a.settings.toolbox.isEnabled(settings::DesktopTool::divider); },
                                        .openDivider = [&a] { a.settings.toolbox.open(settings::DesktopTool::divider); },
                                        // Made once; each opening after draws the same view afresh.
                                        .popoverContent = [surfaces, view = QPointer<windows::ui::ControlCenterView>()]() mutable
                                        -> QWidget* {
                                            // The shell may delete the popover it holds, and the
                                            // QPointer then turns null, so a new view is made
                                            // instead of using a dead one. While the view lives
                                            // the same pointer is returned, which lets showPopover
                                            // keep the window instead of replacing it.
                                            if (view) view->reopen();
                                            else view = new windows::ui::ControlCenterView(*surfaces->controlCenter);
                                            return view.data();
                                        }});
    // After setup asked for it; an open dashboard stays open.
    a.steps.openControlCenter.add([&shell] { shell.showPopover(); });
    // This is a single slot, so assigning it replaces any handler set before. It holds the raw
    // surfaces pointer and the shell, which is why the TrayApp destructor clears it before it lets
    // the surfaces go.
    a.awake.keepAwake.onChange = [&shell, surfaces] {
        shell.updateIcon();
        surfaces->settings.refresh();
    };
    return s;
}

}  // namespace app::ui
