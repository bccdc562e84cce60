#pragma once
// The model of the "Tool options" form: the shortcut rows of the screen utilities and the
// enabled desktop tools, and the tool settings it writes to the user defaults. Two changes are
// also pushed into a running tool at once, through hooks the tools install.
#include <cstdint>
#include <functional>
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
    // What a running tool does when the form changes one of its settings.
    struct Hooks {
        // The clipboard tool: drop or rewrite its history file (persist is the new switch).
        std::function<void(bool persist)> persistUnpinnedChanged;
        // The divider: record the new delay and re-plan a pending re-hide.
        std::function<void(std::int64_t seconds)> dividerDelayChanged;
    };

    static constexpr const char* kTitle = "Tool options";

    ToolOptionsModel(base::Defaults& defaults, const Toolbox& toolbox, Hooks hooks = {})
        : defaults_(defaults), toolbox_(toolbox), hooks_(std::move(hooks)) {}

    // The four fixed rows, then one per enabled tool in declaration order.
    std::vector<ShortcutRow> shortcutRows() const;

    static const std::vector<std::pair<std::string, std::string>>& colorFormats();
    static const std::vector<std::pair<std::string, std::int64_t>>& dividerDelays();

    std::string ignored() const { return defaults_.get(kClipboardIgnored); }
    void setIgnored(const std::string& text) { defaults_.set(kClipboardIgnored, text); }
    bool persistUnpinned() const { return defaults_.get(kClipboardPersistUnpinned); }
    void setPersistUnpinned(bool on);
    bool stripFormatting() const { return defaults_.get(kClipboardStripFormatting); }
    void setStripFormatting(bool on) { defaults_.set(kClipboardStripFormatting, on); }
    std::string colorFormat() const { return defaults_.get(kColorPickerFormat); }
    void setColorFormat(const std::string& value);
    std::int64_t dividerDelay() const { return defaults_.get(kDividerDelay); }
    void setDividerDelay(std::int64_t seconds);
    bool shelfAutoClear() const { return defaults_.get(kShelfAutoClear); }
    void setShelfAutoClear(bool on) { defaults_.set(kShelfAutoClear, on); }

    // The divider preview only illustrates; it never touches the real divider.
    bool previewHidden() const { return previewHidden_; }
    void togglePreview() { previewHidden_ = !previewHidden_; }

    base::Defaults& defaults() { return defaults_; }

private:
    base::Defaults& defaults_;
    const Toolbox& toolbox_;
    Hooks hooks_;
    bool previewHidden_ = false;
};

}  // namespace settings
