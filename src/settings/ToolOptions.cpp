/*
 * Supplies the choices shown for the tools' options: the actions that get a shortcut row, the
 * colour formats and the divider delays. The rows depend on which tools are on, while the other
 * two lists are fixed, and the format list also decides which values may be stored.
 */
#include "settings/ToolOptions.h"

#include "settings/ActionIds.h"

namespace settings {

std::vector<ToolOptionsModel::ShortcutRow> ToolOptionsModel::shortcutRows() const {
    std::vector<ShortcutRow> rows{{"Capture text from screen (OCR)", std::string(action::ocr)},
                                  {"Pick color from screen", std::string(action::colorPicker)},
                                  {"Paste as plain text", std::string(action::plainPaste)},
                                  {"Image & Media Studio", std::string(action::mediaStudio)}};
    for (auto tool : kAllDesktopTools) {
        // A tool that is off gets no row. With only the clipboard and the divider on, the list has
        // six rows: the four fixed ones and these two.
        if (!toolbox_.isEnabled(tool)) continue;
        switch (tool) {
        case DesktopTool::clipboard: rows.push_back({"Clipboard history", "tool.clipboard"}); break;
        case DesktopTool::shelf: rows.push_back({"File shelf", "tool.shelf"}); break;
        case DesktopTool::divider: rows.push_back({"Show or hide icons", "tool.divider"}); break;
        case DesktopTool::displays: rows.push_back({"Display controls", "tool.displays"}); break;
        }
    }
    return rows;
}

const std::vector<std::pair<std::string, std::string>>& ToolOptionsModel::colorFormats() {
    // Each pair is the label and the stored value. The first three labels show the same colour:
    // 25, 63 and EB in hexadecimal are 37, 99 and 235.
    static const std::vector<std::pair<std::string, std::string>> list{{"HEX (#2563EB)", "hex"},
                                                                       {"RGB (rgb(37, 99, 235))", "rgb"},
                                                                       {"HSL (hsl(221, 83%, 53%))", "hsl"},
                                                                       {"SwiftUI Color", "swiftUI"}};
    return list;
}

const std::vector<std::pair<std::string, std::int64_t>>& ToolOptionsModel::dividerDelays() {
    static const std::vector<std::pair<std::string, std::int64_t>> list{
        {"Manually", 0}, {"10 seconds", 10}, {"30 seconds", 30}, {"60 seconds", 60}};
    return list;
}

void ToolOptionsModel::setColorFormat(const std::string& value) {
    // Only a stored value from the list is accepted: "hex" is saved, while a label or an unknown
    // text leaves the setting as it was.
    for (const auto& [label, stored] : colorFormats())
        if (stored == value) defaults_.set(kColorPickerFormat, value);
}

}  // namespace settings
