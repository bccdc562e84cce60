/*
 * Holds the shortcut table in memory, backed by one part of a shared document, and derives from it
 * the bindings of the enabled tools. Actions supply default shortcuts, both those present at
 * construction and those added later. The derived values are cached: an added action drops them
 * until the next request, while setShortcuts rebuilds them at once and then notifies the
 * observers.
 */
#include "settings/Preferences.h"

#include "base/JsonReading.h"
#include "settings/PreferenceDocuments.h"
#include "settings/ActionCatalogue.h"
#include "settings/SharedDocument.h"
#include "settings/Toolbox.h"

namespace settings {

namespace {
constexpr const char* kLayoutsKey = "layouts";
constexpr const char* kShortcutsPart = "shortcuts";

// The stored table, or none when it is missing or holds anything but texts.
ShortcutTable readShortcuts(const nlohmann::json& part) {
    ShortcutTable table;
    if (!part.is_object()) return table;
    for (const auto& [id, text] : part.items()) {
        // One value that is not a text discards the whole table, including entries already read.
        if (!text.is_string()) return {};
        table[id] = text.get<std::string>();
    }
    return table;
}

bool computeHasDoubleTaps(const Bindings& bindings) {
    for (const auto& [shortcut, id] : bindings)
        if (shortcut.key < 0) return true;
    return false;
}
}  // namespace

Preferences::Preferences(base::Defaults& defaults, Toolbox& toolbox, ActionCatalogue& catalogue)
    : defaults_(defaults),
      toolbox_(toolbox),
      catalogue_(catalogue),
      document_(std::make_unique<SharedDocument>(defaults, kLayoutsKey)),
      shortcuts_(readShortcuts(document_->part(kShortcutsPart))) {
    for (const auto& action : catalogue.actions()) adoptDefault(shortcuts_, action);
    // Whoever saves the document next saves the table as it is now.
    document_->adopt({{kShortcutsPart, shortcuts_}});
    // The callback captures this, so the destructor clears it. It drops the caches without
    // notifying observers.
    catalogue.setOnAdd([this](const Action& action) {
        adoptDefault(shortcuts_, action);
        document_->adopt({{kShortcutsPart, shortcuts_}});
        bindings_.reset();
        hasModifierBindings_.reset();
    });
}

Preferences::~Preferences() { catalogue_.setOnAdd(nullptr); }

std::optional<nlohmann::json> Preferences::storedDocument(const base::Defaults& defaults, const std::string& key) {
    auto doc = defaults.document(key);
    if (!doc) return std::nullopt;
    // When the key also holds raw bytes, the result is parsed from them rather than taken from the
    // document.
    if (auto bytes = defaults.data(key)) {
        return base::parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    return doc;
}

void Preferences::adoptDefault(ShortcutTable& shortcuts, const Action& action) {
    // An entry with an empty text counts as present, so a shortcut that was cleared does not get
    // its default back.
    if (action.defaultShortcut.empty() || shortcuts.contains(action.id)) return;
    auto wanted = Shortcut::parse(action.defaultShortcut);
    bool taken = false;
    for (const auto& [id, text] : shortcuts)
        if (auto s = Shortcut::parse(text); s && s == wanted) taken = true;
    // If another action already has the wanted shortcut, an empty text is stored. That entry then
    // blocks the default on later runs too, even once the shortcut is free.
    shortcuts[action.id] = taken ? "" : action.defaultShortcut;
}

void Preferences::setShortcuts(ShortcutTable shortcuts) {
    shortcuts_ = std::move(shortcuts);
    document_->write({{kShortcutsPart, shortcuts_}});
    refreshShortcuts();
}

void Preferences::setShortcut(const std::string& id, const std::string& text) {
    // Edits a copy of the whole table, so a single change takes the same route of storing,
    // rebuilding and notifying.
    auto next = shortcuts_;
    next[id] = text;
    setShortcuts(std::move(next));
}

std::string Preferences::shortcutText(const std::string& id) const {
    auto it = shortcuts_.find(id);
    return it == shortcuts_.end() ? std::string() : it->second;
}

const Bindings& Preferences::bindings() const {
    if (!bindings_) bindings_ = Toolbox::bindings(shortcuts_, toolbox_.enabled());
    return *bindings_;
}

bool Preferences::hasModifierBindings() const {
    if (!hasModifierBindings_) hasModifierBindings_ = computeHasDoubleTaps(bindings());
    return *hasModifierBindings_;
}

void Preferences::refreshShortcuts() {
    // Both caches are rebuilt before notify, so observers that ask for the bindings get the new
    // ones.
    bindings_ = Toolbox::bindings(shortcuts_, toolbox_.enabled());
    hasModifierBindings_ = computeHasDoubleTaps(*bindings_);
    notify();
}

Preferences::ObserverId Preferences::observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

void Preferences::unobserve(ObserverId id) { observers_.remove(id); }

void Preferences::setHeldElsewhere(std::set<Shortcut> held) {
    // An unchanged set returns early and wakes no observer.
    if (held == heldElsewhere_) return;
    heldElsewhere_ = std::move(held);
    notify();
}

void Preferences::notify() { observers_.notify(); }

}  // namespace settings
