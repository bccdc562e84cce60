/*
 * Stands in for a pointer watch by keeping handlers in a map by token and passing each simulated
 * click to them at once, on the caller's thread.
 */
#pragma once
#include <map>

#include "platform/PointerWatch.h"

namespace platform::sim {

class SimPointerWatch final : public PointerWatch {
public:
    base::Point location() const override { return pointer; }
    Token watchMouseDowns(std::function<void(base::Point)> handler) override {
        // Zero stands for a refused watch; granted tokens start at 1.
        if (refuse) return 0;
        handlers_[++next_] = std::move(handler);
        return next_;
    }
    void unwatch(Token token) override { handlers_.erase(token); }

    // A click in another application at `at`.
    void click(base::Point at) {
        pointer = at;
        // The loop runs over a copy because a handler may watch or unwatch, which changes the map.
        auto copy = handlers_;
        for (auto& [token, h] : copy) h(at);
    }
    std::size_t watcherCount() const { return handlers_.size(); }

    base::Point pointer{0, 0};
    bool refuse = false;

private:
    std::map<Token, std::function<void(base::Point)>> handlers_;
    Token next_ = 0;
};

}  // namespace platform::sim
