#pragma once
// The media worker: every studio job runs in a process of its own (the media executable's
// `--media-export` mode), so the tray program never loads the image and video libraries and
// a file that crashes a decoder fails its row only. The job goes to the worker's standard
// input and its outcome comes back on standard output, both as fields ended by a NUL byte
// (a path may hold any other byte).
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "media/StudioModel.h"

namespace base {
class ChildProcess;
}

namespace media {

std::string encodeJob(const std::filesystem::path& source, const JobOptions& options);
std::optional<std::pair<std::filesystem::path, JobOptions>> decodeJob(std::string_view bytes);
std::string encodeOutcome(const JobOutcome& outcome);
// Nothing when the bytes are no whole outcome (a worker that ended early).
std::optional<JobOutcome> decodeOutcome(std::string_view bytes);

// Starts one worker per job. Thread-safe: jobs run on the studio's queue, `stop` comes from
// the main thread.
class MediaWorkers {
public:
    explicit MediaWorkers(std::string executable) : executable_(std::move(executable)) {}
    ~MediaWorkers();

    // Blocks until the worker answers. A worker that cannot start, crashes or answers nothing
    // fails the job with the mode's "cannot read" error.
    JobOutcome run(const std::filesystem::path& source, const JobOptions& options);
    // Ends the worker under way (through its pidfd, at once) and every later job before it
    // starts; what the ended worker left half-written is removed.
    void stop();

    // A job that ran in a worker that did not finish.
    static EngineError brokenJob(const JobOptions& options);

private:
    std::string executable_;
    std::mutex mutex_;
    std::shared_ptr<base::ChildProcess> current_;
    bool stopped_ = false;
};

// In the worker: names a file the job is about to make, so that the program removes it when
// the worker ends before the job does. `reservation`: the empty file holding the output's
// name (removed only while still empty); otherwise a private temporary file.
void announceFile(const std::filesystem::path& path, bool reservation);

// The worker's side: reads one job from standard input, runs it through `engine` and writes
// the outcome to standard output. The exit code is 0 when an outcome was written.
int serveMediaJob(const std::function<JobOutcome(const std::filesystem::path&, const JobOptions&)>& engine);

}  // namespace media
