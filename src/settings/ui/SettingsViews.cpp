#include "settings/ui/SettingsViews.h"

#include "settings/ui/Details.h"
#include "settings/ui/LayoutMenuPresenter.h"
#include "settings/ui/RecordingMonitors.h"
#include "settings/ui/ToolOptionsView.h"

namespace settings::ui {

struct SettingsViews::Windows {
    SettingsRuntime& runtime;
    platform::Desktop desktop;
    Details details;
    QtRecordingMonitors monitors;
    QtLayoutMenuPresenter layoutMenu;
    AppInfoCache appInfo;
    ToolOptionsModel::Hooks toolHooks;
    Windows(SettingsRuntime& r, platform::Desktop d) : runtime(r), desktop(d), appInfo(d.installedApps) {}
};

SettingsViews::SettingsViews(SettingsRuntime& runtime, platform::Desktop desktop)
    : windows_(std::make_unique<Windows>(runtime, desktop)) {
    runtime.recorder.setMonitors(&windows_->monitors);
    runtime.layoutMenu.setPresenter(&windows_->layoutMenu);
}

SettingsViews::~SettingsViews() {
    // The program is ending and the keyboard hub may already be gone: a recording still
    // running ends without telling it.
    auto& recorder = windows_->runtime.recorder;
    recorder.setHubRecording = nullptr;
    recorder.switcherActive = nullptr;
    recorder.endSwitcherSession = nullptr;
    windows_->details.closeAll();
    recorder.stop();
    recorder.setMonitors(nullptr);
    windows_->runtime.layoutMenu.setPresenter(nullptr);
}

void SettingsViews::showToolOptions() {
    auto& p = *windows_;
    auto* view = new ToolOptionsView(
        {p.runtime.preferences, p.runtime.recorder, p.desktop.apps, p.desktop.installedApps, p.appInfo, p.toolHooks});
    p.details.show(ToolOptionsModel::kTitle, view);
}

ToolOptionsModel::Hooks& SettingsViews::toolOptionsHooks() { return windows_->toolHooks; }

Details& SettingsViews::details() { return windows_->details; }

}  // namespace settings::ui
