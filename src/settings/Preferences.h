#pragma once
// The settings store: the snapping settings record "layouts" (which also holds the global
// shortcut texts by action identifier), saved on every change, with the shortcut bindings
// and the double-tap flag derived from it; and a generic pair that keeps any JSON-encodable
// value as a document under a user-defaults key.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Defaults.h"
#include "settings/Shortcut.h"
#include "snapping/Layouts.h"

namespace settings {

class Toolbox;
class ActionCatalogue;
struct Action;

class Preferences {
public:
    using ObserverId = std::uint64_t;

    // Loads "layouts"; saves nothing and builds no bindings yet. Every action the catalogue
    // gets from now on that the shortcut table has never seen is given its default shortcut.
    Preferences(base::Defaults& defaults, Toolbox& toolbox, ActionCatalogue& catalogue);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const snapping::Layouts& layouts() const { return layouts_; }
    // Every assignment saves the record, tells the layout sync when the custom layouts
    // changed, rebuilds the bindings and reconfigures the pointer gestures. An equal record
    // still goes through all of it.
    void setLayouts(snapping::Layouts layouts);
    // Stores one shortcut text (the empty text clears it but stays an entry).
    void setShortcut(const std::string& id, const std::string& text);
    // The stored text of an action, or the empty text.
    std::string shortcutText(const std::string& id) const;

    // The bindings the dispatcher looks keys up in; built on first read, then only by refresh.
    const Bindings& bindings() const;
    // True when some binding is a double tap of a modifier.
    bool hasModifierBindings() const;
    // Rebuilds the bindings from the shortcut table and the registry's running tools.
    void refreshShortcuts();
    // The bound shortcuts another program holds, so their keys never reach us; observers hear
    // of a change. Known only while the keyboard hook runs.
    void setHeldElsewhere(std::set<Shortcut> held);
    bool heldElsewhere(const Shortcut& shortcut) const { return heldElsewhere_.contains(shortcut); }

    // Hooks of the change chain, set by the program's assembly.
    void setOnZonesChanged(std::function<void()> fn) { onZonesChanged_ = std::move(fn); }
    void setOnLayoutsChanged(std::function<void(const snapping::Layouts&)> fn) { onLayoutsChanged_ = std::move(fn); }
    // Views redraw through these after every change of the record or of the bindings.
    ObserverId observe(std::function<void()> observer);
    void unobserve(ObserverId id);

    base::Defaults& defaults() { return defaults_; }
    Toolbox& toolbox() { return toolbox_; }
    const ActionCatalogue& catalogue() const { return catalogue_; }

    // The record the store starts with: the stored document, or the defaults when there is
    // none or it does not read.
    static snapping::Layouts loadLayouts(const base::Defaults& defaults);
    // An action the table has no entry for gets its default shortcut, or the empty text when
    // another entry already holds that combination (it then starts unassigned rather than
    // taking a key in use). Not saved until the next change.
    static void adoptDefault(snapping::Layouts& layouts, const Action& action);

    // Stores `value` as a JSON document under `key`; a value that does not encode stores nothing.
    // Defined in settings/PreferenceDocuments.h, which code that calls either includes.
    template <typename T>
    static void save(base::Defaults& defaults, const T& value, const std::string& key);
    // The document under `key` decoded as T; `fallback` when it is missing or does not decode.
    template <typename T>
    static T read(const base::Defaults& defaults, const std::string& key, T fallback);

private:
    // The document under a key; a data value holding JSON bytes counts too.
    static std::optional<nlohmann::json> storedDocument(const base::Defaults& defaults, const std::string& key);
    void notify();

    base::Defaults& defaults_;
    Toolbox& toolbox_;
    ActionCatalogue& catalogue_;
    snapping::Layouts layouts_;
    mutable std::optional<Bindings> bindings_;
    mutable std::optional<bool> hasModifierBindings_;
    std::set<Shortcut> heldElsewhere_;
    std::function<void()> onZonesChanged_;
    std::function<void(const snapping::Layouts&)> onLayoutsChanged_;
    ObserverId nextObserver_ = 1;
    std::map<ObserverId, std::function<void()>> observers_;
};

}  // namespace settings
