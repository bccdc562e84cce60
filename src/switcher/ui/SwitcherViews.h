#pragma once
// The Qt views of the switcher and the quit guard, made behind their model interfaces so
// that code without Qt can hold them.
#include <memory>

#include "platform/InstalledApps.h"
#include "switcher/QuitGuard.h"
#include "switcher/SwitcherPanel.h"

namespace settings::ui {
class Details;
}

namespace switcher::ui {

std::unique_ptr<PanelView> makePanelView(SwitcherPanel& model);
std::unique_ptr<CapsuleView> makeCapsuleView();
// Opens (or brings forward) the "Quit Guard exclusions" detail window.
void showQuitGuardExclusions(settings::ui::Details& details, QuitGuard& guard, const platform::Apps& apps,
                             const platform::InstalledApps* installed);

}  // namespace switcher::ui
