#pragma once
// Short sounds: a file, or one of the system's named sounds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

using SoundId = std::uint64_t;

class Sounds {
public:
    virtual ~Sounds() = default;
    // Nothing when the file does not load as a sound.
    virtual std::optional<SoundId> load(const std::string& path) = 0;
    // A named system sound ("Pop", "Glass"); nothing when this system has no such sound.
    virtual std::optional<SoundId> named(const std::string& name) = 0;
    // Starts playing; `finished` runs on the main thread when playback ends. False when it
    // cannot play.
    virtual bool play(SoundId sound, std::function<void()> finished) = 0;
    virtual void stop(SoundId sound) = 0;
};

}  // namespace platform
