#pragma once
// Where a tool panel goes and which keys it turns into callbacks; the Qt panel asks these.
#include <optional>
#include <string_view>

#include "base/Geometry.h"
#include "platform/Keys.h"

namespace settings {

// The panel's top-left corner on a visible frame (top-left coordinates): centred across,
// raised above the middle by 6 % of the height (at most 40), 12 from every edge; when the panel
// is larger than the frame the left and bottom margins win.
base::Point toolPanelOrigin(const base::Rect& visible, double width, double height);

// The digit 1...9 a key stands for: its characters when they are one digit, else the key's
// place on the number row.
std::optional<int> quickSelectDigit(std::string_view charactersIgnoringModifiers, platform::KeyCode code);

}  // namespace settings
