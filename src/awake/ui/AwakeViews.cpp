/*
 * Opens the two Keep Awake detail windows and offers the Keep Awake section to the settings
 * window. The pages and the section get a context built on the spot from one Shared bundle, so
 * they work on the same engine. That context carries a callback into this object, which ties the
 * detail pages' life to it: the destructor withdraws the section, then deletes both windows.
 */
#include "awake/ui/AwakeViews.h"

#include "awake/ui/AwakeSettingsPage.h"
#include "awake/ui/EnergySettingsPage.h"
#include "awake/ui/KeepAwakeSection.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/Details.h"

namespace awake::ui {

// What every page is made with.
struct AwakeViews::Shared {
    AwakeRuntime& awake;
    settings::ui::Details& details;
    settings::SettingsRuntime* settings;

    AwakePageContext context(AwakeViews& views) {
        AwakePageContext c{awake, awake.needs().apps, awake.needs().load};
        // Without settings, the context's preferences and recorder are left as the context's own
        // defaults.
        if (settings) {
            c.preferences = &settings->preferences;
            c.recorder = &settings->recorder;
        }
        c.showEnergy = [&views] { views.showEnergy(); };
        return c;
    }
};

AwakeViews::AwakeViews(AwakeRuntime& awake, settings::ui::Details& details, settings::SettingsRuntime* settings)
    : shared_(std::make_unique<Shared>(Shared{awake, details, settings})) {
    // `this` is the owner tag that the destructor passes to removeOwnedBy. With null settings no
    // section is registered.
    if (settings)
        settings->pages.add({.id = "awake",
                             .title = "Keep Awake",
                             .icon = "preferences-desktop-screensaver",
                             .place = 2,
                             .make = [this] { return makeKeepAwakeSection(); }},
                            this);
}

// The titles must match those passed to details.show below, or the window would not be found.
AwakeViews::~AwakeViews() {
    if (shared_->settings) shared_->settings->pages.removeOwnedBy(this);
    // The pages observe the engine: they go before it does.
    for (auto* title : {"Timers and rules", "Energy use"})
        delete shared_->details.window(QString::fromUtf8(title));
}

void AwakeViews::showTimersAndRules() {
    shared_->details.show(QStringLiteral("Timers and rules"), new AwakeSettingsPage(shared_->context(*this)));
}

void AwakeViews::showEnergy() {
    auto* page = new EnergySettingsPage(shared_->context(*this), shared_->awake.needs().scheduler);
    shared_->details.show(QStringLiteral("Energy use"), page);
}

QWidget* AwakeViews::makeKeepAwakeSection() {
    return new KeepAwakeSection(shared_->context(*this), [this] { showTimersAndRules(); });
}

}  // namespace awake::ui
