#pragma once
// The two streams of the command-line modes. Results go to standard output, messages and
// timings to standard error; each message line is one write.
#include <string_view>

#include "base/Clock.h"

namespace app {

void writeOut(std::string_view text);
// The text and one line feed, in one write to standard error.
void writeErrorLine(std::string_view text);
// A measured duration as whole milliseconds, "42 ms".
std::string millisecondText(base::Duration d);

}  // namespace app
