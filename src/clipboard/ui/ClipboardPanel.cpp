/*
 * Creates the history's window on demand and ties its keys and its dismissal to the history.
 * show() builds a panel only when none is open, so a repeated call just brings the current one
 * forward. Once dismissed, a panel moves from panel_ to dismissed_ until the event loop deletes
 * it, and the next show() builds a new one.
 */
#include "clipboard/ui/ClipboardPanel.h"

#include "clipboard/ui/ClipboardIconCache.h"
#include "clipboard/ui/ClipboardView.h"

namespace clipboard::ui {

ClipboardPanel::ClipboardPanel(ClipboardHistory& history) : history_(history) {}

ClipboardPanel::~ClipboardPanel() {
    delete dismissed_.data();
    if (panel_) {
        panel_->onDismiss = nullptr;
        panel_->discard();
        delete panel_.data();
    }
}

std::unique_ptr<PanelHost> ClipboardPanel::make(ClipboardHistory& history, const platform::InstalledApps* installed) {
    auto& cache = ClipboardIconCache::shared();
    cache.setInstalledApps(installed);
    history.setThumbnails(&cache.thumbnails());
    return std::make_unique<ClipboardPanel>(history);
}

void ClipboardPanel::show() {
    if (!panel_) {
        auto* p = new settings::ui::ToolPanel(kTitle, kSize);
        p->dismissOnBlur = true;
        p->setContent(new ClipboardView(history_));
        p->chooseRow = [this](int step) { history_.move(step); };
        p->onSubmit = [this] { history_.submitCurrent(ClipboardView::altHeld()); };
        p->onQuickSelect = [this](int index) { history_.quickSelect(index, ClipboardView::altHeld()); };
        p->onCancel = [this] { return history_.cancel(); };
        // panel_ is cleared before the history is told, so isOpen() already answers false there.
        // Deletion is deferred because this lambda belongs to the panel being dismissed.
        p->onDismiss = [this, p] {
            panel_ = nullptr;
            dismissed_ = p;
            p->deleteLater();
            history_.panelDismissed();
        };
        panel_ = p;
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void ClipboardPanel::reposition() {
    if (!panel_) return;
    panel_->positionOnActiveScreen();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void ClipboardPanel::close() {
    if (panel_) panel_->close();
}

}  // namespace clipboard::ui
