#include <gtest/gtest.h>

#include "palette/Panel.h"

namespace palette {
namespace {

namespace mod = platform::modifier;

TEST(PalettePanel, PlacesItselfOnTheVisibleFrame) {
    struct Case {
        std::optional<base::Rect> visible;
        base::Rect frame;
    };
    for (auto [visible, frame] : std::initializer_list<Case>{
             // 420 high, centred, top edge 14 % (122.5) below the frame's top
             {base::Rect{0, 25, 1440, 875}, {400, 25 + 122.5, 640, 420}},
             // 240 high: the lower bound wins over the margin; bottom edge 16 above the bottom
             {base::Rect{0, 0, 1440, 250}, {400, 250 - 16 - 240, 640, 240}},
             // a narrow frame pins the panel 12 from its left edge
             {base::Rect{100, 0, 600, 900}, {112, 126, 640, 420}},
             // top gap of at least 48
             {base::Rect{0, 0, 1000, 300}, {180, 300 - 16 - 268, 640, 268}},
             {std::nullopt, {0, 0, 640, 420}},
         }) {
        SCOPED_TRACE(visible ? ::testing::PrintToString(*visible) : "no screen");
        EXPECT_EQ(panelFrame(visible), frame);
    }
}

TEST(PalettePanel, RoutesNavigationKeysWithExactModifiers) {
    constexpr std::uint32_t escape = 0xff1b, ret = 0xff0d, kpEnter = 0xff8d, down = 0xff54, up = 0xff52, n = 'n',
                            N = 'N', p = 'p', a = 'a', left = 0xff51;
    struct Case {
        std::uint32_t keysym;
        platform::ModifierFlags flags;
        bool composing;
        KeyRoute route;
    };
    for (auto [keysym, flags, composing, route] : std::initializer_list<Case>{
             {escape, 0, false, KeyRoute::dismiss},
             {ret, 0, false, KeyRoute::confirm},
             {kpEnter, 0, false, KeyRoute::confirm},
             {down, 0, false, KeyRoute::moveDown},
             {up, 0, false, KeyRoute::moveUp},
             {n, mod::control, false, KeyRoute::moveDown},
             {p, mod::control, false, KeyRoute::moveUp},
             {N, mod::control | mod::capsLock, false, KeyRoute::moveDown},  // Caps Lock does not count
             {down, mod::function, false, KeyRoute::moveDown},
             {ret, mod::shift, false, KeyRoute::none},      // Shift+Return reaches the field
             {ret, mod::command, false, KeyRoute::none},
             {escape, mod::option, false, KeyRoute::none},
             {N, mod::control | mod::shift, false, KeyRoute::none},
             {n, 0, false, KeyRoute::none},                 // a plain n is typed
             {n, mod::command, false, KeyRoute::none},
             {up, mod::control, false, KeyRoute::none},
             {a, mod::control, false, KeyRoute::none},
             {left, 0, false, KeyRoute::none},
             {ret, 0, true, KeyRoute::none},                // the input method commits its text
             {escape, 0, true, KeyRoute::none},
             {down, 0, true, KeyRoute::none},
         }) {
        SCOPED_TRACE(::testing::Message() << std::hex << keysym << " flags " << flags << " composing " << composing);
        EXPECT_EQ(routeKey({keysym, flags}, composing), route);
    }
}

TEST(PalettePanel, ConsumesRoutedKeysAndReportsItsDismissalOnce) {
    Panel panel;
    std::vector<int> moves;
    int confirms = 0, dismissals = 0, hides = 0;
    panel.hideWindow = [&] { ++hides; };
    // Routed keys are taken even before any callback is set.
    EXPECT_TRUE(panel.handleKey({0xff54, 0}, false));
    EXPECT_FALSE(panel.handleKey({'x', 0}, false));
    panel.onMove = [&](int step) { moves.push_back(step); };
    panel.onConfirm = [&] { ++confirms; };
    panel.onDismiss = [&] {
        ++dismissals;
        panel.dismiss();  // the clean-up closing again reports nothing
    };
    panel.setVisible();
    panel.handleKey({0xff54, 0}, false);
    panel.handleKey({'p', platform::modifier::control}, false);
    panel.handleKey({0xff8d, 0}, false);
    EXPECT_EQ(moves, (std::vector<int>{1, -1}));
    EXPECT_EQ(confirms, 1);

    panel.handleKey({0xff1b, 0}, false);
    panel.focusLost();  // losing focus as the window hides
    panel.dismiss();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(panel.visible());
    EXPECT_GE(hides, 1);
    // Nothing is left to call after the dismissal.
    EXPECT_TRUE(panel.handleKey({0xff0d, 0}, false));
    EXPECT_EQ(confirms, 1);
}

TEST(PaletteSelection, MovesOneRowBySignAndWraps) {
    std::vector<std::string> rows{"calc.4", "awake.3600", "snap.left"};
    struct Case {
        std::optional<std::string> from;
        int step;
        std::string to;
    };
    for (const auto& [from, step, to] : std::initializer_list<Case>{
             {std::nullopt, +1, "awake.3600"},  // no selection counts as the first row
             {std::nullopt, -1, "snap.left"},
             {"snap.left", +1, "calc.4"},        // wraps at the end
             {"calc.4", -1, "snap.left"},        // and at the start
             {"calc.4", +5, "awake.3600"},       // only the sign counts
             {"calc.4", 0, "awake.3600"},        // 0 moves down
             {"awake.3600", -7, "calc.4"},
             {"gone", +1, "awake.3600"},         // an entry the list no longer holds
         }) {
        SCOPED_TRACE(::testing::Message() << from.value_or("none") << " " << step);
        Selection s;
        if (from) s.select(*from);
        s.move(step, rows);
        EXPECT_EQ(s.id(), to);
    }
    Selection one;
    std::vector<std::string> single{"only"};
    one.move(+1, single);
    EXPECT_EQ(one.id(), "only");
    one.move(-1, single);
    EXPECT_EQ(one.id(), "only");
    Selection empty;
    empty.move(+1, std::vector<std::string>{});
    EXPECT_EQ(empty.id(), std::nullopt);
    EXPECT_EQ(empty.position(std::vector<std::string>{}), std::nullopt);
}

}  // namespace
}  // namespace palette
