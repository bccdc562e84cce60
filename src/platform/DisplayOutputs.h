#pragma once
// The display outputs that show a picture now: which are built into the machine and which
// show the same picture as another (mirroring).
#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeWatch.h"

namespace platform {

struct DisplayOutput {
    std::string name;  // the monitor's own name where it gives one, else the output's
    bool builtIn = false;
    bool mirrored = false;
    friend bool operator==(const DisplayOutput&, const DisplayOutput&) = default;
};

class DisplayOutputs : public ChangeWatch {
public:
    // Nothing when the list cannot be read.
    virtual std::optional<std::vector<DisplayOutput>> active() const = 0;
};

}  // namespace platform
