#pragma once
// How the user's locale writes a time of day: its own 12- or 24-hour form.
#include <string>

namespace platform {

class LocaleClock {
public:
    virtual ~LocaleClock() = default;
    // An hour (0...23) and minute as the locale writes them in short form: "14:15", "2:15 PM".
    virtual std::string shortTime(int hour, int minute) const = 0;
};

}  // namespace platform
