#include "app/ui/StatusSurfaces.h"

#include "app/Assembly.h"
#include "app/LinkOpener.h"
#include "app/ui/LinkReviewView.h"
#include "settings/ui/Details.h"
#include "app/ui/TrayShell.h"
#include "awake/AwakeRuntime.h"
#include "awake/ui/AwakeViews.h"
#include "base/Log.h"
#include "settings/KeyNames.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "settings/ui/SettingsViews.h"
#include "switcher/SwitcherRuntime.h"
#include "voice/ui/VoiceToolsView.h"
#include "windows/ui/StandardPages.h"

namespace app::ui {

namespace {
// A window that another part of the program brings; until it is part of the build the
// request is only logged.
void notInThisBuild(const std::string& what) { base::log("{} is not in this build", what); }

// Runs a catalogue action as a menu or a page button does (a window opens on the next turn).
void runAction(Assembly& a, const std::string& id) {
    auto* action = a.settings.catalogue.find(id);
    if (!action || !action->run) return notInThisBuild("the action \"" + id + "\"");
    if (action->nextTurn)
        a.scheduler().post([run = action->run] { run({}); });
    else
        action->run({});
}
}  // namespace

std::unique_ptr<StatusSurfaces> makeStatusSurfaces(Assembly& a, TrayShell& shell) {
    auto s = std::make_unique<StatusSurfaces>();
    auto* surfaces = s.get();
    auto desktop = a.desktop();
    auto dividerCollapsed = [&a] {
        auto* divider = a.settings.toolbox.module(settings::DesktopTool::divider);
        return divider && divider->collapsed();
    };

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
          .openWelcome = {},
          .openUpdates = {},
         .dividerCollapsed = dividerCollapsed,
         .version = PROJECT_VERSION_TEXT});
    // The pages subsystems' views added, listed again at each change.
    s->addedPages = [&a, surfaces, listed = std::vector<std::string>()]() mutable {
        for (auto& id : listed)
            if (!a.settings.pages.find(id)) surfaces->settings.removePage(id);
        listed.clear();
        for (auto& page : a.settings.pages.pages()) {
            windows::ui::PageBuild build = page.build;
            if (!build) build = [make = page.make](windows::ui::PageBuilder& b) { b.add(make()); };
            surfaces->settings.addPage({page.id, page.title, page.icon, page.place}, std::move(build));
            listed.push_back(page.id);
        }
    };
    s->addedPages();
    a.settings.pages.setOnChange([surfaces] { surfaces->addedPages(); });
    // The palette lists the same pages, in the sidebar's order.
    a.palette.settingsPages = [surfaces] {
        std::vector<palette::SettingsPageRef> out;
        for (auto& p : surfaces->settings.pages().pages()) out.push_back({p.id, p.title, p.icon, p.place});
        return out;
    };
    s->stopListing = [&a, surfaces] {
        a.settings.menuRows.removeOwnedBy(surfaces);
        a.settings.pages.setOnChange(nullptr);
        a.palette.settingsPages = nullptr;
    };
    s->settings.status = [&a, desktop]() -> windows::ui::SidebarStatus {
        if (!desktop.trust || !desktop.trust->isTrusted()) return {QStringLiteral("Needs window control"), true};
        if (a.keyboard.hub.hasTap()) return {QStringLiteral("Shortcuts active"), false};
        return {QStringLiteral("Shortcuts inactive"), false};
    };

    // The voice tools window; a link's pending request shows at the top of its modes page.
    a.showVoiceTools = [&a, desktop](int page) {
        a.voice.section = page;
        voice::ui::showVoiceTools(a.settingsViews->details(),
                                  {.voice = a.voice,
                                   .defaults = a.defaults(),
                                   .pasteboard = desktop.pasteboard,
                                   .chooser = nullptr,
                                   .modelReady = {},
                                   // File jobs are not part of this build yet.
                                   .transcribe = {},
                                   .linkReview = [&a]() -> QWidget* {
                                       if (!a.linkRequest.current()) return nullptr;
                                       auto* review = new LinkReviewView(a.linkRequest, a.linkReview);
                                       review->keepWindow();
                                       return review;
                                   }});
    };
    a.settings.menuRows.add({.place = settings::MenuPlace::dictation,
                             .read = []() -> std::optional<settings::MenuRowText> {
                                 return settings::MenuRowText{"Modes, files and history…", std::nullopt};
                             },
                             .run = [&a] { a.showVoiceTools(a.voice.section); },
                             .separatorBefore = true},
                            surfaces);

    a.steps.openSettings.add([surfaces](std::optional<std::string> page) { surfaces->settings.open(std::move(page)); });
    a.steps.settingsWindowOpen.add([surfaces] { return surfaces->settings.isOpen(); });
    a.steps.redisplaySettingsPage.add([surfaces] { surfaces->settings.refresh(); });

    s->menu = std::make_unique<StatusMenu>(StatusMenuContext{
        .defaults = a.defaults(),
        .awake = a.awake,
        .settings = a.settings,
        .trust = desktop.trust,
        .entries = desktop.entries,
        .hasAction = [&a](const std::string& id) { return a.settings.catalogue.find(id) != nullptr; },
        .runAction = [&a](const std::string& id) { runAction(a, id); },
        .openSettings = [&a] { a.steps.openSettings(std::nullopt); },
        // Neither the setup nor the updates window is in this build.
        .showWelcome = {},
        .showUpdates = {},
        .quit = [&a] { a.steps.quitApplication(); },
        .resync = [&a] {
            if (a.keyboard.hub.hasTap()) {
                a.keyboard.hub.reenableTap();
                a.steps.syncSecureInput(true);
            } else {
                a.keyboard.hub.start();
            }
            a.steps.syncSecureInput(false);
            a.steps.configurePointerGestures();
        },
        .refreshSettings = [surfaces] { surfaces->settings.refresh(); },
    });
    shell.setStatusMenu(s->menu.get(), {.dividerEnabled =
                                            [&a] { return a.settings.toolbox.isEnabled(settings::DesktopTool::divider); },
                                        .openDivider = [&a] { a.settings.toolbox.open(settings::DesktopTool::divider); },
                                        .popoverContent = {}});
    a.awake.keepAwake.onChange = [&shell, surfaces] {
        shell.updateIcon();
        surfaces->settings.refresh();
    };
    return s;
}

}  // namespace app::ui
