/*
 * Plugs one on/off setting into the settings runtime as an action, a link, a menu row and a page.
 * The link and the row change the setting by running "tally.flip", which holds the only write,
 * while the row and the page read the stored value. The callbacks keep references into the
 * runtime, so it must outlive the entries. Each entry is added with `this` as its owner, the key
 * by which the destructor removes it.
 */
#include "tally/Tally.h"

#include <QLabel>

#include "settings/SettingsRuntime.h"

namespace tally {

TallyRuntime::TallyRuntime(settings::SettingsRuntime& s) : settings_(s) {
    auto& defaults = s.defaults;
    // "tally.flip" turns the tally over; a link may set it ("on": 0 or 1).
    s.catalogue.add({.id = "tally.flip",
                     .title = "Turn the tally over",
                     .run = [&defaults](const settings::ActionArgs& args) {
                         auto on = args.find("on");
                         // The menu row passes no arguments and so flips the value; a given "on"
                         // sets it, where anything but "1" means off.
                         defaults.set(kTallyOn, on != args.end() ? on->second == "1" : !defaults.get(kTallyOn));
                     }},
                    this);
    s.links.add({.path = "tally",
                 .accept = [](const settings::ActionArgs& query) -> std::optional<settings::ActionArgs> {
                     auto on = query.find("on");
                     if (on == query.end() || (on->second != "0" && on->second != "1")) return std::nullopt;
                     return settings::ActionArgs{{"on", on->second}};
                 },
                 .run = settings::runsAction(s.catalogue, "tally.flip")},
                this);
    s.menuRows.add({.place = settings::MenuPlace::toolsEnd,
                    .read = [&defaults] { return std::optional<settings::MenuRowText>({"Tally", defaults.get(kTallyOn)}); },
                    .run = [&s] { s.catalogue.find("tally.flip")->run({}); }},
                   this);
    s.pages.add({.id = "tally",
                 .title = "Tally",
                 .icon = "accessories-calculator",
                 .place = 6,
                 .make = [&defaults] {
                     auto* label = new QLabel(defaults.get(kTallyOn) ? QStringLiteral("The tally is on")
                                                                     : QStringLiteral("The tally is off"));
                     label->setObjectName(QStringLiteral("tally"));
                     return label;
                 }},
                this);
}

TallyRuntime::~TallyRuntime() {
    // The action goes last, since the menu row's callback dereferences its lookup.
    settings_.pages.removeOwnedBy(this);
    settings_.menuRows.removeOwnedBy(this);
    settings_.links.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
}

}  // namespace tally
