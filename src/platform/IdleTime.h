#pragma once
// How long the user has not touched keyboard or pointer.
#include <optional>

namespace platform {

class IdleTime {
public:
    virtual ~IdleTime() = default;
    // Seconds since the last input; nothing when it cannot be measured.
    virtual std::optional<double> idleSeconds() const = 0;
};

}  // namespace platform
