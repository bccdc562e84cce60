#pragma once
// The settings window's "Snapping" page: the snapping shortcuts' switch, a preview of where
// each lands and the keys bound to them. Registered while this object lives; the header holds
// no Qt.
namespace settings {
struct SettingsRuntime;
}

namespace snapping::ui {

class SnappingSettingsPage {
public:
    explicit SnappingSettingsPage(settings::SettingsRuntime& settings);
    ~SnappingSettingsPage();
    SnappingSettingsPage(const SnappingSettingsPage&) = delete;
    SnappingSettingsPage& operator=(const SnappingSettingsPage&) = delete;

private:
    settings::SettingsRuntime& settings_;
};

}  // namespace snapping::ui
