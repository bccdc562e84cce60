#pragma once
// The program's one-line confirmation notice: a capsule near the bottom of the screen under
// the pointer that lets clicks through and goes away 2.6 s after the last show. A newer
// notice replaces the one on screen; failures use the same presentation.
#include <string>

#include "base/Geometry.h"
#include "base/Scheduler.h"
#include "platform/PointerWatch.h"
#include "platform/Screens.h"

namespace palette {

// What draws the notice: a frameless window that takes no clicks and never takes focus.
class NoticeView {
public:
    virtual ~NoticeView() = default;
    // The size the message needs on one line, before the minimums.
    virtual base::Size fittingSize(const std::string& message) = 0;
    virtual void present(const std::string& message, const base::Rect& frame) = 0;
    virtual void dismiss() = 0;
};

class Notice {
public:
    static constexpr base::Duration kShownFor = std::chrono::milliseconds(2600);
    static constexpr double kMinimumWidth = 220, kMinimumHeight = 36;

    // Without `pointer`, the notice goes on the first screen.
    Notice(base::Scheduler& scheduler, platform::Screens& screens, platform::PointerWatch* pointer)
        : scheduler_(scheduler), screens_(screens), pointer_(pointer) {}
    void setView(NoticeView* view) { view_ = view; }

    void show(const std::string& message);

    bool visible() const { return visible_; }
    const std::string& message() const { return message_; }
    base::Rect frame() const { return frame_; }

    // Where a notice of `size` goes on a screen with this visible frame (top-left origin):
    // centred, its bottom edge 12 % of the height (at least 56) above the frame's bottom.
    static base::Rect placement(base::Size size, const base::Rect& visibleFrame);

private:
    void hide();

    base::Scheduler& scheduler_;
    platform::Screens& screens_;
    platform::PointerWatch* pointer_;
    NoticeView* view_ = nullptr;
    bool visible_ = false;
    std::string message_;
    base::Rect frame_;
    base::ScheduledTask hideTask_;
};

}  // namespace palette
