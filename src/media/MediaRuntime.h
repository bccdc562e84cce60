#pragma once
// The media studio as the program runs it: the studio model and its serial queue, the
// "mediaStudio" action and the palette's entries, and the one way in for every caller
// (`open`). The window itself is the program's views' (`setShowWindow`).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "media/MediaWorker.h"
#include "media/StudioModel.h"
#include "platform/FileManager.h"
#include "settings/SettingsRuntime.h"

namespace media {

// The action's "files" argument: absolute paths, each followed by a NUL byte (which no path
// holds), and back.
std::string filesArgument(const std::vector<std::filesystem::path>& files);
std::vector<std::filesystem::path> filesFromArgument(std::string_view text);

// The window's title.
inline constexpr std::string_view kStudioTitle = "Image & Media Studio";

struct MediaNeeds {
    base::Scheduler& scheduler;
    platform::FileManager* fileManager = nullptr;  // none: "Show in Folder" does nothing
    // Tests run the studio's queue inline.
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
    // The media executable whose `--media-export` mode runs each job (MediaWorker.h).
    std::string executable;
    // Tests hand in their own; none: the job runs in a media worker.
    StudioModel::Job job;
};

class MediaRuntime {
public:
    MediaRuntime(MediaNeeds needs, settings::SettingsRuntime& settings);
    ~MediaRuntime();
    MediaRuntime(const MediaRuntime&) = delete;
    MediaRuntime& operator=(const MediaRuntime&) = delete;

    // Selects `tab` when given, queues `files` when there are any, and shows the studio's
    // window (made or brought to the front). Callers that cannot reach the runtime (the
    // clipboard panel, the shelf) run the action instead: see filesArgument.
    void open(std::optional<StudioTab> tab, const std::vector<std::filesystem::path>& files);
    // Shows `file` selected in its folder.
    void showInFolder(const std::filesystem::path& file);

    void setShowWindow(std::function<void()> show) { showWindow_ = std::move(show); }
    // Ends the job under way and every later one (at quit); their rows fail.
    void stopJobs();

    // Expires when the runtime goes: a view that outlives it (a window deleted later) leaves
    // the model alone.
    std::weak_ptr<const bool> lifetime() const { return lifetime_; }

    MediaNeeds needs;
    std::shared_ptr<MediaWorkers> workers;
    base::SerialQueue queue;
    // Where the window's rows decode their previews (StudioPreviews), apart from the jobs.
    base::SerialQueue previewQueue;
    StudioModel model;

private:
    settings::SettingsRuntime& settings_;
    std::function<void()> showWindow_;
    std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);
};

}  // namespace media
