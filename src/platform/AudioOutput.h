#pragma once
// The sound server's default output device.
#include <optional>
#include <string>

#include "platform/ChangeWatch.h"

namespace platform {

class AudioOutput : public ChangeWatch {
public:
    // The device's name as the user sees it; nothing when it cannot be read.
    virtual std::optional<std::string> defaultOutputName() const = 0;
};

}  // namespace platform
