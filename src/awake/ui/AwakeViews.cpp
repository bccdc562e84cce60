#include "awake/ui/AwakeViews.h"

#include "awake/ui/AwakeSettingsPage.h"
#include "awake/ui/EnergySettingsPage.h"
#include "awake/ui/KeepAwakeSection.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/Details.h"

namespace awake::ui {

struct AwakeViews::Parts {
    AwakeRuntime& awake;
    settings::ui::Details& details;
    settings::SettingsRuntime* settings;

    AwakePageContext context(AwakeViews& views) {
        AwakePageContext c{awake, awake.needs().apps, awake.needs().load};
        if (settings) {
            c.preferences = &settings->preferences;
            c.recorder = &settings->recorder;
        }
        c.showEnergy = [&views] { views.showEnergy(); };
        return c;
    }
};

AwakeViews::AwakeViews(AwakeRuntime& awake, settings::ui::Details& details, settings::SettingsRuntime* settings)
    : parts_(std::make_unique<Parts>(Parts{awake, details, settings})) {}

AwakeViews::~AwakeViews() {
    // The pages observe the engine: they go before it does.
    for (auto* title : {"Timers and rules", "Energy use"})
        delete parts_->details.window(QString::fromUtf8(title));
}

void AwakeViews::showTimersAndRules() {
    parts_->details.show(QStringLiteral("Timers and rules"), new AwakeSettingsPage(parts_->context(*this)));
}

void AwakeViews::showEnergy() {
    auto* page = new EnergySettingsPage(parts_->context(*this), parts_->awake.needs().scheduler);
    parts_->details.show(QStringLiteral("Energy use"), page);
}

QWidget* AwakeViews::makeKeepAwakeSection() {
    return new KeepAwakeSection(parts_->context(*this), [this] { showTimersAndRules(); });
}

}  // namespace awake::ui
