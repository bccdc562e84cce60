#pragma once
// The state behind the studio window: the mode, the queue of files, each mode's options, and
// the run that takes the queue file by file through the engine. It lives on the main thread;
// each job runs on the studio's serial queue and its answer comes back through the scheduler.
// Nothing of it is saved: every launch starts with the defaults.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Observers.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "media/MediaEngine.h"

namespace media {

struct StudioItem {
    enum class Status { pending, processing, done, failed };
    std::uint64_t id = 0;  // new for every added file
    std::filesystem::path path;
    Status status = Status::pending;
    std::optional<JobResult> result;  // done
    std::string message;              // failed
};

// The options of one job, taken when a run starts.
struct JobOptions {
    StudioTab tab = StudioTab::optimize;
    ImageFormat imageFormat = ImageFormat::jpeg;
    double quality = 0.82;
    std::optional<int> maxDimension;
    bool stripMetadata = true;
    ConvertPreset preset = ConvertPreset::mp41080p;
};

// How the summary line is drawn: a run that saved nothing is a warning, not a success.
enum class SummaryTone { none, success, warning };

// The byte count of a file in decimal units: "Zero KB", "512 bytes", "12 KB", "8.4 MB".
std::string fileSizeText(std::int64_t bytes);
// The one-line outcome of a run (empty when it took no file).
std::string runSummary(StudioTab tab, int done, int failed, std::int64_t totalIn, std::int64_t totalOut);

class StudioModel {
public:
    // Runs one job; blocks. Tests hand in their own.
    using Job = std::function<JobOutcome(const std::filesystem::path&, const JobOptions&)>;
    // The program's job runs in the media worker (MediaWorker.h).
    StudioModel(base::Scheduler& scheduler, base::SerialQueue& queue, Job job);
    ~StudioModel();
    StudioModel(const StudioModel&) = delete;
    StudioModel& operator=(const StudioModel&) = delete;

    // Options; each change is told to the observers.
    StudioTab tab() const { return tab_; }
    void setTab(StudioTab tab);
    ImageFormat imageFormat() const { return options_.imageFormat; }
    void setImageFormat(ImageFormat format);
    double quality() const { return options_.quality; }
    void setQuality(double quality);
    int maxDimension() const { return maxDimension_; }  // 0: full size
    void setMaxDimension(int pixels);
    bool stripMetadata() const { return options_.stripMetadata; }
    void setStripMetadata(bool strip);
    ConvertPreset convertPreset() const { return options_.preset; }
    void setConvertPreset(ConvertPreset preset);

    const std::vector<StudioItem>& items() const { return items_; }
    bool processing() const { return processing_; }
    const std::string& summary() const { return summary_; }
    SummaryTone summaryTone() const { return summaryTone_; }

    // Queues each path that exists (a file or a folder) and is not queued yet, in order; others
    // are skipped without a message. Empties the summary in every case.
    void addFiles(const std::vector<std::filesystem::path>& paths);
    // Also during a run: the file's job still runs when its turn comes, and counts.
    void remove(std::uint64_t id);
    // Ignored during a run.
    void clear();
    // Takes every queued file through the selected mode, one after another; ignored during a
    // run or with an empty queue. Runs cannot be cancelled.
    void runAll();

    // Told after every change.
    base::ObserverId observe(std::function<void()> fn) { return observers_.add(std::move(fn)); }
    void unobserve(base::ObserverId id) { observers_.remove(id); }

private:
    struct Run {
        JobOptions options;
        std::vector<std::pair<std::uint64_t, std::filesystem::path>> files;
        std::size_t next = 0;
        int done = 0, failed = 0;
        std::int64_t totalIn = 0, totalOut = 0;
    };
    void step();
    // The file whose turn it is: shown as under way, then handed to the queue.
    void markProcessing();
    void launch();
    void finish(const JobOutcome& outcome);
    StudioItem* find(std::uint64_t id);
    void changed() { observers_.notify(); }

    base::Scheduler& scheduler_;
    base::SerialQueue& queue_;
    Job job_;
    StudioTab tab_ = StudioTab::optimize;
    JobOptions options_;
    int maxDimension_ = 0;
    std::vector<StudioItem> items_;
    std::uint64_t nextId_ = 1;
    bool processing_ = false;
    std::string summary_;
    SummaryTone summaryTone_ = SummaryTone::none;
    std::optional<Run> run_;
    // Answers that arrive after the model is gone are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Observers<> observers_;
};

}  // namespace media
