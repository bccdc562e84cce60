#pragma once
// The Keep Awake pages as the program opens them, behind a header without Qt: "Timers and
// rules" and "Energy use" in their detail windows.
#include <memory>

#include "awake/AwakeRuntime.h"

namespace settings {
struct SettingsRuntime;
namespace ui {
class Details;
}
}  // namespace settings

class QWidget;

namespace awake::ui {

class AwakeViews {
public:
    // The pages read the running apps, the load and the clock `awake` was made with.
    AwakeViews(AwakeRuntime& awake, settings::ui::Details& details, settings::SettingsRuntime* settings);
    ~AwakeViews();
    AwakeViews(const AwakeViews&) = delete;
    AwakeViews& operator=(const AwakeViews&) = delete;

    // Each show builds a fresh page in the window of its title.
    void showTimersAndRules();
    void showEnergy();
    // The settings window's Keep Awake section, owned by the page that shows it.
    QWidget* makeKeepAwakeSection();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace awake::ui
