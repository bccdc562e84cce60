/*
 * Downloads, unpacks, activates and deletes speech models, and keeps the state that observers are
 * told about. An install runs from startDownload through finishDownload and extractArchive to
 * activate; work done elsewhere comes back through needs_.scheduler before it touches the state.
 * Each attempt carries a generation number, and fail and cancel raise the counter, so that late
 * results of an old attempt are recognised and dropped. The temporary folder belongs to the
 * download until extractArchive takes it over, and exactly one of the two removes it.
 */
#include "speech/ModelDownloader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <utility>

#include "base/Paths.h"

namespace speech {

namespace fs = std::filesystem;

std::optional<std::int64_t> availableDiskSpace(const std::string& folder) {
    fs::path p(folder);
    std::error_code ec;
    // The folder may not exist before the first install, so the nearest existing ancestor is asked
    // instead: with /data present but not /data/a/b, the space of /data is reported. The root is
    // its own parent and a relative name has an empty one; both end the climb.
    while (!fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        if (parent == p || parent.empty()) break;
        p = parent;
    }
    auto info = fs::space(p, ec);
    // startDownload takes no value as unknown and goes on without the space check.
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(info.available);
}

std::optional<std::string> firstPreferredLanguage() {
    // A locale's language, without codeset and modifier; none for the C and POSIX locales
    // ("C.UTF-8" of minimal systems too), which name no language.
    auto language = [](std::string locale) -> std::optional<std::string> {
        // "de_DE.UTF-8" becomes "de_DE"; with neither mark present, find_first_of gives npos and
        // the whole text is kept.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
        return locale;
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string rest(list);
        // Walks the colon-separated list in order of preference. For "C:de_DE.UTF-8" the first
        // piece is rejected, start moves to 2, and the second gives "de_DE". Empty pieces are
        // passed over in the same way.
        for (std::size_t start = 0; start <= rest.size();) {
            auto end = std::min(rest.find(':', start), rest.size());
            if (auto l = language(rest.substr(start, end - start))) return l;
            start = end + 1;
        }
    }
    // A variable that is set but empty, or names the C locale, falls through to the next one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name))
            if (auto l = language(v)) return l;
    return std::nullopt;
}

ModelDownloader::ModelDownloader(Needs needs, ModelSpec initial)
    : needs_(std::move(needs)), activeSpec_(std::move(initial)) {
    // A saved choice wins over the environment, and English is the last resort. A language found
    // this way is not written to the defaults; setPreferredLanguage does that.
    if (auto l = speechLanguage(needs_.defaults.get(kPreferredLanguage)))
        preferredLanguage_ = *l;
    else if (auto first = firstPreferredLanguage())
        preferredLanguage_ = speechLanguageFromLocale(*first);
    else
        preferredLanguage_ = SpeechLanguage::english;
}

// The observers go first, so the state change made by cancel reaches nobody. Both queues are
// drained while the members their jobs refer to still exist.
ModelDownloader::~ModelDownloader() {
    *alive_ = false;
    observer_ = nullptr;  // whoever watches is going too; the cancel below is not news to them
    watchers_.clear();
    cancel();
    installQueue_.drain();
    endedDownloads_.drain();
}

std::string ModelDownloader::modelsFolder() const {
    return needs_.modelsFolder.empty() ? speech::modelsFolder() : needs_.modelsFolder;
}

LocalModel ModelDownloader::currentModel() const { return LocalModel::saved(&needs_.defaults); }

void ModelDownloader::setState(DownloaderState state) {
    state_ = std::move(state);
    notify();
}

// Tokens come from a rising counter and are not reused after unwatch, so an old token cannot
// remove a newer observer.
std::size_t ModelDownloader::watch(std::function<void()> observer) {
    watchers_.emplace_back(++nextWatcher_, std::move(observer));
    return nextWatcher_;
}

void ModelDownloader::unwatch(std::size_t token) {
    std::erase_if(watchers_, [token](const auto& w) { return w.first == token; });
}

void ModelDownloader::notify() {
    if (observer_) observer_();
    // A copy: an observer may let itself go while it is told.
    auto watchers = watchers_;
    // Each observer is looked up again in the live list: if the first one removes the second, the
    // second is not called. Observers added during the round are first told in the next one.
    for (auto& [token, observer] : watchers)
        if (std::ranges::any_of(watchers_, [t = token](const auto& w) { return w.first == t; })) observer();
}

// Multilingual shows the difference between the models: SenseVoice gets "auto", the other hinted
// models get an empty hint. SenseVoice also gets "auto" for a language outside the five it is
// given by name.
std::string ModelDownloader::hintFor(const ModelSpec& spec, SpeechLanguage language) const {
    if (!spec.supportsLanguageHint) return "";
    if (spec.id == ModelSpec::senseVoiceSmall().id) {
        using L = SpeechLanguage;
        if (language == L::english || language == L::mandarin || language == L::cantonese || language == L::japanese ||
            language == L::korean)
            return std::string(rawValue(language));
        return "auto";
    }
    if (language == SpeechLanguage::multilingual) return "";
    return std::string(rawValue(language));
}

void ModelDownloader::setPreferredLanguage(SpeechLanguage language) {
    preferredLanguage_ = language;
    needs_.defaults.set(kPreferredLanguage, std::string(rawValue(language)));
    LocalModel model = currentModel();
    // The preference is already stored at this point; activate applies it when a model that takes
    // a hint is chosen later.
    if (!model.ready() || !model.supportsLanguageHint()) return;
    std::string hint;
    if (model.senseVoice())
        hint = hintFor(ModelSpec::senseVoiceSmall(), language);
    else
        hint = hintFor(ModelSpec::whisperTurbo(), language);
    // The model is set again just when its hint changes, with folder and translate setting carried
    // over.
    if (hint != model.language) needs_.setModel(LocalModel{model.folder, hint, model.translate});
    notify();
}

bool ModelDownloader::isInstalled(const ModelSpec& spec) const {
    if (LocalModel{(fs::path(modelsFolder()) / spec.folderName).string(), "", false}.ready()) return true;
    // This one model may also lie at the default path, which a LocalModel with an empty folder
    // stands for.
    return spec.id == ModelSpec::parakeetV2().id && LocalModel{}.ready();
}

bool ModelDownloader::isActive(const ModelSpec& spec) const {
    LocalModel model = currentModel();
    if (!model.ready()) return false;
    std::string folder = model.resolvedFolder();
    std::string last = fs::path(folder).filename().string();
    // A path with a trailing slash has an empty file name: for "/m/abc/" the parent "/m/abc" gives
    // "abc".
    if (last.empty()) last = fs::path(folder).parent_path().filename().string();
    return last == spec.folderName;
}

void ModelDownloader::activate(const ModelSpec& spec) {
    std::string folder = (fs::path(modelsFolder()) / spec.folderName).string();
    // An empty folder selects the copy at the default path, used when the models folder holds no
    // ready copy.
    if (spec.id == ModelSpec::parakeetV2().id && !LocalModel{folder, "", false}.ready() && LocalModel{}.ready())
        folder.clear();
    LocalModelCache::remove(folder.empty() ? defaultModelPath() : folder);
    if (!LocalModel{folder, "", false}.ready()) return;
    LocalModel model{folder, "", false};
    if (spec.supportsLanguageHint) {
        model.language = hintFor(spec, preferredLanguage_);
        // A model that takes no hint keeps an empty language and no translation; the others
        // inherit the translate setting of the model in use until now.
        model.translate = currentModel().translate;
    }
    needs_.setModel(model);
    // Switching models during a running download must not wipe its progress. extractArchive also
    // calls this while still extracting and sets the final state itself.
    if (state_.kind != DownloaderState::downloading && state_.kind != DownloaderState::extracting)
        setState({DownloaderState::installed, 0, 0, folder.empty() ? defaultModelPath() : folder});
}

void ModelDownloader::startDownload(const ModelSpec& entry) {
    if (state_.kind == DownloaderState::downloading || state_.kind == DownloaderState::extracting) return;
    activeSpec_ = entry;
    std::string target = (fs::path(modelsFolder()) / entry.folderName).string();
    LocalModelCache::remove(target);
    if (LocalModel{target, "", false}.ready()) return activate(entry);
    // Refuses just when the free space is known and too small; an exact fit passes. The message
    // uses decimal units, so 2,500,000,000 bytes reads "2.5 GB".
    if (auto free = needs_.freeSpace ? needs_.freeSpace(modelsFolder()) : std::nullopt;
        free && *free < entry.requiredFreeBytes) {
        char size[32];
        std::snprintf(size, sizeof size, "%.1f GB", static_cast<double>(entry.requiredFreeBytes) / 1000000000.0);
        return setState({DownloaderState::failed, 0, 0,
                         "Not enough free disk space. At least " + std::string(size) + " free is required to install " +
                             entry.displayName + "."});
    }
    // The number is captured by the callbacks below and compared with generation_ when they run.
    const std::uint64_t g = ++generation_;
    // A new flag for each attempt: an older install job keeps its own, so starting again cannot
    // clear a cancel it has yet to notice.
    installCancelled_ = std::make_shared<std::atomic<bool>>(false);
    setState({DownloaderState::downloading, 0, entry.expectedBytes, {}});
    downloadFolder_ = base::makePrivateTempDirectory("larkspin-model").string();
    std::string file = (fs::path(downloadFolder_) / "download.part").string();
    std::weak_ptr<bool> alive = alive_;
    auto& scheduler = needs_.scheduler;
    ArchiveDownload::Callbacks callbacks;
    callbacks.progress = [this, alive, g, &scheduler, expected = entry.expectedBytes](std::int64_t written,
                                                                                   std::int64_t total) {
        scheduler.post([this, alive, g, written, total, expected] {
            // The object may be gone when a posted call runs, so alive is tested before any member
            // is read. The state test drops progress that arrives after the download has ended.
            if (alive.expired() || g != generation_ || state_.kind != DownloaderState::downloading) return;
            setState({DownloaderState::downloading, written, total > 0 ? total : expected, {}});
        });
    };
    // Passed on even for an outdated generation, unlike the other callbacks, because
    // finishDownload still has to remove the file.
    callbacks.finished = [this, alive, g, &scheduler, entry, file](const DownloadFinish& finish) {
        scheduler.post([this, alive, g, entry, file, finish] {
            if (alive.expired()) return;
            finishDownload(finish, entry, g, file);
        });
    };
    callbacks.failed = [this, alive, g, &scheduler](const DownloadError& error) {
        scheduler.post([this, alive, g, error] {
            if (alive.expired() || g != generation_) return;
            // A cancelled transfer goes back to idle without an error message.
            if (error.code == kCancelledCode) {
                ++generation_;
                cleanupSession();
                return setState({});
            }
            fail("Download failed: " + error.description);
        });
    };
    DownloadSettings settings;
    settings.url = needs_.archiveAddress ? needs_.archiveAddress(entry) : entry.downloadURL;
    settings.destination = file;
    settings.caFile = needs_.caFile;
    download_ = std::make_unique<ArchiveDownload>(settings, std::move(callbacks));
}

void ModelDownloader::finishDownload(const DownloadFinish& finish, const ModelSpec& spec, std::uint64_t g,
                                     const std::string& file) {
    // Checked in order; the downloaded file never outlives a failed check.
    std::optional<std::string> problem;
    std::string lowerType = finish.contentType;
    // Lower case makes the search below find "Text/HTML; charset=utf-8" as well.
    for (auto& c : lowerType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    // The status comes first, so an HTML error page sent with a 404 is reported as HTTP 404 and
    // not as a web page. A file of exactly 1024 bytes still counts as truncated.
    if (finish.status < 200 || finish.status > 299)
        problem = "Download failed with HTTP " + std::to_string(finish.status) + ".";
    else if (lowerType.find("html") != std::string::npos)
        problem = "Download returned a web page instead of the speech model archive. Check your network connection.";
    else if (ec || size <= 1024)
        problem = "Downloaded archive was empty or truncated.";
    std::string staged;
    if (!problem) {
        // The random part has the layout of a version 4 UUID: a fixed 4 opens the third group, and
        // the fourth lies between 8000 and BFFF. Its 36 characters and the terminator fit the
        // buffer.
        staged = (fs::path(downloadFolder_) / ("mossgrid-model-" + [] {
                      std::random_device d;
                      char t[40];
                      std::snprintf(t, sizeof t, "%08X-%04X-4%03X-%04X-%08X%04X", d(), d() & 0xFFFF, d() & 0xFFF,
                                    (d() & 0x3FFF) | 0x8000, d(), d() & 0xFFFF);
                      return std::string(t);
                  }() + ".tar.bz2"))
                     .string();
        fs::rename(file, staged, ec);
        if (ec) problem = "Could not stage downloaded archive: " + ec.message();
    }
    if (problem) {
        fs::remove(file, ec);
        // The file is removed in any case, but an outdated attempt must not put its error over the
        // state of a newer one.
        if (g == generation_) fail(*problem);
        return;
    }
    if (g != generation_) {
        fs::remove(staged, ec);
        return;
    }
    extractArchive(staged, spec, g);
}

void ModelDownloader::extractArchive(const std::string& archive, const ModelSpec& spec, std::uint64_t g) {
    // The archive lies in the download folder: the install takes the folder over and removes it.
    std::string folder = std::exchange(downloadFolder_, {});
    // downloadFolder_ is already empty, so this ends the transfer alone. Run before the exchange,
    // it would delete the archive that is about to be unpacked.
    cleanupSession();
    if (g != generation_) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        return;
    }
    setState({DownloaderState::extracting, 0, 0, {}});
    installing_ = true;
    // The job shares the cancel flag with this object, so cancel can reach it while it runs on the
    // queue.
    InstallJob job{archive, modelsFolder(), spec, installCancelled_, needs_.afterListing};
    std::weak_ptr<bool> alive = alive_;
    auto& scheduler = needs_.scheduler;
    installQueue_.async([this, job, alive, g, &scheduler, folder] {
        InstallOutcome outcome = installModelArchive(job);
        std::error_code ec;
        // The archive and its folder go whatever the outcome was.
        fs::remove_all(folder, ec);
        bool cancelled = job.cancelled->load();
        scheduler.post([this, alive, g, outcome, cancelled] {
            if (alive.expired() || g != generation_) return;
            installing_ = false;
            if (outcome.kind == InstallOutcome::installed && !cancelled) {
                // The state is still extracting here, so activate leaves it alone and the next
                // line announces the finished install once.
                activate(activeSpec_);
                setState({DownloaderState::installed, 0, 0, outcome.text});
            } else if (outcome.kind == InstallOutcome::failed) {
                fail(outcome.text);
            } else {
                setState({});
            }
        });
    });
}

void ModelDownloader::fail(const std::string& message) {
    // Raised before the cleanup, so calls still queued from the failed attempt find an outdated
    // number.
    ++generation_;
    cleanupSession();
    installing_ = false;
    setState({DownloaderState::failed, 0, 0, message});
}

void ModelDownloader::cleanupSession() {
    // Once extraction has taken the folder over, downloadFolder_ is empty and the install
    // removes the folder itself.
    std::string folder = std::exchange(downloadFolder_, {});
    if (!download_ && folder.empty()) return;
    if (download_) download_->cancel();
    // A shared_ptr can be copied, and so can the closure that holds it; with the unique_ptr the
    // closure could only be moved.
    std::shared_ptr<ArchiveDownload> ended(std::move(download_));
    endedDownloads_.async([ended = std::move(ended), folder]() mutable {
        ended.reset();  // its transfer has stopped writing before the folder goes
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    });
}

void ModelDownloader::cancel() {
    ++generation_;
    cleanupSession();
    // Tells a running install to stop; its result is ignored anyway, since the generation has
    // moved on.
    installCancelled_->store(true);
    installing_ = false;
    if (state_.kind != DownloaderState::idle) setState({});
}

void ModelDownloader::deleteModel(const ModelSpec& spec) {
    if ((state_.kind == DownloaderState::downloading || state_.kind == DownloaderState::extracting) &&
        activeSpec_.id == spec.id)
        return;
    std::error_code ec;
    fs::path models = fs::weakly_canonical(modelsFolder(), ec);
    fs::path target = fs::weakly_canonical(fs::path(modelsFolder()) / spec.folderName, ec);
    // Both paths are resolved first, so a folder name with ".." or a link leading out of the
    // models folder is refused. The added "/" keeps "/a/models-old" from passing as part of
    // "/a/models".
    if (!target.string().starts_with(models.string() + "/")) return;
    // Asked before the removal, because isActive is false once the model is no longer ready.
    bool wasActive = isActive(spec);
    fs::remove_all(target, ec);
    LocalModelCache::remove((fs::path(modelsFolder()) / spec.folderName).string());
    if (wasActive) {
        bool replaced = false;
        // The first other model in catalog order that is recognised on disk takes over; if there
        // is none, the empty LocalModel is set.
        for (auto& other : ModelSpec::catalog()) {
            if (other.id == spec.id) continue;
            bool known = LocalModelCache::inspect((fs::path(modelsFolder()) / other.folderName).string()).kind !=
                         LocalModelKind::unknown;
            if (!known && other.id == ModelSpec::parakeetV2().id)
                known = LocalModelCache::inspect(defaultModelPath()).kind != LocalModelKind::unknown;
            if (known) {
                activate(other);
                replaced = true;
                break;
            }
        }
        if (!replaced) needs_.setModel(LocalModel{});
    }
    // If activate has just announced the replacement, the text names another folder and that state
    // stays. Otherwise a state that still names the deleted folder goes back to idle.
    if (state_.kind == DownloaderState::installed && state_.text == (fs::path(modelsFolder()) / spec.folderName).string())
        setState({});
    else
        notify();
}

}  // namespace speech
