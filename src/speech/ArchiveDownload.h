#pragma once
// One HTTPS download of a model archive into a file, on a thread of its own. At most one
// terminal event (finished or failed) is reported, and no progress after it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace speech {

struct DownloadSettings {
    std::string url;
    std::string destination;  // the file the body is written to
    std::string caFile;       // extra trusted certificates (empty: the system's)
    long requestTimeoutSeconds = 30;    // connecting, and the longest wait for more data
    long resourceTimeoutSeconds = 3600;  // the whole transfer
};

struct DownloadFinish {
    long status = 0;
    std::string contentType;
};

struct DownloadError {
    long code = 0;  // kCancelledCode for a cancel, an HTTP status for a refused reply
    std::string description;
};
inline constexpr long kCancelledCode = -999;

class ArchiveDownload {
public:
    struct Callbacks {
        std::function<void(std::int64_t written, std::int64_t expected)> progress;
        std::function<void(const DownloadFinish&)> finished;
        std::function<void(const DownloadError&)> failed;
    };
    ArchiveDownload(DownloadSettings settings, Callbacks callbacks);
    ~ArchiveDownload();  // cancels and waits for the thread
    void cancel();

private:
    void run();
    DownloadSettings settings_;
    Callbacks callbacks_;
    std::atomic<bool> cancelled_{false};
    std::thread thread_;
};

}  // namespace speech
