#pragma once
// Paste as plain text: the pasteboard's single text item replaced by its plain text, then a
// paste into the application in front or a hint to press Ctrl+V.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Pasteboard.h"

namespace clipboard {

class PlainTextPaste {
public:
    // The text of an HTML document, read at the view seam; nothing when it has none.
    using HtmlToText = std::function<std::optional<std::string>(std::string_view html)>;

    PlainTextPaste(platform::Pasteboard& pasteboard, HtmlToText htmlToText);

    enum class Strip {
        stripped,     // the pasteboard holds only the plain text
        noText,       // nothing to strip; the pasteboard is untouched
        writeFailed,  // the write was refused; the user's content stays
    };
    struct Stripped {
        Strip outcome = Strip::noText;
        std::string text;  // when stripped
    };
    // `ignored` is the user's exclusion list of applications.
    Stripped strip(std::string_view ignored);

    // The application in front when the user asked.
    struct Front {
        std::optional<std::string> appId;  // its application identifier, when it has one
        int pid = 0;
        bool isSelf = false;  // the program itself
    };
    struct Outcome {
        std::optional<std::string> notice;
        // The written text, for the history to adopt as its own write.
        std::optional<std::string> adopt;
        // The process to paste into.
        std::optional<int> pasteInto;
    };
    // `canPaste`: whether keys can be sent to other applications at all.
    Outcome run(bool secureInput, const std::optional<Front>& front, std::string_view ignored, bool canPaste);

private:
    platform::Pasteboard& pasteboard_;
    HtmlToText htmlToText_;
};

inline constexpr std::string_view kPlainPastePaused = "Paused inside a password field.";
inline constexpr std::string_view kPlainPasteExcluded = "Skipped excluded app.";
inline constexpr std::string_view kPlainPasteNoText = "Clipboard has no text to paste as plain text.";
inline constexpr std::string_view kPlainPasteWriteFailed = "Unable to copy this item.";
inline constexpr std::string_view kPlainPastePressKeys = "Stripped formatting. Press Ctrl+V to paste plain text.";

}  // namespace clipboard
