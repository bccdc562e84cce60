#pragma once
// The pins file read from the program's first moment. A start with thousands of pins reads
// and decodes them on a queue of their own while the desktop connections, Qt and the other
// tools come up; the history then takes what was read instead of reading the file again.
//
// Only the program's own start reads early, before it knows its settings: a history that is
// not made at launch (the tool is off, or cannot run here) lets the early read go.
#include <filesystem>
#include <optional>

#include "clipboard/ClipboardFiles.h"

namespace clipboard {

// Starts reading `path` on the early-read queue; ignored while an early read is wanted.
void startReadingPinsEarly(std::filesystem::path path);

// What the early read of `path` found, waiting for it to end; the caller acts on it as on a
// read of its own. Nothing when no early read of `path` is wanted (none was started, or it
// was taken or let go).
std::optional<ClipFileRead> takeEarlyPins(const std::filesystem::path& path);

// Lets go of what the early read found (or will find).
void dropEarlyPins();

}  // namespace clipboard
