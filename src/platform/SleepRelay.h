#pragma once
// The desktop's workspace notifications with the session's sleep and wake added, for the
// parts that wait for them there (dictation, meetings, speech, the update check, the
// clipboard history): where the workspace itself never reports sleep (X11), the session
// (logind) does. Subscriptions pass through to the workspace; the session is followed only
// while someone listens.
#include <map>

#include "platform/SessionEvents.h"
#include "platform/WorkspaceEvents.h"

namespace platform {

class SleepRelay final : public WorkspaceEvents {
public:
    SleepRelay(WorkspaceEvents& workspace, SessionEvents* session) : workspace_(workspace), session_(session) {}
    ~SleepRelay() override {
        if (session_ && sessionToken_) session_->unsubscribe(sessionToken_);
    }
    SleepRelay(const SleepRelay&) = delete;
    SleepRelay& operator=(const SleepRelay&) = delete;

    Token subscribe(std::function<void(const WorkspaceEvent&)> handler) override {
        auto token = workspace_.subscribe(handler);
        handlers_[token] = std::move(handler);
        if (session_ && !sessionToken_)
            sessionToken_ = session_->subscribe({SessionEvent::WillSleep, SessionEvent::DidWake}, [this](SessionEvent e) {
                relay({e == SessionEvent::WillSleep ? WorkspaceEventKind::WillSleep : WorkspaceEventKind::DidWake});
            });
        return token;
    }
    void unsubscribe(Token token) override {
        workspace_.unsubscribe(token);
        handlers_.erase(token);
        if (handlers_.empty() && session_ && sessionToken_) {
            session_->unsubscribe(sessionToken_);
            sessionToken_ = 0;
        }
    }
    bool canObserve(Pid pid) const override { return workspace_.canObserve(pid); }

private:
    void relay(const WorkspaceEvent& e) {
        // A handler may take itself or another away while it is told.
        auto copy = handlers_;
        for (auto& [token, h] : copy)
            if (handlers_.contains(token)) h(e);
    }

    WorkspaceEvents& workspace_;
    SessionEvents* session_;
    SessionEvents::Token sessionToken_ = 0;
    std::map<Token, std::function<void(const WorkspaceEvent&)>> handlers_;
};

}  // namespace platform
