/*
 * Takes a queue of files through a job one at a time and words the result. runAll copies the
 * options and paths into run_, launch hands one job to the serial queue, finish books its answer,
 * and step either launches the next file or closes the run. Just the job call runs on the queue;
 * items_ and run_ are touched before it and in the answer posted back. Items are matched by id, so
 * the list may change while a run goes on.
 */
#include "media/StudioModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace media {

namespace fs = std::filesystem;

std::string fileSizeText(std::int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    auto scaled = [](double value, int decimals, const char* unit) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        std::string s = text;
        // Zeros are cut only after a decimal point: 12,000,000 bytes give "12.0" and then "12 MB",
        // while "100" for KB keeps its zeros.
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s + " " + unit;
    };
    double b = double(bytes);
    // Each limit lies where rounding would reach 1000 of the unit: 999,499 bytes are "999 KB", and
    // 999,500 go on to 0.9995 MB, shown as "1 MB".
    if (b < 999'500) return scaled(b / 1e3, 0, "KB");
    if (b < 999'950'000) return scaled(b / 1e6, 1, "MB");
    return scaled(b / 1e9, 2, "GB");
}

std::string runSummary(StudioTab tab, int done, int failed, std::int64_t totalIn, std::int64_t totalOut) {
    auto files = [](int n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    if (done == 0) return failed == 0 ? std::string() : files(failed) + " could not be processed.";
    if (tab == StudioTab::removeBackground || totalIn < 1) {
        auto text = "Finished " + files(done);
        if (failed > 0) text += " (" + std::to_string(failed) + " failed)";
        return text + ". Saved next to originals.";
    }
    int p = percentSaved(totalIn, totalOut);
    // A negative percentage is shown as growth with its sign turned: -12 gives "(+12%)", 30 gives
    // "(saved 30%)".
    auto saving = p >= 0 ? "saved " + std::to_string(p) : "+" + std::to_string(-p);
    return "Finished " + files(done) + ": " + fileSizeText(totalIn) + " -> " + fileSizeText(totalOut) + " (" + saving +
           "%).";
}

StudioModel::StudioModel(base::Scheduler& scheduler, base::SerialQueue& queue, Job job)
    : scheduler_(scheduler), queue_(queue), job_(std::move(job)) {}

// The posted lambdas hold their own share of this flag, so they can still read it once the model
// is gone.
StudioModel::~StudioModel() { *alive_ = false; }

void StudioModel::setTab(StudioTab tab) {
    tab_ = tab;
    changed();
}
void StudioModel::setImageFormat(ImageFormat format) {
    options_.imageFormat = format;
    changed();
}
void StudioModel::setQuality(double quality) {
    options_.quality = quality;
    changed();
}
void StudioModel::setMaxDimension(int pixels) {
    maxDimension_ = pixels;
    changed();
}
void StudioModel::setStripMetadata(bool strip) {
    options_.stripMetadata = strip;
    changed();
}
void StudioModel::setConvertPreset(ConvertPreset preset) {
    options_.preset = preset;
    changed();
}

StudioItem* StudioModel::find(std::uint64_t id) {
    auto it = std::ranges::find(items_, id, &StudioItem::id);
    return it == items_.end() ? nullptr : &*it;
}

void StudioModel::addFiles(const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        std::error_code ec;
        if (path.empty() || !path.is_absolute() || !fs::exists(path, ec)) continue;
        // Also once when the same path comes twice in one call.
        if (std::ranges::any_of(items_, [&](const StudioItem& item) { return item.path == path; })) continue;
        // Ids are not reused: a path removed and added again during a run gets a new id, so the
        // answer for the old item does not land on the new one.
        items_.push_back({.id = nextId_++, .path = path});
    }
    summary_.clear();
    summaryTone_ = SummaryTone::none;
    changed();
}

void StudioModel::remove(std::uint64_t id) {
    std::erase_if(items_, [id](const StudioItem& item) { return item.id == id; });
    changed();
}

void StudioModel::clear() {
    if (processing_) return;
    items_.clear();
    summary_.clear();
    summaryTone_ = SummaryTone::none;
    changed();
}

void StudioModel::runAll() {
    if (processing_ || items_.empty()) return;
    processing_ = true;
    summary_.clear();
    summaryTone_ = SummaryTone::none;
    // The run works on copies, so options set or files added from here on wait for the next run.
    // Items already done or failed are taken again too.
    Run run;
    run.options = options_;
    run.options.tab = tab_;
    run.options.maxDimension = maxDimension_ >= 1 ? std::optional<int>(maxDimension_) : std::nullopt;
    for (const auto& item : items_) run.files.emplace_back(item.id, item.path);
    run_ = std::move(run);
    markProcessing();
    changed();
    // The first job starts on the next turn: the turn that started the run (a drop, a click)
    // then only redraws the window.
    scheduler_.post([this, alive = alive_] {
        if (*alive && run_) launch();
    });
}

void StudioModel::markProcessing() {
    if (auto* item = find(run_->files[run_->next].first)) {
        item->status = StudioItem::Status::processing;
        item->result.reset();
        item->message.clear();
    }
}

void StudioModel::step() {
    auto& run = *run_;
    if (run.next == run.files.size()) {
        processing_ = false;
        summary_ = runSummary(run.options.tab, run.done, run.failed, run.totalIn, run.totalOut);
        summaryTone_ = summary_.empty() ? SummaryTone::none
                       : run.done == 0  ? SummaryTone::warning
                                        : SummaryTone::success;
        // run refers into run_, so the reset has to wait until the summary is built. processing_
        // is already false when the observers are told, so one of them may start a new run.
        run_.reset();
        changed();
        return;
    }
    markProcessing();
    changed();
    launch();
}

void StudioModel::launch() {
    const auto& run = *run_;
    const auto& path = run.files[run.next].second;
    // The job runs off the main thread, so it gets copies and its own pointer to the scheduler;
    // members are reached only in the posted answer, after alive has been checked.
    queue_.async([this, scheduler = &scheduler_, alive = alive_, job = job_, path = path, options = run.options] {
        auto outcome = job(path, options);
        scheduler->post([this, alive, outcome = std::move(outcome)] {
            if (*alive) finish(outcome);
        });
    });
}

void StudioModel::finish(const JobOutcome& outcome) {
    auto& run = *run_;
    auto id = run.files[run.next].first;
    ++run.next;
    // Null when the file was removed during the run; the counts and totals still take its answer.
    auto* item = find(id);
    if (auto* result = std::get_if<JobResult>(&outcome)) {
        ++run.done;
        run.totalIn += result->originalBytes;
        run.totalOut += result->outputBytes;
        if (item) {
            item->status = StudioItem::Status::done;
            item->result = *result;
        }
    } else {
        ++run.failed;
        if (item) {
            item->status = StudioItem::Status::failed;
            item->message = std::get<EngineError>(outcome).message();
        }
    }
    step();
}

}  // namespace media
