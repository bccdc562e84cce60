/*
 * Asks the sound server for its default output and passes on word of changes. The first call that
 * needs the server connects, and the result of that one attempt is kept. A lookup holds the loop's
 * lock while it sends a request; a callback on the loop's thread fills a Query and signals the
 * waiting caller.
 */
#include "platform/linux/PulseAudioOutput.h"

#include "platform/linux/PulseFunctions.h"

#include <QMetaObject>
#include <chrono>
#include <string>

#include "platform/linux/PulseLoop.h"
#include "platform/linux/SystemBusWatch.h"

namespace platform::linux_desktop {

namespace {

// The sound server answers within this long or counts as absent.
constexpr auto kTimeout = std::chrono::milliseconds(1000);

// One request's answer, living on the caller's stack: the callback copies the text out, as the
// server's info is valid only during the call.
struct Query {
    pa_threaded_mainloop* loop;
    bool done = false;
    std::string text;
};

}  // namespace

PulseAudioOutput::PulseAudioOutput() : relay_(std::make_unique<BusChangeRelay>()) {}

PulseAudioOutput::~PulseAudioOutput() {
    // The loop's thread stops first, so no callback runs while the context and then relay_ go
    // away.
    if (loop_) pulse().pa_threaded_mainloop_stop(loop_);
    closePulse(loop_, context_);
}

bool PulseAudioOutput::connect() {
    if (ready_) return true;
    if (loop_) return false;  // tried once and failed: no sound server
    ready_ = connectPulse(loop_, context_, "Brisklet", {}, kTimeout);
    return ready_;
}

std::optional<std::string> PulseAudioOutput::defaultOutputName() const {
    // The first lookup may have to connect, which changes members.
    auto* self = const_cast<PulseAudioOutput*>(this);
    if (!self->connect()) return std::nullopt;
    PulseLock lock(loop_);
    Query server{loop_};
    auto* op = pulse().pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info && info->default_sink_name) q->text = info->default_sink_name;
            q->done = true;
            pulse().pa_threaded_mainloop_signal(q->loop, 0);
        },
        &server);
    if (!op) return std::nullopt;
    bool answered = waitLocked(loop_, kTimeout, [&] { return server.done; });
    // Without the cancel, a late reply would write into a Query whose stack frame is gone.
    if (!answered) pulse().pa_operation_cancel(op);
    pulse().pa_operation_unref(op);
    if (!answered || server.text.empty()) return std::nullopt;

    Query sink{loop_};
    op = pulse().pa_context_get_sink_info_by_name(
        context_, server.text.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info && info->description && q->text.empty()) q->text = info->description;
            if (eol || info) q->done = true;
            pulse().pa_threaded_mainloop_signal(q->loop, 0);
        },
        &sink);
    if (!op) return std::nullopt;
    answered = waitLocked(loop_, kTimeout, [&] { return sink.done; });
    if (!answered) pulse().pa_operation_cancel(op);
    pulse().pa_operation_unref(op);
    if (!answered) return std::nullopt;
    // The description is the readable name; a sink without one, or gone since the first request,
    // is reported by its internal name.
    return sink.text.empty() ? server.text : sink.text;
}

ChangeWatch::Token PulseAudioOutput::watch(std::function<void()> changed) {
    if (!connect()) return 0;
    if (!subscribed_) {
        PulseLock lock(loop_);
        pulse().pa_context_set_subscribe_callback(
            context_,
            [](pa_context*, pa_subscription_event_type_t, uint32_t, void* relay) {
                QMetaObject::invokeMethod(static_cast<BusChangeRelay*>(relay), "changed", Qt::QueuedConnection);
            },
            relay_.get());
        // Server events cover a switch to another default sink, sink events a sink that comes,
        // goes or changes.
        auto* op = pulse().pa_context_subscribe(
            context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
            nullptr, nullptr);
        if (op) pulse().pa_operation_unref(op);
        // A request that could not be sent leaves this false, so the next watch() tries again; the
        // caller gets token 0.
        subscribed_ = op != nullptr;
    }
    return subscribed_ ? relay_->add(std::move(changed)) : 0;
}

void PulseAudioOutput::unwatch(Token token) { relay_->remove(token); }

}  // namespace platform::linux_desktop
