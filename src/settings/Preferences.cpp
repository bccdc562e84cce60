#include "settings/Preferences.h"

#include "base/JsonReading.h"
#include "settings/PreferenceDocuments.h"
#include "settings/ActionCatalogue.h"
#include "settings/Toolbox.h"

namespace settings {

namespace {
constexpr const char* kLayoutsKey = "layouts";

bool computeHasDoubleTaps(const Bindings& bindings) {
    for (const auto& [shortcut, id] : bindings)
        if (shortcut.key < 0) return true;
    return false;
}
}  // namespace

Preferences::Preferences(base::Defaults& defaults, Toolbox& toolbox, ActionCatalogue& catalogue)
    : defaults_(defaults), toolbox_(toolbox), catalogue_(catalogue), layouts_(loadLayouts(defaults)) {
    for (const auto& action : catalogue.actions()) adoptDefault(layouts_, action);
    catalogue.setOnAdd([this](const Action& action) {
        adoptDefault(layouts_, action);
        bindings_.reset();
        hasModifierBindings_.reset();
    });
}

Preferences::~Preferences() { catalogue_.setOnAdd(nullptr); }

std::optional<nlohmann::json> Preferences::storedDocument(const base::Defaults& defaults, const std::string& key) {
    auto doc = defaults.document(key);
    if (!doc) return std::nullopt;
    if (auto bytes = defaults.data(key)) {
        return base::parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    return doc;
}

snapping::Layouts Preferences::loadLayouts(const base::Defaults& defaults) {
    return read(defaults, kLayoutsKey, snapping::Layouts{});
}

void Preferences::adoptDefault(snapping::Layouts& layouts, const Action& action) {
    if (action.defaultShortcut.empty() || layouts.shortcuts.contains(action.id)) return;
    auto wanted = Shortcut::parse(action.defaultShortcut);
    bool taken = false;
    for (const auto& [id, text] : layouts.shortcuts)
        if (auto s = Shortcut::parse(text); s && s == wanted) taken = true;
    layouts.shortcuts[action.id] = taken ? "" : action.defaultShortcut;
}

void Preferences::setLayouts(snapping::Layouts layouts) {
    bool zonesChanged = layouts.zones != layouts_.zones;
    layouts_ = std::move(layouts);
    save(defaults_, layouts_, kLayoutsKey);
    if (zonesChanged && onZonesChanged_) onZonesChanged_();
    refreshShortcuts();
    if (onLayoutsChanged_) onLayoutsChanged_(layouts_);
}

void Preferences::setShortcut(const std::string& id, const std::string& text) {
    auto next = layouts_;
    next.shortcuts[id] = text;
    setLayouts(std::move(next));
}

std::string Preferences::shortcutText(const std::string& id) const {
    auto it = layouts_.shortcuts.find(id);
    return it == layouts_.shortcuts.end() ? std::string() : it->second;
}

const Bindings& Preferences::bindings() const {
    if (!bindings_) bindings_ = Toolbox::bindings(layouts_.shortcuts, toolbox_.enabled());
    return *bindings_;
}

bool Preferences::hasModifierBindings() const {
    if (!hasModifierBindings_) hasModifierBindings_ = computeHasDoubleTaps(bindings());
    return *hasModifierBindings_;
}

void Preferences::refreshShortcuts() {
    bindings_ = Toolbox::bindings(layouts_.shortcuts, toolbox_.enabled());
    hasModifierBindings_ = computeHasDoubleTaps(*bindings_);
    notify();
}

Preferences::ObserverId Preferences::observe(std::function<void()> observer) {
    auto id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void Preferences::unobserve(ObserverId id) { observers_.erase(id); }

void Preferences::setHeldElsewhere(std::set<Shortcut> held) {
    if (held == heldElsewhere_) return;
    heldElsewhere_ = std::move(held);
    notify();
}

void Preferences::notify() {
    std::vector<std::function<void()>> copy;
    for (auto& [id, fn] : observers_) copy.push_back(fn);
    for (auto& fn : copy) fn();
}

}  // namespace settings
