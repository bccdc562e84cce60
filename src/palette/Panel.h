#pragma once
// The palette panel's model: where it goes, which keys it takes before the search field, and
// its dismissal, reported once. The Qt window draws it and forwards keys and focus loss.
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "base/Geometry.h"
#include "platform/Keys.h"

namespace palette {

inline constexpr double kPanelWidth = 640;

// The panel's frame on a screen with this visible frame (top-left origin): 640 wide and
// between 240 and 420 high, centred, its top edge 14 % of the height (at least 48) below the
// frame's top, but never closer than 16 to the frame's bottom. Without a screen, 640 × 420
// at the origin, for the window system to centre.
base::Rect panelFrame(std::optional<base::Rect> visibleFrame);

// A key as the X server names it: its keysym and the modifiers held.
struct PanelKey {
    std::uint32_t keysym = 0;
    platform::ModifierFlags flags = 0;
};

enum class KeyRoute { none, dismiss, confirm, moveDown, moveUp };

// What a key press does before the search field sees it. While an input method composes
// text every key goes to it. Only Shift, Ctrl, Alt and Super count as modifiers.
KeyRoute routeKey(PanelKey key, bool composing);

// The open panel's callbacks. `dismiss` reports the dismissal once, however often it is
// called and whatever asked for it (Escape, focus loss, the palette shortcut, running an entry).
class Panel {
public:
    std::function<void(int)> onMove;
    std::function<void()> onConfirm;
    std::function<void()> onDismiss;
    // Hides the window; set by the view.
    std::function<void()> hideWindow;

    // A routed key is consumed, also when its callback is unset.
    bool handleKey(PanelKey key, bool composing);
    void dismiss();
    // Focus went elsewhere: a click outside the palette closes it.
    void focusLost() {
        if (visible_) dismiss();
    }
    bool visible() const { return visible_; }
    void setVisible() { visible_ = true; }

private:
    bool visible_ = false;
};

// The selection of a result list, kept as an entry's identifier so that it survives a
// re-ranking. No identifier, or one the list no longer holds, means the first row.
class Selection {
public:
    const std::optional<std::string>& id() const { return id_; }
    void clear() { id_.reset(); }
    void select(std::string id) { id_ = std::move(id); }

    // The selected row of a list of identifiers; none for an empty list.
    template <class Ids>
    std::optional<std::size_t> position(const Ids& ids) const {
        if (std::size(ids) == 0) return std::nullopt;
        if (id_)
            for (std::size_t i = 0; i < std::size(ids); ++i)
                if (ids[i] == *id_) return i;
        return 0;
    }
    // One row down for a step of 0 or more, one row up for a negative step, wrapping at both
    // ends; only the sign counts.
    template <class Ids>
    void move(int step, const Ids& ids) {
        auto here = position(ids);
        if (!here) return;
        std::size_t n = std::size(ids);
        std::size_t next = step < 0 ? (*here + n - 1) % n : (*here + 1) % n;
        id_ = std::string(ids[next]);
    }

private:
    std::optional<std::string> id_;
};

}  // namespace palette
