#pragma once
// The model of a settings row that sets the global shortcut of one action (and of the
// compact palette control): what is stored, whether it works, and the line under the control
// that says why not.
#include <optional>
#include <string>

#include "settings/Preferences.h"
#include "settings/ShortcutRecorder.h"

namespace settings {

class ShortcutFieldModel {
public:
    enum class Style { Row, PaletteControl };

    ShortcutFieldModel(Preferences& preferences, std::string id, Style style = Style::Row)
        : preferences_(preferences), id_(std::move(id)), style_(style) {}

    const std::string& id() const { return id_; }
    std::string storedText() const { return preferences_.shortcutText(id_); }
    // The stored text parses and the bindings give its shortcut to this very action.
    bool active() const;
    std::optional<std::string> owner() const { return ownerOf(storedText()); }
    std::string placeholder() const;

    // The recorder's candidate check: refused when another command already uses it.
    std::optional<std::string> validate(const std::string& candidate) const;
    // Stores a recorded text through the settings store (the change chain saves and rebinds).
    void write(const std::string& text) { preferences_.setShortcut(id_, text); }

    const std::string& feedback() const { return feedback_; }
    void setFeedback(std::string text) { feedback_ = std::move(text); }
    // The message line under the control, or none.
    std::optional<std::string> message() const;

    ShortcutRecorder::Hooks recorderHooks();

private:
    std::optional<std::string> ownerOf(const std::string& text) const;

    Preferences& preferences_;
    std::string id_;
    Style style_;
    std::string feedback_;
};

}  // namespace settings
