/*
 * Turns inotify events on single paths into Written or Gone calls, and takes signatures of a
 * path's times and sizes. The watches share one inotify descriptor, which a socket notifier reads
 * from the event loop. A map from token to kernel descriptor and handler links the two sides:
 * watch() fills it, pump() looks events up in it and unwatch() empties it.
 */
#include "platform/linux/InotifyFileEvents.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <filesystem>
#include <system_error>

namespace platform::linux_desktop {

namespace fs = std::filesystem;

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the reference date of stored times.
constexpr double kReferenceDateOffset = 978307200;

// The file clock has its own epoch, so the time goes through the system clock before the offset is
// taken off: 978307260 Unix seconds become 60.
double referenceSeconds(fs::file_time_type t) {
    auto system = fs::file_time_type::clock::to_sys(t);
    return std::chrono::duration<double>(system.time_since_epoch()).count() - kReferenceDateOffset;
}

}  // namespace

InotifyFileEvents::InotifyFileEvents() = default;

InotifyFileEvents::~InotifyFileEvents() {
    // The notifier goes before the descriptor is closed, so Qt never polls a closed or reused
    // number.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

FileEvents::Kind InotifyFileEvents::kind(const std::string& path) const {
    std::error_code ec;
    auto status = fs::status(path, ec);
    // Symbolic links are followed, so a dangling one is Missing, as is a path whose status cannot
    // be read.
    if (ec || !fs::exists(status)) return Kind::Missing;
    return fs::is_directory(status) ? Kind::Folder : Kind::File;
}

FileEvents::Token InotifyFileEvents::watch(const std::string& path, std::function<void(FileChange)> handler) {
    if (fd_ < 0) {
        // Made on first use, on the main thread whose event loop serves it.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return 0;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &InotifyFileEvents::pump);
    }
    int wd = inotify_add_watch(fd_, path.c_str(),
                               IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO);
    // Token 0 means no watch; real tokens count up from 1.
    if (wd < 0) return 0;
    watches_[next_] = {wd, std::move(handler)};
    return next_++;
}

void InotifyFileEvents::unwatch(Token token) {
    auto it = watches_.find(token);
    if (it == watches_.end()) return;
    int wd = it->second.descriptor;
    watches_.erase(it);
    // The kernel hands out one descriptor per path: keep it while another watch uses it.
    for (auto& [t, w] : watches_)
        if (w.descriptor == wd) return;
    inotify_rm_watch(fd_, wd);
}

void InotifyFileEvents::pump() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        auto n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        for (char* p = buffer; p < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // Records vary in length with the name that follows them. Stepping on before the mask
            // is tested keeps the `continue` below from looping on the same record.
            p += sizeof(inotify_event) + e->len;
            bool gone = e->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED);
            // Inside a watched folder only writes matter; the folder itself going is its end.
            bool written = e->mask & (IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB);
            if (!gone && !written) continue;
            // Handlers are copied out first, because one of them may call watch() or unwatch() and
            // change the map being walked.
            std::vector<std::function<void(FileChange)>> handlers;
            for (auto& [t, w] : watches_)
                if (w.descriptor == e->wd) handlers.push_back(w.handler);
            for (auto& h : handlers) h(gone ? FileChange::Gone : FileChange::Written);
        }
    }
}

std::optional<FileSignature> InotifyFileEvents::signature(const std::string& path, int maxEntries) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)) || ec) return std::nullopt;
    FileSignature s;
    auto own = fs::last_write_time(path, ec);
    if (!ec) s.latestModification = std::max(referenceSeconds(own), 0.0);
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    // A plain file cannot be iterated, so it returns here with its own time alone.
    if (ec) return s;
    int count = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Folders count as entries too. With maxEntries 2 the third entry ends the walk, and
        // neither its size nor its time is taken in.
        if (++count > maxEntries) break;
        std::error_code entryError;
        bool regular = it->is_regular_file(entryError);
        if (entryError) continue;
        if (regular) {
            auto size = it->file_size(entryError);
            if (!entryError) s.totalSize += static_cast<std::int64_t>(size);
        }
        auto t = it->last_write_time(entryError);
        if (!entryError) s.latestModification = std::max(s.latestModification, referenceSeconds(t));
    }
    return s;
}

}  // namespace platform::linux_desktop
