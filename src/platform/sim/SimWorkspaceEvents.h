#pragma once
#include <algorithm>
#include <map>
#include <vector>

#include "platform/WorkspaceEvents.h"

namespace platform::sim {

// Tests announce what happened with `announce`; nothing is announced by itself.
class SimWorkspaceEvents final : public WorkspaceEvents {
public:
    Token subscribe(std::function<void(const WorkspaceEvent&)> handler) override {
        handlers_[++next_] = std::move(handler);
        return next_;
    }
    void unsubscribe(Token token) override { handlers_.erase(token); }
    bool canObserve(Pid pid) const override { return std::ranges::find(refusing, pid) == refusing.end(); }

    void announce(WorkspaceEvent e) {
        auto copy = handlers_;
        for (auto& [token, h] : copy)
            if (handlers_.contains(token)) h(e);
    }
    std::size_t subscriberCount() const { return handlers_.size(); }

    std::vector<Pid> refusing;  // applications whose window events cannot be followed

private:
    std::map<Token, std::function<void(const WorkspaceEvent&)>> handlers_;
    Token next_ = 0;
};

}  // namespace platform::sim
