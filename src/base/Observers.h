#pragma once
// A list of callbacks that hear of a change, each under an id its owner removes it by.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace base {

using ObserverId = std::uint64_t;

template <typename... Args>
class Observers {
public:
    ObserverId add(std::function<void(Args...)> observer) {
        auto id = next_++;
        entries_.emplace(id, std::move(observer));
        return id;
    }
    void remove(ObserverId id) { entries_.erase(id); }
    bool empty() const { return entries_.empty(); }

    // Calls each in the order added. They are copied first, so one may add or remove
    // observers (itself too) while it is told.
    void notify(const Args&... args) const {
        std::vector<std::function<void(Args...)>> copy;
        copy.reserve(entries_.size());
        for (const auto& [id, fn] : entries_) copy.push_back(fn);
        for (const auto& fn : copy)
            if (fn) fn(args...);
    }

private:
    ObserverId next_ = 1;
    std::map<ObserverId, std::function<void(Args...)>> entries_;
};

}  // namespace base
