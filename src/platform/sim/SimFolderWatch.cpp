/*
 * Opens folder watches and passes them the events a test sends. open checks the folder and makes a
 * handle, start enters that handle in a table, and its destructor takes it out again, so a handle
 * that was not started hears nothing. The table lives in a State shared by the watch and its
 * handles. Its mutex is not held while a handler runs.
 */
#include "platform/sim/SimFolderWatch.h"

#include <filesystem>
#include <vector>

namespace platform::sim {

// Shared ownership lets a handle that outlives the SimFolderWatch still lock the mutex and remove
// itself.
struct SimFolderWatch::State {
    mutable std::mutex mutex;
    std::set<std::string> unreachable;
    std::map<std::string, int> opens;
    // The pointers own nothing; a multimap, since several watches may be on one folder.
    std::multimap<std::string, SimHandle*> started;
};

class SimFolderWatch::SimHandle final : public FolderWatch::Handle {
public:
    SimHandle(std::shared_ptr<State> state, std::string folder) : state_(std::move(state)), folder_(std::move(folder)) {}
    ~SimHandle() override {
        std::lock_guard lock(state_->mutex);
        for (auto it = state_->started.begin(); it != state_->started.end(); ++it)
            if (it->second == this) {
                state_->started.erase(it);
                break;
            }
    }
    void start(std::function<void(FolderEvent)> onEvent) override {
        // Stored before the handle enters the table, so send cannot find it without its handler.
        onEvent_ = std::move(onEvent);
        std::lock_guard lock(state_->mutex);
        state_->started.emplace(folder_, this);
    }
    void deliver(FolderEvent event) {
        // A copy: the handler may drop this watch.
        auto handler = onEvent_;
        if (handler) handler(event);
    }

private:
    std::shared_ptr<State> state_;
    std::string folder_;
    std::function<void(FolderEvent)> onEvent_;
};

SimFolderWatch::SimFolderWatch() : state_(std::make_shared<State>()) {}
SimFolderWatch::~SimFolderWatch() = default;

std::unique_ptr<FolderWatch::Handle> SimFolderWatch::open(const std::string& folder) {
    {
        std::lock_guard lock(state_->mutex);
        // Counted ahead of the checks, so failed opens count too.
        ++state_->opens[folder];
        if (state_->unreachable.contains(folder)) return nullptr;
    }
    std::error_code ec;
    // With the error code, a path that cannot be examined gives false instead of throwing.
    if (!std::filesystem::is_directory(folder, ec)) return nullptr;
    return std::make_unique<SimHandle>(state_, folder);
}

void SimFolderWatch::setUnreachable(const std::string& folder, bool on) {
    std::lock_guard lock(state_->mutex);
    if (on)
        state_->unreachable.insert(folder);
    else
        state_->unreachable.erase(folder);
}

void SimFolderWatch::send(const std::string& folder, FolderEvent event) {
    // Copied out so that handlers run unlocked: dropping a watch locks the same mutex.
    std::vector<SimHandle*> targets;
    {
        std::lock_guard lock(state_->mutex);
        auto [begin, end] = state_->started.equal_range(folder);
        for (auto it = begin; it != end; ++it) targets.push_back(it->second);
    }
    for (auto* handle : targets) {
        // A handler may have dropped a later target meanwhile.
        bool alive = false;
        {
            std::lock_guard lock(state_->mutex);
            // Compares addresses only, since the handle may already be destroyed.
            for (auto& [f, h] : state_->started) alive = alive || h == handle;
        }
        if (alive) handle->deliver(event);
    }
}

std::size_t SimFolderWatch::watching(const std::string& folder) const {
    std::lock_guard lock(state_->mutex);
    return state_->started.count(folder);
}

int SimFolderWatch::opens(const std::string& folder) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->opens.find(folder);
    return it == state_->opens.end() ? 0 : it->second;
}

}  // namespace platform::sim
