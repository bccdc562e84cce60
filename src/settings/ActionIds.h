#pragma once
// The identifiers of the actions a shortcut, a menu or a link can run, as they are stored in
// the shortcut table, for those that more than their own subsystem names. Snap actions and
// custom layouts name themselves ("left", a layout's identifier); desktop tools are "tool."
// and the tool's raw value.
#include <string_view>

namespace settings::action {

inline constexpr std::string_view palette = "palette";
inline constexpr std::string_view dictate = "dictate";
inline constexpr std::string_view awake = "awake";
inline constexpr std::string_view display = "display";
inline constexpr std::string_view layouts = "layouts";
inline constexpr std::string_view ocr = "ocr";
inline constexpr std::string_view colorPicker = "colorPicker";
inline constexpr std::string_view plainPaste = "plainPaste";
inline constexpr std::string_view mediaStudio = "mediaStudio";

// The Shortcuts tab's section of the layout menu, the snap actions and the custom layouts;
// "Restore layout shortcuts" resets this section only.
inline constexpr std::string_view windowLayoutsGroup = "Window layouts";

}  // namespace settings::action
