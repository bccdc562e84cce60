#pragma once
// Global pointer monitors on the simulated desktop: tests send the events by hand.
#include <map>

#include "platform/PointerMonitor.h"

namespace platform::sim {

class SimPointerMonitor final : public PointerMonitor {
public:
    bool available() const override { return !refuse; }
    Token watch(std::uint32_t mask, std::function<void(const PointerEvent&)> handler) override {
        if (refuse) return 0;
        watchers_[++next_] = {mask, std::move(handler)};
        return next_;
    }
    void unwatch(Token token) override { watchers_.erase(token); }

    // One event from another application, to every monitor whose mask has its kind.
    void send(const PointerEvent& event) {
        auto copy = watchers_;
        for (auto& [token, w] : copy)
            if (w.mask & pointerEventBit(event.kind)) w.handler(event);
    }
    std::size_t watcherCount() const { return watchers_.size(); }
    // The union of the masks being watched.
    std::uint32_t watchedMask() const {
        std::uint32_t m = 0;
        for (auto& [token, w] : watchers_) m |= w.mask;
        return m;
    }

    bool refuse = false;

private:
    struct Watcher {
        std::uint32_t mask;
        std::function<void(const PointerEvent&)> handler;
    };
    std::map<Token, Watcher> watchers_;
    Token next_ = 0;
};

}  // namespace platform::sim
