#pragma once
// The settings window's "Switcher" page: the switcher's view, its sample, the panel delay and
// which windows it lists. Registered while this object lives; the header holds no Qt.
namespace settings {
struct SettingsRuntime;
}

namespace switcher {
class SwitcherRuntime;
}

namespace switcher::ui {

class SwitcherSettingsPage {
public:
    SwitcherSettingsPage(SwitcherRuntime& switcher, settings::SettingsRuntime& settings);
    ~SwitcherSettingsPage();
    SwitcherSettingsPage(const SwitcherSettingsPage&) = delete;
    SwitcherSettingsPage& operator=(const SwitcherSettingsPage&) = delete;

private:
    settings::SettingsRuntime& settings_;
};

}  // namespace switcher::ui
