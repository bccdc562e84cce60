#pragma once
// The model of the "Tool options" form: the shortcut rows of the screen utilities and the
// enabled desktop tools, and the tool settings it writes to the user defaults. A running tool
// that must follow a change at once observes its setting's key in the defaults.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/Defaults.h"
#include "settings/ToolSettings.h"
#include "settings/Toolbox.h"

namespace settings {

class ToolOptionsModel {
public:
    struct ShortcutRow {
        std::string title;
        std::string id;
        friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
    };

    static constexpr const char* kTitle = "Tool options";

    ToolOptionsModel(base::Defaults& defaults, const Toolbox& toolbox) : defaults_(defaults), toolbox_(toolbox) {}

    // The four fixed rows, then one per enabled tool in declaration order.
    std::vector<ShortcutRow> shortcutRows() const;

    static const std::vector<std::pair<std::string, std::string>>& colorFormats();
    static const std::vector<std::pair<std::string, std::int64_t>>& dividerDelays();

    std::string ignored() const { return defaults_.get(kClipboardIgnored); }
    void setIgnored(const std::string& text) { defaults_.set(kClipboardIgnored, text); }
    bool persistUnpinned() const { return defaults_.get(kClipboardPersistUnpinned); }
    void setPersistUnpinned(bool on) { defaults_.set(kClipboardPersistUnpinned, on); }
    bool stripFormatting() const { return defaults_.get(kClipboardStripFormatting); }
    void setStripFormatting(bool on) { defaults_.set(kClipboardStripFormatting, on); }
    std::string colorFormat() const { return defaults_.get(kColorPickerFormat); }
    void setColorFormat(const std::string& value);
    std::int64_t dividerDelay() const { return defaults_.get(kDividerDelay); }
    void setDividerDelay(std::int64_t seconds) { defaults_.set(kDividerDelay, seconds); }
    bool shelfAutoClear() const { return defaults_.get(kShelfAutoClear); }
    void setShelfAutoClear(bool on) { defaults_.set(kShelfAutoClear, on); }

    // The divider preview only illustrates; it never touches the real divider.
    bool previewHidden() const { return previewHidden_; }
    void togglePreview() { previewHidden_ = !previewHidden_; }

    base::Defaults& defaults() { return defaults_; }

private:
    base::Defaults& defaults_;
    const Toolbox& toolbox_;
    bool previewHidden_ = false;
};

}  // namespace settings
