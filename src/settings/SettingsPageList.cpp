/*
 * Keeps the added pages and, at the same index of a second vector, the owner of each, so that one
 * call can take out all the pages of an owner.
 */
#include "settings/SettingsPageList.h"

#include <algorithm>

#include "base/Log.h"

namespace settings {

bool SettingsPageList::add(SettingsPage page, const void* owner) {
    if (find(page.id)) {
        base::log("the settings page \"{}\" is added twice; the second is refused", page.id);
        return false;
    }
    pages_.push_back(std::move(page));
    owners_.push_back(owner);
    if (onChange_) onChange_();
    return true;
}

void SettingsPageList::removeOwnedBy(const void* owner) {
    bool removed = false;
    // Going from the back keeps the indexes still to be visited valid after an erase.
    for (std::size_t i = pages_.size(); i-- > 0;) {
        if (owners_[i] != owner) continue;
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
        owners_.erase(owners_.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    if (removed && onChange_) onChange_();
}

const SettingsPage* SettingsPageList::find(const std::string& id) const {
    // The pointer leads into pages_, so a later add or removal can leave it dangling.
    auto it = std::ranges::find(pages_, id, &SettingsPage::id);
    return it == pages_.end() ? nullptr : &*it;
}

}  // namespace settings
