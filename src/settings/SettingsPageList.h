#pragma once
// The settings window's pages that subsystems' views add: each says where it goes in the
// sidebar and makes its content, and whoever adds a page takes it away when it goes. The
// window lists what is here at each change, and never names the subsystem behind a page.
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace settings {

namespace ui {
class PageBuilder;
}

struct SettingsPage {
    std::string id;     // "awake"
    std::string title;  // the sidebar title
    std::string icon;   // a theme icon name
    int place = 0;      // where it goes in the sidebar, lowest first
    // The page's content, made afresh each time it is shown; the page owns it.
    std::function<QWidget*()> make;
    // Or the page's rows, laid out by the window's row builder; a page with both shows the rows.
    std::function<void(ui::PageBuilder&)> build;
};

class SettingsPageList {
public:
    // A second page with an identifier that is taken is refused (and logged).
    bool add(SettingsPage page, const void* owner = nullptr);
    void removeOwnedBy(const void* owner);
    const SettingsPage* find(const std::string& id) const;
    // In the order they were added.
    const std::vector<SettingsPage>& pages() const { return pages_; }

    // Told after every add and removal (the open window lists the pages again).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    std::vector<SettingsPage> pages_;
    std::vector<const void*> owners_;  // beside pages_
    std::function<void()> onChange_;
};

}  // namespace settings
