/*
 * Connects the studio to the application's actions and palette, and owns the model, queues and
 * workers behind it. A palette entry carries the action's id and a "tab" argument; running the
 * action decodes the tab and files and calls open, which updates the model before showing the
 * window. The registered action captures this object, so the destructor withdraws it before
 * stopping the workers and draining the job queue.
 */
#include "media/MediaRuntime.h"

#include <algorithm>

#include "base/Log.h"
#include "settings/ActionIds.h"

namespace media {

namespace {
// What a link or a palette entry may name as "tab".
std::optional<StudioTab> tabArgument(const settings::ActionArgs& args) {
    auto it = args.find("tab");
    if (it == args.end()) return std::nullopt;
    if (it->second == "optimize") return StudioTab::optimize;
    if (it->second == "removeBG") return StudioTab::removeBackground;
    if (it->second == "convert") return StudioTab::convert;
    // Text that is none of the short names may still be a tab's full title. Anything else gives no
    // tab, and open then keeps the model's current one.
    return studioTabFrom(it->second);
}

StudioModel::Job jobOf(const MediaNeeds& needs, const std::shared_ptr<MediaWorkers>& workers) {
    // A job supplied in the needs takes the place of the worker processes.
    if (needs.job) return needs.job;
    // Captures the shared pointer by value, so the workers live as long as a copy of this job
    // does.
    return [workers](const std::filesystem::path& path, const JobOptions& options) {
        return workers->run(path, options);
    };
}

// The `tab` text has to be one that tabArgument understands. All entries run the same action, and
// `showsShortcut` decides which of them refers to its shortcut.
settings::PaletteItem entry(std::string id, std::string title, std::string subtitle, std::string symbol,
                            std::vector<std::string> keywords, std::string tab, bool showsShortcut) {
    return {.id = std::move(id),
            .title = std::move(title),
            .subtitle = std::move(subtitle),
            .category = "Tools",
            .symbol = std::move(symbol),
            .keywords = std::move(keywords),
            .badge = std::nullopt,
            .action = std::string(settings::action::mediaStudio),
            .args = {{"tab", std::move(tab)}},
            .shortcutOf = showsShortcut ? std::string(settings::action::mediaStudio) : std::string()};
}
}  // namespace

// `n` is moved from at once, so the later initialisers read `needs`. Members are initialised in
// the order of their declaration, so `needs`, `workers` and `queue` must be declared before
// `model`.
MediaRuntime::MediaRuntime(MediaNeeds n, settings::SettingsRuntime& settings)
    : needs(std::move(n)),
      workers(std::make_shared<MediaWorkers>(needs.executable)),
      // Both only wait for or feed the window: the workers their jobs start, the decodes of the
      // previews, run after the event loop's own work.
      queue("larkspin.media", needs.queueMode, base::SerialQueue::Priority::background),
      previewQueue("larkspin.media.previews", needs.queueMode, base::SerialQueue::Priority::background),
      model(needs.scheduler, queue, jobOf(needs, workers)),
      settings_(settings) {
    // Its shortcut field is on the tool options page.
    settings.catalogue.add({.id = std::string(settings::action::mediaStudio),
                            .title = std::string(kStudioTitle),
                            .defaultShortcut = {},
                            .group = {},
                            .takesKey = {},
                            .run =
                                [this](const settings::ActionArgs& args) {
                                    // Without a "files" argument the list is empty, and open then
                                    // adds nothing to the model.
                                    auto files = args.find("files");
                                    open(tabArgument(args),
                                         files == args.end() ? std::vector<std::filesystem::path>{}
                                                             : filesFromArgument(files->second));
                                },
                            .nextTurn = true},
                           this);
    settings.paletteRows.add(
        settings::PaletteRow{
            .place = settings::PalettePlace::media,
            .read =
                [] {
                    return std::vector<settings::PaletteItem>{
                        entry("util.media.optimize", "Optimize & convert images…",
                              "Bulk compress PNG, JPEG, HEIC, resize, and strip EXIF metadata locally", "photo.stack",
                              {"image", "photo", "compress", "resize", "jpeg", "png", "heic", "exif"}, "optimize", true),
                        entry("util.media.removebg", "Remove image backgrounds…",
                              "Bulk subject cutout on this computer with zero cloud uploads",
                              "person.crop.rectangle.badge.plus", {"background", "cutout", "transparent", "subject"},
                              "removeBG", false),
                        entry("util.media.convert", "Convert & compress video or audio…",
                              "MP4 / M4A export plus GIF, WebM, MP3, WAV via local ffmpeg", "film.stack",
                              {"video", "audio", "convert", "mp4", "m4a", "gif", "webm", "mp3", "wav", "ffmpeg"},
                              "convert", false)};
                }},
        this);
}

MediaRuntime::~MediaRuntime() {
    settings_.paletteRows.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
    // A job under way ends with its worker before the model goes; its answer is dropped.
    stopJobs();
    queue.drain();
}

void MediaRuntime::stopJobs() { workers->stop(); }

// Ends each path with a null byte, which a POSIX path cannot contain, so spaces and newlines in
// names need no escaping. "/a" and "/b" become six bytes.
std::string filesArgument(const std::vector<std::filesystem::path>& files) {
    std::string text;
    for (const auto& file : files) {
        text += file.native();
        text.push_back('\0');
    }
    return text;
}

// Reverses filesArgument, but also accepts a last path without its null byte and skips empty
// pieces.
std::vector<std::filesystem::path> filesFromArgument(std::string_view text) {
    std::vector<std::filesystem::path> files;
    while (!text.empty()) {
        auto end = text.find('\0');
        if (end == std::string_view::npos) end = text.size();
        if (end > 0) files.emplace_back(std::string(text.substr(0, end)));
        // With no null byte left, `end` is the text's size and end + 1 would pass its end, which
        // remove_prefix does not allow. For a remaining "/b", min(3, 2) removes exactly 2.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return files;
}

void MediaRuntime::open(std::optional<StudioTab> tab, const std::vector<std::filesystem::path>& files) {
    if (tab) model.setTab(*tab);
    if (!files.empty()) model.addFiles(files);
    // Without a window callback the tab and files set above stay in the model, and only a log line
    // is written.
    if (showWindow_)
        showWindow_();
    else
        base::log("the window \"{}\" is not in this build", kStudioTitle);
}

void MediaRuntime::showInFolder(const std::filesystem::path& file) {
    // The file manager is optional; without one the request does nothing.
    if (needs.fileManager) needs.fileManager->showItems({file});
}

}  // namespace media
