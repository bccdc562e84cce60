#pragma once
// The transcript actions sheet's logic: one history entry sent to one tool on a tool server
// the user trusts, run once per confirmation after the user has reviewed the exact
// arguments. The server address goes to the defaults and the token to the secret store, and
// only after a successful connection. The network waits on a queue; every state change
// happens on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/SecretStore.h"
#include "voice/History.h"
#include "voice/Provider.h"
#include "voice/ToolServer.h"

namespace voice {

inline constexpr const char* kToolServerUrlKey = "mcpServerURL";
inline constexpr const char* kToolServerTokenAccount = "mcpServerToken";

class TranscriptActions {
public:
    struct Needs {
        base::Scheduler& scheduler;
        base::SerialQueue& network;
        base::SerialQueue& secretsQueue;
        base::Defaults& defaults;
        platform::SecretStore* secrets = nullptr;
        std::function<Provider()> provider;  // the library's current provider
        std::function<void()> changed;       // the state changed: views refresh
        std::string caFile;                  // tests: an extra certificate authority
        // Where the secrets queue's results go; none: `scheduler`.
        base::Scheduler* secretsScheduler = nullptr;
    };
    TranscriptActions(Needs needs, Entry entry);
    ~TranscriptActions();
    TranscriptActions(const TranscriptActions&) = delete;
    TranscriptActions& operator=(const TranscriptActions&) = delete;

    // Editable while disconnected.
    std::string endpoint;
    std::string key;
    // The arguments as JSON text, as typed.
    std::string arguments = "{}";

    bool connected() const { return server_.has_value(); }
    bool pending() const { return pending_; }
    bool confirming() const { return confirm_; }
    const std::string& message() const { return message_; }
    const std::vector<ActionTool>& actions() const { return actions_; }
    const std::string& selected() const { return selected_; }
    // The selected tool when it is listed.
    const ActionTool* tool() const;
    const std::optional<ToolServer>& server() const { return server_; }

    bool clearSavedOffered() const { return !connected() && (!endpoint.empty() || !key.empty()); }
    bool draftOffered() const;
    bool reviewEnabled() const;
    std::string reviewHeadline() const { return "Run " + selected_ + " on " + endpoint + "?"; }

    void listTools();
    void clearSaved();
    void disconnect();
    void select(const std::string& name);
    void useTranscriptAsText();
    void draft();
    void review();
    void cancelReview();
    void sendAndRunOnce();

private:
    void notify();

    Needs needs_;
    Entry entry_;
    std::optional<ToolServer> server_;
    std::vector<ActionTool> actions_;
    std::string selected_;
    std::string message_;
    bool pending_ = false;
    bool confirm_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace voice
