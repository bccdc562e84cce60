/*
 * Runs media jobs in a child process and holds the wire format for both ends. In the program,
 * `run` starts the child, sends the encoded job, collects all its output and decodes the outcome
 * at the end of it. In the child, `serveMediaJob` reads the job, calls the engine and writes the
 * outcome, while `announceFile` puts file names ahead of it on the same stream. When no outcome is
 * accepted, those names tell the program what to remove. `run` and `stop` share the current child
 * and the stop flag under one mutex.
 */
#include "media/MediaWorker.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/ChildProcess.h"

namespace media {

namespace fs = std::filesystem;

namespace {

// An empty field still leaves its NUL, so the number of fields stays fixed. The field itself must
// hold no NUL.
void addField(std::string& out, std::string_view field) {
    out.append(field);
    out.push_back('\0');
}

// The views point into `bytes`, which must outlive them. "a", NUL, "b", NUL, "c" gives only "a"
// and "b".
std::vector<std::string_view> splitFields(std::string_view bytes) {
    std::vector<std::string_view> fields;
    while (!bytes.empty()) {
        auto end = bytes.find('\0');
        if (end == std::string_view::npos) break;  // a field cut short is no field
        fields.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    return fields;
}

// The whole text must be the number: "", "12x", " 1" and values too large for T all give nothing.
template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr std::string_view kJobTag = "media-job-1";

// Set in the worker: where announceFile writes.
bool announcing = false;

// Walks the announced pairs of tag and path, and stops at the first other tag, so the paths inside
// an outcome are not taken for leftovers. A pair cut short is ignored.
void removeLeftovers(std::string_view out) {
    auto fields = splitFields(out);
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        bool reservation = fields[i] == "reserved";
        if (!reservation && fields[i] != "temporary") break;
        fs::path path{std::string(fields[i + 1])};
        std::error_code ec;
        if (!path.is_absolute()) continue;
        // symlink_status does not follow links, so only a plain, still empty file is removed under
        // the output's name. One with content is kept, as it may be a finished output.
        if (reservation && !(fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) == 0)) continue;
        fs::remove(path, ec);
    }
}

}  // namespace

// The order of the fields is the format: decodeJob reads them by position and expects exactly
// eight, so both change together. A missing `maxDimension` travels as 0.
std::string encodeJob(const fs::path& source, const JobOptions& options) {
    std::string out;
    addField(out, kJobTag);
    addField(out, source.native());
    addField(out, std::to_string(int(options.tab)));
    addField(out, rawValue(options.imageFormat));
    char quality[32];
    // Seventeen significant digits bring a double back to exactly the same value.
    std::snprintf(quality, sizeof quality, "%.17g", options.quality);
    addField(out, quality);
    addField(out, std::to_string(options.maxDimension.value_or(0)));
    addField(out, options.stripMetadata ? "1" : "0");
    addField(out, rawValue(options.preset));
    return out;
}

std::optional<std::pair<fs::path, JobOptions>> decodeJob(std::string_view bytes) {
    auto f = splitFields(bytes);
    if (f.size() != 8 || f[0] != kJobTag || f[1].empty()) return std::nullopt;
    JobOptions options;
    auto tab = number<int>(f[2]);
    auto format = imageFormatFrom(f[3]);
    auto max = number<int>(f[5]);
    auto preset = convertPresetFrom(f[7]);
    // The tab's range is checked before the cast below, so no value outside the enum gets into the
    // options.
    if (!tab || *tab < 0 || *tab > int(StudioTab::convert) || !format || !max || !preset) return std::nullopt;
    if (f[6] != "0" && f[6] != "1") return std::nullopt;
    char* end = nullptr;
    // strtod needs a terminated string, hence the copy. `end` must have moved and reached the
    // terminator, which refuses both "" and "0.8x".
    std::string qualityText(f[4]);
    options.quality = std::strtod(qualityText.c_str(), &end);
    if (end == qualityText.c_str() || *end) return std::nullopt;
    options.tab = StudioTab(*tab);
    options.imageFormat = *format;
    options.maxDimension = *max > 0 ? std::optional<int>(*max) : std::nullopt;
    options.stripMetadata = f[6] == "1";
    options.preset = *preset;
    return std::pair{fs::path(std::string(f[1])), options};
}

std::string encodeOutcome(const JobOutcome& outcome) {
    std::string out;
    if (auto* r = std::get_if<JobResult>(&outcome)) {
        addField(out, "ok");
        addField(out, r->source.native());
        addField(out, r->output.native());
        addField(out, std::to_string(r->originalBytes));
        addField(out, std::to_string(r->outputBytes));
    } else {
        auto& e = std::get<EngineError>(outcome);
        addField(out, "error");
        addField(out, std::to_string(int(e.kind)));
        addField(out, e.detail);
    }
    return out;
}

std::optional<JobOutcome> decodeOutcome(std::string_view bytes) {
    auto f = splitFields(bytes);
    // The files announced on the way come first.
    std::size_t i = 0;
    while (i + 1 < f.size() && (f[i] == "reserved" || f[i] == "temporary")) i += 2;
    // The count must fit exactly. With two announced pairs, `i` is 4 and a good outcome makes nine
    // fields in all; a cut or extended one is refused.
    if (i + 5 == f.size() && f[i] == "ok") {
        auto in = number<std::int64_t>(f[i + 3]), out = number<std::int64_t>(f[i + 4]);
        if (!in || !out || f[i + 2].empty()) return std::nullopt;
        return JobResult{fs::path(std::string(f[i + 1])), fs::path(std::string(f[i + 2])), *in, *out};
    }
    if (i + 3 == f.size() && f[i] == "error") {
        auto kind = number<int>(f[i + 1]);
        // `exportFailed` is the highest kind accepted, so a kind added after it would be refused
        // until this bound moves.
        if (!kind || *kind < 0 || *kind > int(EngineError::Kind::exportFailed)) return std::nullopt;
        return EngineError{EngineError::Kind(*kind), std::string(f[i + 2])};
    }
    return std::nullopt;
}

EngineError MediaWorkers::brokenJob(const JobOptions& options) {
    return EngineError{options.tab == StudioTab::convert ? EngineError::Kind::unsupportedMediaFormat
                                                         : EngineError::Kind::unreadableImage,
                       {}};
}

MediaWorkers::~MediaWorkers() { stop(); }

JobOutcome MediaWorkers::run(const fs::path& source, const JobOptions& options) {
    std::shared_ptr<base::ChildProcess> child;
    {
        // The stop flag is tested and the child recorded under one lock, so `stop` either prevents
        // the start or finds the child to kill.
        std::lock_guard lock(mutex_);
        if (stopped_) return brokenJob(options);
        base::ChildOptions how;
        how.pipeStderr = false;
        how.nullStderr = true;
        // The converter the worker starts goes with it.
        how.ownProcessGroup = true;
        child = base::ChildProcess::start({executable_, "--media-export"}, how);
        if (!child) return brokenJob(options);
        current_ = child;
    }
    child->writeStdin(encodeJob(source, options));
    // The worker reads to the end of its input, so it begins only once this is closed. The mutex
    // is free from here until the child ends, which lets `stop` in.
    child->closeStdin();
    std::string out;
    // A long conversion is no hang: the worker ends when its job does, or when stopped.
    auto exit = child->collect(&out, nullptr, std::chrono::hours(24 * 7));
    bool stopped;
    {
        std::lock_guard lock(mutex_);
        current_.reset();
        stopped = stopped_;
    }
    auto outcome = decodeOutcome(out);
    // A stopped job fails even if a whole outcome had arrived, and so does one whose process ended
    // badly after answering.
    if (!outcome || stopped || !exit.succeeded()) {
        removeLeftovers(out);
        return brokenJob(options);
    }
    return *outcome;
}

void MediaWorkers::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (current_) current_->signalGroup(SIGKILL);  // the worker and its converter
}

// Does nothing outside a worker. Each name is flushed at once, because a killed process loses what
// is still in its buffer.
void announceFile(const fs::path& path, bool reservation) {
    if (!announcing) return;
    std::string out;
    addField(out, reservation ? "reserved" : "temporary");
    addField(out, path.native());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Exits with 2 when the input is no job and 1 when the outcome could not be written. A job that
// failed still exits with 0, as its error is an outcome too.
int serveMediaJob(const std::function<JobOutcome(const fs::path&, const JobOptions&)>& engine) {
    std::string input;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, stdin)) input.append(buffer, n);
    auto job = decodeJob(input);
    if (!job) {
        std::fputs("larkspin: no media job on standard input\n", stderr);
        return 2;
    }
    announcing = true;
    auto out = encodeOutcome(engine(job->first, job->second));
    bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace media
