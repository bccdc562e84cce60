#pragma once
// What the updates view and the feedback form show, read from the checker and the form as
// plain data; the Qt views only draw it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace updates {

class UpdateChecker;
class FeedbackForm;

// The one title every opener passes, so they all bring up the same window.
inline constexpr const char* kUpdatesTitle = "Updates & Support";
inline constexpr const char* kFeedbackTitle = "Feedback & Support";

struct ReleaseBlock {
    std::string headline;
    std::vector<std::string> notes;  // each "- " and the note
    std::string checksumLine;        // "SHA-256: " and the checksum as given; empty: none
    bool installEnabled = false;
    std::optional<std::string> downloadAddress;  // the "Download release" button's address
};

struct UpdatesViewModel {
    enum class Tone { caption, success, warning, progress };
    std::string versionLine;
    bool checkEnabled = true;
    bool checking = false;  // the spinner and "Checking…" beside the button
    Tone tone = Tone::caption;
    std::string statusText;  // empty: no status row
    std::optional<ReleaseBlock> release;
};

// `shortTime` formats a check's time in the user's locale, time only.
UpdatesViewModel presentUpdates(const UpdateChecker& checker,
                                const std::function<std::string(base::WallTime)>& shortTime);
std::string copyDiagnosticsCaption(bool copied);
// mailto:<address>?subject=Brisklet%20Support; nothing for an address a link cannot carry.
std::optional<std::string> supportMailLink(const std::string& address);

struct FeedbackViewModel {
    std::string sendCaption;
    bool sendEnabled = false;
    std::string receivedText;  // empty: no success row
    std::string errorText;     // empty: no error row
};
FeedbackViewModel presentFeedback(const FeedbackForm& form);

}  // namespace updates
