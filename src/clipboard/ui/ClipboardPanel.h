#pragma once
// The clipboard history's window: the shared floating tool panel holding the clipboard view,
// its keys wired to the history (arrows move, Return chooses, Alt+Return copies, Ctrl+1 to
// Ctrl+9 pick a row, Esc empties the search and then closes). It goes away when it loses focus.
#include <QPointer>

#include <memory>

#include "clipboard/ClipboardHistory.h"
#include "platform/InstalledApps.h"
#include "settings/ui/ToolPanel.h"

namespace clipboard::ui {

class ClipboardPanel final : public PanelHost {
public:
    static constexpr const char* kTitle = "Clipboard history";
    static constexpr QSize kSize{500, 396};

    explicit ClipboardPanel(ClipboardHistory& history);
    ~ClipboardPanel() override;

    bool isOpen() const override { return panel_ != nullptr; }
    void show() override;
    void reposition() override;
    void close() override;

    settings::ui::ToolPanel* window() const { return panel_; }

    // The factory the runtime takes: a panel for each new history, thumbnails flushed with it.
    static std::unique_ptr<PanelHost> make(ClipboardHistory& history, const platform::InstalledApps* installed);

private:
    ClipboardHistory& history_;
    QPointer<settings::ui::ToolPanel> panel_;
    // A dismissed panel waiting for its deferred deletion: its view observes the history, so it
    // goes with this object at the latest.
    QPointer<settings::ui::ToolPanel> dismissed_;
};

}  // namespace clipboard::ui
