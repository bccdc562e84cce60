#pragma once
// A screen picker over a fake screen image: a test scripts what the user does (an area, a
// point, Esc, or a screen that cannot be read) and finishes the choice when it likes, so a
// second start while the first is showing can be tried.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/ScreenPicker.h"
#include "platform/TextRecognizer.h"

namespace platform::sim {

class SimScreenPicker final : public ScreenPicker {
public:
    // The whole desktop's pixels.
    Image screen;
    // What the user will do: an area (a point is a 1×1 area), or nothing for Esc.
    std::optional<base::Rect> choice;
    // Set: the screen cannot be read, with this reason.
    std::optional<std::string> failure;
    int starts = 0;
    std::optional<PickMode> mode;

    bool pick(PickMode m, std::function<void(ScreenPick)> done) override {
        if (done_) return false;
        ++starts;
        mode = m;
        done_ = std::move(done);
        return true;
    }
    bool picking() const override { return static_cast<bool>(done_); }

    // The user ends the choice as scripted.
    void finish() {
        auto done = std::exchange(done_, nullptr);
        if (!done) return;
        ScreenPick pick;
        if (failure) {
            pick.outcome = ScreenPick::Outcome::failed;
            pick.error = *failure;
        } else if (choice) {
            pick.outcome = ScreenPick::Outcome::picked;
            pick.area = *choice;
            if (mode == PickMode::point) pick.area.width = pick.area.height = 1;
            pick.image = crop(pick.area);
        }
        done(std::move(pick));
    }

    Image crop(base::Rect r) const {
        int x0 = std::clamp(static_cast<int>(std::lround(r.x)), 0, screen.width);
        int y0 = std::clamp(static_cast<int>(std::lround(r.y)), 0, screen.height);
        int x1 = std::clamp(static_cast<int>(std::lround(r.maxX())), x0, screen.width);
        int y1 = std::clamp(static_cast<int>(std::lround(r.maxY())), y0, screen.height);
        Image out{x1 - x0, y1 - y0, {}};
        out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) out.pixels.push_back(screen.pixels[static_cast<std::size_t>(y) * screen.width + x]);
        return out;
    }

private:
    std::function<void(ScreenPick)> done_;
};

// A recogniser that answers what the test set, and remembers the sizes it was handed.
class SimTextRecognizer final : public TextRecognizer {
public:
    Recognition answer;
    std::vector<std::pair<int, int>> sizes;
    Recognition recognize(const Image& image) override {
        sizes.emplace_back(image.width, image.height);
        return answer;
    }
};

}  // namespace platform::sim
