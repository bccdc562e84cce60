#pragma once
// Choosing on the X11 screen: the whole desktop is read once from the root window, then one
// override-redirect window per screen shows that frozen picture with the keyboard and pointer
// grabbed. An area is dragged out as a rubber band; a point is chosen under an 11×11 loupe at
// 10× with the pixel's hex below. Esc or a right click cancels.
#include <memory>
#include <vector>

#include "platform/ScreenPicker.h"

#include <QImage>
#include <QPoint>
#include <QRect>

namespace platform::linux_desktop {

class PickerWindow;

class QtScreenPicker final : public ScreenPicker {
public:
    QtScreenPicker();
    ~QtScreenPicker() override;
    bool pick(PickMode mode, std::function<void(ScreenPick)> done) override;
    bool picking() const override { return static_cast<bool>(done_); }

    // The windows' answers (desktop pixels).
    void chose(QRect area);
    void cancel();

private:
    void finish(ScreenPick pick);

    std::function<void(ScreenPick)> done_;
    std::unique_ptr<QImage> frozen_;
    QPoint origin_;  // the desktop's top-left corner
    std::vector<std::unique_ptr<PickerWindow>> windows_;
};

}  // namespace platform::linux_desktop
