#include "settings/ui/SettingsViews.h"

#include "settings/ui/Details.h"
#include "settings/ui/LayoutMenuPresenter.h"
#include "settings/ui/RecordingMonitors.h"
#include "settings/ui/ToolOptionsView.h"

namespace settings::ui {

struct SettingsViews::Parts {
    SettingsRuntime& runtime;
    platform::Desktop desktop;
    Details details;
    QtRecordingMonitors monitors;
    QtLayoutMenuPresenter layoutMenu;
    AppInfoCache appInfo;
    ToolOptionsModel::Hooks toolHooks;
    Parts(SettingsRuntime& r, platform::Desktop d) : runtime(r), desktop(d), appInfo(d.installedApps) {}
};

SettingsViews::SettingsViews(SettingsRuntime& runtime, platform::Desktop desktop)
    : parts_(std::make_unique<Parts>(runtime, desktop)) {
    runtime.recorder.setMonitors(&parts_->monitors);
    runtime.layoutMenu.setPresenter(&parts_->layoutMenu);
}

SettingsViews::~SettingsViews() {
    // The program is ending and the keyboard hub may already be gone: a recording still
    // running ends without telling it.
    auto& recorder = parts_->runtime.recorder;
    recorder.setHubRecording = nullptr;
    recorder.switcherActive = nullptr;
    recorder.endSwitcherSession = nullptr;
    parts_->details.closeAll();
    recorder.stop();
    recorder.setMonitors(nullptr);
    parts_->runtime.layoutMenu.setPresenter(nullptr);
}

void SettingsViews::showToolOptions() {
    auto& p = *parts_;
    auto* view = new ToolOptionsView(
        {p.runtime.preferences, p.runtime.recorder, p.desktop.apps, p.desktop.installedApps, p.appInfo, p.toolHooks});
    p.details.show(ToolOptionsModel::kTitle, view);
}

ToolOptionsModel::Hooks& SettingsViews::toolOptionsHooks() { return parts_->toolHooks; }

Details& SettingsViews::details() { return parts_->details; }

}  // namespace settings::ui
