/*
 * Drives one sheet's exchange with a tool server: connect and list tools, fill in arguments,
 * review them, then make the call. Slow work goes to the network or secrets queue with copies of
 * what it needs, and its result is posted back to a scheduler, where the sheet's state changes.
 * pending_ lets one network job run at a time. Each posted result first checks a weak pointer to
 * alive_, because the sheet may be destroyed while a job runs.
 */
#include "voice/TranscriptActions.h"

#include <nlohmann/json.hpp>

#include "base/JsonReading.h"

namespace voice {

namespace {
std::string transcriptText(const Entry& entry) { return speech::Cue::render(entry.cues, "txt"); }

// Stores the address and the token of a connection that worked: done even when the sheet
// closed meanwhile (what it needs outlives it).
void persistServer(base::Defaults& defaults, base::SerialQueue& queue, platform::SecretStore* secrets,
                   const std::string& url, const std::string& token) {
    // The address is set at once, on the thread that took the connection result; the token goes
    // through the secrets queue because the store may be slow to answer.
    defaults.setString(kToolServerUrlKey, url);
    if (!secrets) return;
    queue.async([secrets, token] {
        // An empty token removes the stored one, so a token saved for an earlier server is not
        // left beside the new address.
        if (token.empty())
            secrets->remove(kToolServerTokenAccount);
        else
            secrets->save(kToolServerTokenAccount, token);
    });
}
}  // namespace

// The address is there as soon as the constructor returns, but the key field stays empty until the
// secret store answers.
TranscriptActions::TranscriptActions(Needs needs, Entry entry) : needs_(std::move(needs)), entry_(std::move(entry)) {
    endpoint = needs_.defaults.string(kToolServerUrlKey).value_or("");
    if (needs_.secrets) {
        // The sheet may be gone before the store answers: the queue's job touches nothing of it.
        auto& scheduler = needs_.secretsScheduler ? *needs_.secretsScheduler : needs_.scheduler;
        needs_.secretsQueue.async([this, &scheduler, secrets = needs_.secrets,
                                   alive = std::weak_ptr<int>(alive_)] {
            std::string stored = secrets->load(kToolServerTokenAccount);
            scheduler.post([this, alive, stored] {
                // A key typed while the store was still loading wins over the stored one.
                if (!alive.lock() || stored.empty() || !key.empty()) return;
                key = stored;
                notify();
            });
        });
    }
}

TranscriptActions::~TranscriptActions() = default;

void TranscriptActions::notify() {
    if (needs_.changed) needs_.changed();
}

// The pointer leads into actions_, so a new tool list or disconnect() invalidates it. After
// disconnect() selected_ still holds its name, but this returns null because the list is empty.
const ActionTool* TranscriptActions::tool() const {
    for (const auto& t : actions_)
        if (t.id == selected_) return &t;
    return nullptr;
}

bool TranscriptActions::draftOffered() const { return needs_.provider && needs_.provider().sendText; }

bool TranscriptActions::reviewEnabled() const { return !ToolServer::arguments(arguments).failure; }

// Does nothing while connected: disconnect() has to come first. The Provider is built just to
// borrow its address rule and sends nothing.
void TranscriptActions::listTools() {
    if (pending_ || connected()) return;
    Provider rule;
    rule.base = endpoint;
    if (!rule.safeURL()) {
        message_ = "Use HTTPS or localhost.";
        return notify();
    }
    pending_ = true;
    notify();
    ToolServer server;
    server.url = endpoint;
    server.credential = key;
    server.caFile = needs_.caFile;
    // The job may outlive the sheet, so the defaults, queue, store and scheduler are captured on
    // their own instead of being reached through needs_.
    needs_.network.async([this, server, alive = std::weak_ptr<int>(alive_), &defaults = needs_.defaults,
                          &secretsQueue = needs_.secretsQueue, secrets = needs_.secrets,
                          &scheduler = needs_.scheduler]() mutable {
        auto connected = server.connect();
        scheduler.post([this, server, connected, alive, &defaults, &secretsQueue, secrets] {
            // Saves the address and token that were really used, from the job's copy, since the
            // fields may have been edited while it ran.
            if (!connected.failure) persistServer(defaults, secretsQueue, secrets, server.url, server.credential);
            if (!alive.lock()) return;
            pending_ = false;
            if (connected.failure) {
                message_ = "Check the server, credentials and protocol version.";
                return notify();
            }
            actions_ = connected.tools;
            // The copy that connected is kept, with whatever session and request id connect() left
            // in it.
            server_ = server;
            std::string first = actions_.empty() ? std::string() : actions_.front().id;
            // Typed arguments survive a reconnect when the first tool is still the selected one;
            // for another tool they start again from an empty object.
            if (first != selected_) {
                selected_ = first;
                arguments = "{}";
            }
            message_ = actions_.empty() ? "No tools available." : "";
            notify();
        });
    });
}

void TranscriptActions::clearSaved() {
    endpoint.clear();
    key.clear();
    needs_.defaults.remove(kToolServerUrlKey);
    if (needs_.secrets)
        needs_.secretsQueue.async([secrets = needs_.secrets] { secrets->remove(kToolServerTokenAccount); });
    notify();
}

// Purely local: no request goes to the server. The selection and the arguments stay for the next
// connection.
void TranscriptActions::disconnect() {
    server_.reset();
    actions_.clear();
    message_.clear();
    notify();
}

void TranscriptActions::select(const std::string& name) {
    if (name == selected_) return;
    selected_ = name;
    arguments = "{}";
    message_.clear();
    notify();
}

void TranscriptActions::useTranscriptAsText() {
    arguments = ToolServer::display(nlohmann::json{{"text", transcriptText(entry_)}});
    notify();
}

// Settings, schema and transcript text are all gathered here, before queueing, so the job reads
// nothing from the sheet.
void TranscriptActions::draft() {
    const ActionTool* current = tool();
    if (pending_ || !current || !needs_.provider) return;
    pending_ = true;
    notify();
    std::string instructions = "Produce only valid JSON arguments for " + current->id +
                               " using this schema. Do not include markdown fences or execute anything.\n" +
                               current->schema;
    ProviderTransport transport;
    transport.caFile = needs_.caFile;
    needs_.network.async([this, provider = needs_.provider(), instructions, transport, text = transcriptText(entry_),
                          alive = std::weak_ptr<int>(alive_), &scheduler = needs_.scheduler] {
        auto revised = provider.revise(text, instructions, false, transport);
        std::optional<std::string> drafted;
        // The model's answer has to pass the same check as typed arguments, then is printed
        // indented. An answer that fails leaves the current arguments as they were.
        if (revised.ok())
            if (auto parsed = ToolServer::arguments(revised.text); !parsed.failure)
                if (auto object = base::parseJson(parsed.text)) drafted = ToolServer::display(*object);
        scheduler.post([this, drafted, alive] {
            if (!alive.lock()) return;
            pending_ = false;
            if (drafted) {
                arguments = *drafted;
                message_ = "Review the draft before running.";
            } else {
                message_ = "Could not prepare a valid draft.";
            }
            notify();
        });
    });
}

void TranscriptActions::review() {
    if (!reviewEnabled() || !tool()) return;
    confirm_ = true;
    notify();
}

void TranscriptActions::cancelReview() {
    confirm_ = false;
    notify();
}

void TranscriptActions::sendAndRunOnce() {
    confirm_ = false;
    if (!server_ || pending_) return notify();
    pending_ = true;
    notify();
    // Tool name and arguments are copied now, so edits made while the call runs do not change what
    // is sent.
    needs_.network.async([this, server = *server_, name = selected_, text = arguments,
                          alive = std::weak_ptr<int>(alive_), &scheduler = needs_.scheduler]() mutable {
        auto called = server.call(name, text);
        scheduler.post([this, server, called, alive] {
            if (!alive.lock()) return;
            pending_ = false;
            // Stored back either way: request ids keep rising.
            if (server_) server_ = server;
            // A failure does not prove that the tool did nothing: a time-out can come after the
            // server has acted, hence the wording.
            message_ = called.failure ? "No confirmed result. Check the tool before retrying." : called.text;
            notify();
        });
    });
}

}  // namespace voice
