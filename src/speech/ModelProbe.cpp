/*
 * Tries a model in a throwaway child process, so that a crash while loading shows up here as a
 * missing reply.
 */
#include "speech/ModelProbe.h"

#include <cstdint>

#include "base/ChildProcess.h"
#include "base/FdIO.h"
#include "speech/SpeechWorker.h"

namespace speech {

bool workerCanLoad(const std::string& executable, const LocalModel& model) {
    base::ChildOptions options;
    options.environment[kModelEnvironment] = model.base64();
    options.pipeStderr = false;
    options.nullStderr = true;
    auto child = base::ChildProcess::start({executable, "--speech-worker"}, options);
    if (!child) return false;
    bool ok = base::writeAll(child->stdinFd(), requestFrame({}));
    // Starts as non-zero, so bytes that never arrived cannot pass for the zero length of an empty
    // reply.
    std::uint8_t reply[4] = {1, 1, 1, 1};
    ok = ok && base::readExactlyInto(child->stdoutFd(), reply, 4);
    // Closed before the wait, so the worker sees the end of its input.
    child->closeStdin();
    child->wait(std::chrono::seconds(5));
    return ok && reply[0] == 0 && reply[1] == 0 && reply[2] == 0 && reply[3] == 0;
}

}  // namespace speech
