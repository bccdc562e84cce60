#pragma once
// The records of a clipboard file's text, read one by one as the rules of the file format
// say: members that are present must have their type, absent ones are fine, unknown members
// are ignored, a repeated member counts by its last value, a record that breaks a rule is
// skipped, and a text that is not a list, or is nested deeper than the program's JSON limit,
// is not read at all.
#include <cstddef>
#include <functional>
#include <string_view>

#include "clipboard/ClipboardFiles.h"

namespace clipboard {

// Hands each record of `text` to `take`, in the order of the file; false when the text is
// not a list (or not JSON), and then what `take` got is to be dropped.
bool readRecords(std::string_view text, const std::function<void(PersistedPin&&)>& take);

// Room for the records of a file: one a record object at most, and no record is shorter
// than 60 bytes, so a text full of braces in strings reserves no more than its own size
// several times over.
std::size_t recordCapacityFor(std::string_view text);

}  // namespace clipboard
