#include "awake/ui/AwakeViews.h"

#include "awake/ui/AwakeSettingsPage.h"
#include "awake/ui/EnergySettingsPage.h"
#include "awake/ui/KeepAwakeSection.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/Details.h"

namespace awake::ui {

struct AwakeViews::Parts {
    AwakeRuntime& awake;
    base::Scheduler& scheduler;
    platform::Desktop desktop;
    settings::ui::Details& details;
    settings::SettingsRuntime* settings;

    AwakePageContext context(AwakeViews& views) {
        AwakePageContext c{awake, desktop.apps, desktop.load};
        if (settings) {
            c.preferences = &settings->preferences;
            c.recorder = &settings->recorder;
        }
        c.showEnergy = [&views] { views.showEnergy(); };
        return c;
    }
};

AwakeViews::AwakeViews(AwakeRuntime& awake, base::Scheduler& scheduler, platform::Desktop desktop,
                       settings::ui::Details& details, settings::SettingsRuntime* settings)
    : parts_(std::make_unique<Parts>(Parts{awake, scheduler, desktop, details, settings})) {}

AwakeViews::~AwakeViews() {
    // The pages observe the engine: they go before it does.
    for (auto* title : {"Timers and rules", "Energy use"})
        delete parts_->details.window(QString::fromUtf8(title));
}

void AwakeViews::showTimersAndRules() {
    parts_->details.show(QStringLiteral("Timers and rules"), new AwakeSettingsPage(parts_->context(*this)));
}

void AwakeViews::showEnergy() {
    parts_->details.show(QStringLiteral("Energy use"), new EnergySettingsPage(parts_->context(*this), parts_->scheduler));
}

QWidget* AwakeViews::makeKeepAwakeSection() {
    return new KeepAwakeSection(parts_->context(*this), [this] { showTimersAndRules(); });
}

}  // namespace awake::ui
