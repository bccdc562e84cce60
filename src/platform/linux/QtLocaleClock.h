#pragma once
// The locale's time of day through Qt, which carries every locale's own formats.
#include <string>
#include <utility>

#include "platform/LocaleClock.h"

namespace platform::linux_desktop {

class QtLocaleClock final : public LocaleClock {
public:
    // `localeName` ("de_DE"); empty: the user's locale (LC_ALL, LC_TIME, LANG).
    explicit QtLocaleClock(std::string localeName = {}) : localeName_(std::move(localeName)) {}
    std::string shortTime(int hour, int minute) const override;

private:
    std::string localeName_;
};

}  // namespace platform::linux_desktop
