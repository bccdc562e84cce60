#pragma once
// Pops the layout menu up at the pointer as a Qt menu.
#include "settings/LayoutMenu.h"

namespace settings::ui {

class QtLayoutMenuPresenter final : public LayoutMenuPresenter {
public:
    std::optional<std::string> popUp(const std::vector<LayoutMenuEntry>& entries) override;
};

}  // namespace settings::ui
