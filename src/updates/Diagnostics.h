#pragma once
// The diagnostics text that support receives: thirteen lines, each a fixed word, a count, a
// version or a model's display title. It has no place for a window title, an application or
// file name, a path, clipboard or transcript text, a user or host name, or a secret, so none
// can enter it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace updates {

struct DiagnosticsFacts {
    std::string version;
    std::int64_t build = 0;
    std::string system;   // PRETTY_NAME of os-release and the kernel release
    std::string machine;  // the real architecture, e.g. x86_64
    bool accessibilityAllowed = false;
    bool microphoneAllowed = false;
    bool switcherOn = true;
    bool thumbnails = true;
    bool snapShortcuts = true;
    bool quitGuardOn = false;
    std::string quitGuardMode;  // "block" blocks; anything else holds
    bool dictationOn = true;
    std::string modelTitle;
    bool keepAwakeActive = false;
    // Which of the desktop tools are on, by name: clipboard, shelf, divider, displays.
    std::vector<std::string> enabledTools;
    std::size_t boundShortcuts = 0;
    std::optional<std::uint64_t> footprintBytes;  // resident memory
};

std::string diagnosticsReport(const DiagnosticsFacts& facts);

}  // namespace updates
