#pragma once
// The dictation settings, stored as the "voice" document, and the writing modes in them.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Defaults;
}

namespace dictation {

// A named way of writing: how dictated text is formatted, what the editing provider is told,
// whether the result is typed or only copied, and which applications choose it by themselves.
struct WritingMode {
    WritingMode();  // a new mode: a fresh identifier, "Custom mode", empty texts, switches off

    std::string id;            // upper-case UUID text, or "default" for the built-in mode
    std::string name;
    std::string apps;          // application ids, separated by commas and/or white space
    std::string replacements;  // one "left => right" rule per line
    std::string instructions;  // for the editing provider
    bool commands = false;     // spoken commands and punctuation words become text
    bool fillers = false;      // filler words are removed
    bool paragraphs = false;   // a paragraph break after every three sentences
    bool copyOnly = false;     // the result is copied, never typed

    // Formats recognised speech as this mode says (see Formatting.h).
    std::string format(std::string_view text) const;

    bool operator==(const WritingMode&) const = default;
};

// The mode every installation starts with: "Standard", which formats nothing.
WritingMode standardMode();

struct VoiceOptions {
    bool toggle = false;             // one press starts, the next finishes; false: hold to talk
    bool live = false;               // live preview while listening
    std::string placement = "Bottom";  // indicator: "Top", "Center" or "Bottom"
    bool compact = false;            // indicator without the waveform
    std::vector<WritingMode> modes = {standardMode()};
    std::string selected = "default";  // the mode used when no mode lists the front application
    bool keepHistory = false;
    bool keepAudio = false;
    std::int64_t days = 7;           // history entries expire after this many days
    std::string segmentation;        // speaker segmentation model file
    std::string embedding;           // speaker embedding model file
    std::optional<std::string> streaming;  // streaming model folder

    // The mode for the application in front when dictation starts (none: no application, or
    // one without an id): the first mode listing it, else the selected mode, else the first.
    WritingMode mode(const std::optional<std::string>& appId) const;

    bool operator==(const VoiceOptions&) const = default;
};

inline constexpr const char* kVoiceKey = "voice";

// The document's form. Every key but "streaming" must be there with its JSON type, in every
// mode too; one missing or mistyped key makes the whole document unreadable (nothing).
nlohmann::json toJson(const VoiceOptions& options);
std::optional<VoiceOptions> voiceOptionsFromJson(const nlohmann::json& doc);

// The stored options, or the defaults when there are none or they do not read.
VoiceOptions readVoiceOptions(const base::Defaults& defaults);
void saveVoiceOptions(base::Defaults& defaults, const VoiceOptions& options);

// A fresh random identifier in upper-case UUID text.
std::string newModeId();

}  // namespace dictation
