/*
 * Writes an hour from 0 to 23 and a minute as short text, without asking the system's locale.
 */
#pragma once
// A locale that tests choose: 24-hour ("14:15") unless `twelveHour` ("2:15 PM").
#include <cstdio>

#include "platform/LocaleClock.h"

namespace platform::sim {

class SimLocaleClock final : public LocaleClock {
public:
    std::string shortTime(int hour, int minute) const override {
        char text[16];
        // 0:05 becomes "12:05 AM" and 13:05 becomes "1:05 PM".
        if (twelveHour)
            std::snprintf(text, sizeof text, "%d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? "AM" : "PM");
        else
            std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
        return text;
    }
    bool twelveHour = false;
};

}  // namespace platform::sim
