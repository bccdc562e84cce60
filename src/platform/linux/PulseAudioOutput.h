#pragma once
// The default output device of the sound server through libpulse, which PulseAudio and
// PipeWire both serve. The connection runs on libpulse's own thread; changes reach the
// main thread as queued calls.
#include <QObject>
#include <memory>

#include "platform/AudioOutput.h"

struct pa_threaded_mainloop;
struct pa_context;

namespace platform::linux_desktop {

class BusChangeRelay;

class PulseAudioOutput final : public QObject, public AudioOutput {
    Q_OBJECT
public:
    PulseAudioOutput();
    ~PulseAudioOutput() override;
    std::optional<std::string> defaultOutputName() const override;
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override;

private:
    bool connect();
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    bool subscribed_ = false;
    std::unique_ptr<BusChangeRelay> relay_;
};

}  // namespace platform::linux_desktop
