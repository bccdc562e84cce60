#pragma once
// A piece of system state that says when it changed. Handlers run on the main thread; a
// source that cannot follow changes answers 0 and the state is only read when asked.
#include <cstdint>
#include <functional>

namespace platform {

class ChangeWatch {
public:
    using Token = std::uint64_t;
    virtual ~ChangeWatch() = default;
    virtual Token watch(std::function<void()> changed) = 0;
    virtual void unwatch(Token token) = 0;
};

}  // namespace platform
