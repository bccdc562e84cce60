/*
 * Owns the objects the settings windows share and lends two of them, the key monitors and the
 * layout menu presenter, to the runtime as plain pointers. The constructor lends them and the
 * destructor takes them back before they are destroyed, so the runtime must outlive this object.
 */
#include "settings/ui/SettingsViews.h"

#include "settings/ui/Details.h"
#include "settings/ui/LayoutMenuPresenter.h"
#include "settings/ui/RecordingMonitors.h"
#include "settings/ui/ToolOptionsView.h"

namespace settings::ui {

struct SettingsViews::Windows {
    SettingsRuntime& runtime;
    const platform::Apps* apps;
    const platform::InstalledApps* installed;
    Details details;
    QtRecordingMonitors monitors;
    QtLayoutMenuPresenter layoutMenu;
    AppInfoCache appInfo;
    Windows(SettingsRuntime& r, const platform::Apps* a, const platform::InstalledApps* i)
        : runtime(r), apps(a), installed(i), appInfo(i) {}
};

SettingsViews::SettingsViews(SettingsRuntime& runtime, const platform::Apps* apps,
                             const platform::InstalledApps* installed)
    : windows_(std::make_unique<Windows>(runtime, apps, installed)) {
    runtime.recorder.setMonitors(&windows_->monitors);
    runtime.layoutMenu.setPresenter(&windows_->layoutMenu);
}

SettingsViews::~SettingsViews() {
    // The program is ending and the keyboard hub may already be gone: a recording still
    // running ends without telling it.
    auto& recorder = windows_->runtime.recorder;
    recorder.setHubRecording = nullptr;
    // Closed explicitly because members die in reverse order: appInfo is declared after details
    // and would otherwise be gone before the windows.
    windows_->details.closeAll();
    // The recording is stopped while its monitors are still set; only then are they withdrawn.
    recorder.stop();
    recorder.setMonitors(nullptr);
    windows_->runtime.layoutMenu.setPresenter(nullptr);
}

void SettingsViews::closeDetails() { windows_->details.closeAll(); }

void SettingsViews::showToolOptions() {
    auto& p = *windows_;
    auto* view = new ToolOptionsView(
        {p.runtime.preferences, p.runtime.recorder, p.apps, p.installed, p.appInfo});
    p.details.show(ToolOptionsModel::kTitle, view);
}

Details& SettingsViews::details() { return windows_->details; }

}  // namespace settings::ui
