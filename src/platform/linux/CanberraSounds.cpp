/*
 * Plays files and theme events through one canberra context, created when first needed. load() and
 * named() turn a sound into a small id, which play() looks up and also passes to canberra, so that
 * stop() can cancel by the same number. The end of a sound is reported on canberra's thread; it is
 * queued to the receiver object's thread, where the caller's callback is taken out of playing_ and
 * run. That map is therefore not touched from canberra's thread.
 */
#include "platform/linux/CanberraSounds.h"

#include "platform/linux/CanberraFunctions.h"
#include <sys/stat.h>

#include <QMetaObject>

namespace platform::linux_desktop {

namespace {
// Allocated by play() for one playback; finished() frees it, or play() itself when the sound did
// not start.
struct Finish {
    QPointer<QObject> receiver;
    std::function<void(SoundId)> done;
};

// The result code is ignored, so a cancelled sound reports its end just like one that played
// through.
void finished(ca_context*, std::uint32_t id, int, void* data) {
    // Called on canberra's thread, also when playing is cancelled.
    std::unique_ptr<Finish> finish(static_cast<Finish*>(data));
    auto done = std::move(finish->done);
    if (auto receiver = finish->receiver)
        QMetaObject::invokeMethod(receiver.data(), [done = std::move(done), id] { done(id); }, Qt::QueuedConnection);
}
}  // namespace

CanberraSounds::CanberraSounds() : receiver_(std::make_unique<QObject>()) {}

CanberraSounds::~CanberraSounds() {
    // Destroying the context cancels what plays; the pending hand-overs find no receiver.
    auto* receiver = receiver_.release();
    if (context_) canberra().ca_context_destroy(context_);
    // Deleted after the context, because callbacks fired by the destroy still post to it. Qt drops
    // calls queued for a deleted object, so none of them runs with a dangling `this`.
    delete receiver;
}

std::optional<std::string> CanberraSounds::themeName(const std::string& name) {
    if (name == "Pop") return "message-new-instant";
    if (name == "Glass") return "complete";
    // A slash marks a path, which belongs to load(): "bell" passes unchanged, "a/bell" gives
    // nothing.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return name;
}

ca_context* CanberraSounds::context() {
    // A failure is remembered, so later sounds fail at once instead of trying to create the
    // context again.
    if (context_ || contextFailed_) return context_;
    if (!canberra().loaded || canberra().ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        contextFailed_ = true;
        return nullptr;
    }
    canberra().ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Brisklet", CA_PROP_APPLICATION_ID,
                                       "com.corvantis.larkspin", nullptr);
    return context_;
}

std::optional<SoundId> CanberraSounds::load(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted while a folder is not.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return idFor({true, path});
}

std::optional<SoundId> CanberraSounds::named(const std::string& name) {
    auto theme = themeName(name);
    if (!theme) return std::nullopt;
    return idFor({false, *theme});
}

// One id for each sound: a sound asked for at every session start does not pile up.
SoundId CanberraSounds::idFor(Source source) {
    // The kind is compared too: a file and a theme event with the same text get different ids.
    for (const auto& [id, known] : sources_)
        if (known.file == source.file && known.name == source.name) return id;
    auto id = next_++;
    sources_[id] = std::move(source);
    return id;
}

bool CanberraSounds::play(SoundId sound, std::function<void()> done) {
    auto source = sources_.find(sound);
    auto* c = context();
    if (source == sources_.end() || !c) return false;
    ca_proplist* props = nullptr;
    if (canberra().ca_proplist_create(&props) != CA_SUCCESS) return false;
    canberra().ca_proplist_sets(props, source->second.file ? CA_PROP_MEDIA_FILENAME : CA_PROP_EVENT_ID, source->second.name.c_str());
    canberra().ca_proplist_sets(props, CA_PROP_EVENT_DESCRIPTION, "Keep Awake");
    playing_[sound] = std::move(done);
    auto* finish = new Finish{receiver_.get(), [this](SoundId id) {
                                  auto it = playing_.find(id);
                                  if (it == playing_.end()) return;
                                  // Moved out and erased before the call, so that a callback which
                                  // plays the same sound again does not lose its new entry.
                                  auto callback = std::move(it->second);
                                  playing_.erase(it);
                                  if (callback) callback();
                              }};
    int result = canberra().ca_context_play_full(c, static_cast<std::uint32_t>(sound), props, finished, finish);
    canberra().ca_proplist_destroy(props);
    if (result != CA_SUCCESS) {
        // No callback comes for a sound that did not start.
        delete finish;
        playing_.erase(sound);
        return false;
    }
    return true;
}

// The callback given to play() still runs, since cancelling ends in finished(). Without a context
// nothing can be playing, so none is created here.
void CanberraSounds::stop(SoundId sound) {
    if (context_) canberra().ca_context_cancel(context_, static_cast<std::uint32_t>(sound));
}

}  // namespace platform::linux_desktop
