#pragma once
// The two streams of the command-line modes. Results go to standard output, messages and
// timings to standard error; each message line is one write.
#include <string>
#include <string_view>

#include "base/Clock.h"

namespace app {

void writeOut(std::string_view text);
// The text and one line feed, in one write to standard error.
void writeErrorLine(std::string_view text);
// `text` safe to print as one field of a line: tabs and line breaks become spaces and
// other control characters (which could drive the terminal) become U+FFFD.
std::string printableField(std::string_view text);
// Ends the process once the streams are flushed, without running exit handlers: everything
// that must outlive it is written by then (settings as they change), and Qt's D-Bus thread
// would otherwise print about types torn down under it.
[[noreturn]] void finishProcess(int code);
// A measured duration as whole milliseconds, "42 ms".
std::string millisecondText(base::Duration d);

}  // namespace app
