#pragma once
// The settings store: the global shortcut table (texts by action identifier, kept under
// "shortcuts" in the "layouts" document, whose other keys the window layouts keep), saved on every change,
// with the shortcut bindings and the double-tap flag derived from it; and a generic pair that
// keeps any JSON-encodable value as a document under a user-defaults key.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Defaults.h"
#include "base/Observers.h"
#include "settings/Shortcut.h"

namespace settings {

class Toolbox;
class ActionCatalogue;
class SharedDocument;
struct Action;

using ShortcutTable = std::map<std::string, std::string>;

class Preferences {
public:
    using ObserverId = base::ObserverId;

    // Loads the shortcut table; saves nothing and builds no bindings yet. Every action the catalogue
    // gets from now on that the shortcut table has never seen is given its default shortcut.
    Preferences(base::Defaults& defaults, Toolbox& toolbox, ActionCatalogue& catalogue);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const ShortcutTable& shortcuts() const { return shortcuts_; }
    // Every assignment saves the table and rebuilds the bindings; an equal table still does.
    void setShortcuts(ShortcutTable shortcuts);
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

    // Views redraw through these after every change of the table or of the bindings.
    ObserverId observe(std::function<void()> observer);
    void unobserve(ObserverId id);

    base::Defaults& defaults() { return defaults_; }
    Toolbox& toolbox() { return toolbox_; }
    const ActionCatalogue& catalogue() const { return catalogue_; }
    // The "layouts" document the table is a part of; its other owners write theirs through it.
    SharedDocument& document() { return *document_; }

    // An action the table has no entry for gets its default shortcut, or the empty text when
    // another entry already holds that combination (it then starts unassigned rather than
    // taking a key in use). Not saved until the next change.
    static void adoptDefault(ShortcutTable& shortcuts, const Action& action);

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
    std::unique_ptr<SharedDocument> document_;
    ShortcutTable shortcuts_;
    mutable std::optional<Bindings> bindings_;
    mutable std::optional<bool> hasModifierBindings_;
    std::set<Shortcut> heldElsewhere_;
    base::Observers<> observers_;
};

}  // namespace settings
