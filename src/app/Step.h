#pragma once
// One step of starting, running or quitting the program, as the application delegate takes
// it. Subsystems that have a part in a step add a handler to it; the delegate runs the step
// in its place in the order. A step no subsystem of this build handles says so once in the
// log ("Dictation is not in this build") and does nothing.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Logs "<owner> is not in this build" the first time it is called for a step.
void reportNotInBuild(std::string_view owner, bool& reported);

template <typename Signature>
class Step;

// A step that does something: every handler runs, in the order they were added.
template <typename... Args>
class Step<void(Args...)> {
public:
    // `owner` names, for the log, what handles this step in a full build.
    explicit Step(std::string_view owner) : owner_(owner) {}
    void add(std::function<void(Args...)> handler) { handlers_.push_back(std::move(handler)); }
    bool handled() const { return !handlers_.empty(); }
    void operator()(Args... args) {
        if (handlers_.empty()) return reportNotInBuild(owner_, reported_);
        for (auto& handler : handlers_) handler(args...);
    }

private:
    std::string_view owner_;
    std::vector<std::function<void(Args...)>> handlers_;
    bool reported_ = false;
};

// A question: true when any handler says so; false (and the log line) when none is there.
template <typename... Args>
class Step<bool(Args...)> {
public:
    explicit Step(std::string_view owner) : owner_(owner) {}
    void add(std::function<bool(Args...)> handler) { handlers_.push_back(std::move(handler)); }
    bool handled() const { return !handlers_.empty(); }
    bool operator()(Args... args) {
        if (handlers_.empty()) {
            reportNotInBuild(owner_, reported_);
            return false;
        }
        for (auto& handler : handlers_)
            if (handler(args...)) return true;
        return false;
    }

private:
    std::string_view owner_;
    std::vector<std::function<bool(Args...)>> handlers_;
    bool reported_ = false;
};

}  // namespace app
