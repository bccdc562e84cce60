#pragma once
// The "--speech-worker" process: it loads the chosen model once, then answers framed
// requests on its standard input and output until its input ends or it idles for 300 s.
//
// Request: u32 LE sample count n, then n f32 LE samples (16 kHz mono).
// Reply:   i32 LE byte length L (-1: recognition failed), then L bytes of UTF-8 text.
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace speech {

inline constexpr std::chrono::seconds kWorkerIdleExit{300};

// The idle exit: armed while the worker waits for a request header, cancelled while it
// works on one, so a long recognition is never cut short.
class IdleTimer {
public:
    virtual ~IdleTimer() = default;
    virtual void arm() = 0;
    virtual void cancel() = 0;
};

using Recognize = std::function<std::optional<std::string>(std::span<const float>)>;

// The request loop over two descriptors; answers the exit status (0 for every way it ends).
int runSpeechWorkerLoop(int in, int out, IdleTimer& idle, const Recognize& recognize);

// The whole worker; status 1 when the model does not load.
int runSpeechWorker();

// Builds a request frame (used by the client and the benchmarks).
std::string requestFrame(std::span<const float> samples);

}  // namespace speech
