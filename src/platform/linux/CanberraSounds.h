#pragma once
// Session sounds through libcanberra: a file the user chose, or an event of the desktop's
// sound theme (freedesktop names), played by whatever sound server the session runs.
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

#include "platform/Sounds.h"

struct ca_context;

namespace platform::linux_desktop {

class CanberraSounds final : public Sounds {
public:
    CanberraSounds();
    ~CanberraSounds() override;
    CanberraSounds(const CanberraSounds&) = delete;
    CanberraSounds& operator=(const CanberraSounds&) = delete;

    std::optional<SoundId> load(const std::string& path) override;
    // "Pop" and "Glass" (the start and end sounds) are the theme's "message-new-instant" and
    // "complete"; any other freedesktop sound name is taken as it is.
    std::optional<SoundId> named(const std::string& name) override;
    bool play(SoundId sound, std::function<void()> finished) override;
    void stop(SoundId sound) override;

    // The theme's name for `name`, or nothing when it names none.
    static std::optional<std::string> themeName(const std::string& name);

private:
    struct Source {
        bool file = false;  // `name` is a path rather than a theme event
        std::string name;
    };
    ca_context* context();
    SoundId idFor(Source source);

    ca_context* context_ = nullptr;
    bool contextFailed_ = false;
    SoundId next_ = 1;
    std::map<SoundId, Source> sources_;
    std::map<SoundId, std::function<void()>> playing_;
    // Lives on the main thread; canberra calls back on its own, and hands over through it.
    std::unique_ptr<QObject> receiver_;
};

}  // namespace platform::linux_desktop
