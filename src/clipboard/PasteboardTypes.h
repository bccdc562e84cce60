#pragma once
// The pasteboard types (MIME targets) the clipboard history reads and writes.
#include <array>
#include <string_view>

namespace clipboard::types {

// Plain text, best first: the first one offered is read.
inline constexpr std::array<std::string_view, 4> kText{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                                       "STRING"};
inline constexpr std::string_view kPng = "image/png";
inline constexpr std::string_view kTiff = "image/tiff";
inline constexpr std::string_view kHtml = "text/html";
inline constexpr std::array<std::string_view, 3> kRtf{"text/rtf", "application/rtf", "text/richtext"};
inline constexpr std::string_view kTabular = "text/tab-separated-values";
// A list of file URLs, one per line.
inline constexpr std::string_view kUriList = "text/uri-list";
// The bundle identifier a copying application may declare.
inline constexpr std::string_view kSource = "org.nspasteboard.source";
inline constexpr std::string_view kGenerator = "Pasteboard generator type";
// Password managers on Linux mark a copied secret with this type and the value "secret".
inline constexpr std::string_view kPasswordHint = "x-kde-passwordManagerHint";
inline constexpr std::string_view kPasswordHintSecret = "secret";

}  // namespace clipboard::types
