/*
 * Works out whether one action's stored shortcut takes effect, and which line to show when it does
 * not. The stored text, the bindings and the owners are looked up afresh on every call, so the
 * only thing that changes here is the feedback text. A recorder reaches the model through the
 * hooks, which read, write and check the text and push that feedback in.
 */
#include "settings/ShortcutField.h"

#include "platform/Keys.h"
#include "settings/KeyNames.h"
#include "settings/ShortcutTitles.h"
#include "settings/Toolbox.h"

namespace settings {

namespace {
// Why a stored text that binds nothing is reserved, when the system keeps it for itself.
std::optional<std::string> reservedReason(const std::string& text) {
    auto tokens = Shortcut::textTokens(text);
    if (tokens.empty()) return std::nullopt;
    std::uint64_t mods = 0;
    // The last token is the key and each one before it must be one of these four modifiers; "fn"
    // in front, for example, gives no reason at all.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i] == "ctrl") mods |= platform::modifier::control;
        else if (tokens[i] == "opt") mods |= platform::modifier::option;
        else if (tokens[i] == "shift") mods |= platform::modifier::shift;
        else if (tokens[i] == "cmd") mods |= platform::modifier::command;
        else return std::nullopt;
    }
    for (const auto& [name, code] : Shortcut::keys())
        if (name == tokens.back()) return Shortcut::dangerousSystemShortcutReason(code, mods);
    return std::nullopt;
}
}  // namespace

bool ShortcutFieldModel::active() const {
    // Parsing is not enough: the bindings give a shortcut to one identifier, so of two actions
    // that store the same one at most one is active.
    auto s = Shortcut::parse(storedText());
    if (!s) return false;
    const auto& bindings = preferences_.bindings();
    auto it = bindings.find(*s);
    return it != bindings.end() && it->second == id_;
}

std::optional<std::string> ShortcutFieldModel::ownerOf(const std::string& text) const {
    return conflictOwner(text, id_, preferences_.shortcuts(), preferences_.toolbox().enabled(),
                         preferences_.catalogue());
}

std::string ShortcutFieldModel::placeholder() const {
    if (style_ == Style::Row && id_.starts_with("tool.")) return "Unassigned";
    return "Record shortcut";
}

std::optional<std::string> ShortcutFieldModel::validate(const std::string& candidate) const {
    auto owner = ownerOf(candidate);
    if (!owner) return std::nullopt;
    if (style_ == Style::Row) return "Already used by " + *owner + ". Clear it there first or pick another shortcut.";
    return "Already used by " + *owner + ".";
}

std::optional<std::string> ShortcutFieldModel::message() const {
    bool row = style_ == Style::Row;
    // The recorder's feedback outranks anything derived from the stored text, so it stays until an
    // empty text replaces it.
    if (!feedback_.empty()) return feedback_;
    auto stored = storedText();
    if (stored.empty()) return std::nullopt;
    if (active()) {
        // The dereference relies on active() having just parsed this same text.
        if (!preferences_.heldElsewhere(*Shortcut::parse(stored))) return std::nullopt;
        return keyNameString(stored) + " is held by another program" + (row ? "" : ".");
    }
    // From here on the text is stored but not bound to this action, and the most specific
    // explanation is tried first: another owner, then a system reservation, then the general line.
    if (auto o = ownerOf(stored)) return "Already used by " + *o + (row ? "" : ".");
    if (auto reason = reservedReason(stored)) return *reason;
    return row ? "Invalid or reserved shortcut" : "Invalid or reserved shortcut.";
}

ShortcutRecorder::Hooks ShortcutFieldModel::recorderHooks() {
    // The hooks capture this model, so it must outlive the recorder that holds them and stay at
    // its address.
    return {[this] { return storedText(); }, [this](const std::string& t) { write(t); },
            [this](const std::string& t) { return validate(t); }, [this](const std::string& m) { setFeedback(m); }};
}

}  // namespace settings
