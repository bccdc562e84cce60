/*
 * Gives each rule source a public value that its read method returns unchanged, so a test scripts
 * a source by assigning to it. Most sources share one watcher template: the test assigns the new
 * state, then calls changed(), and the watchers run synchronously and can read that state back.
 * Idle time has no watchers and is only polled, while file events keep their own list because a
 * watcher there belongs to one path.
 */
#pragma once
// The system state behind the Keep Awake rules, held in memory: tests set the state and
// call changed(), as the system would announce it.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "platform/AudioOutput.h"
#include "platform/Bluetooth.h"
#include "platform/DisplayOutputs.h"
#include "platform/FileEvents.h"
#include "platform/IdleTime.h"
#include "platform/Network.h"
#include "platform/UsbDevices.h"
#include "platform/Volumes.h"

namespace platform::sim {

// The watcher bookkeeping every simulated source shares.
template <typename Interface>
class SimWatched : public Interface {
public:
    ChangeWatch::Token watch(std::function<void()> changed) override {
        // The increment comes first, so tokens start at 1 and are not reused, even after unwatch.
        watchers_[++next_] = std::move(changed);
        return next_;
    }
    void unwatch(ChangeWatch::Token token) override { watchers_.erase(token); }
    void changed() {
        // Callbacks may watch or unwatch, so the loop runs over a copy and looks each token up in
        // the live map. A watcher removed earlier in the round is skipped, and one added during it
        // is first called in the next round. Tokens rise, so the map order is the order of
        // registration.
        auto copy = watchers_;
        for (auto& [token, f] : copy)
            if (watchers_.contains(token)) f();
    }
    std::size_t watcherCount() const { return watchers_.size(); }

private:
    ChangeWatch::Token next_ = 0;
    std::map<ChangeWatch::Token, std::function<void()>> watchers_;
};

class SimNetwork final : public SimWatched<Network> {
public:
    std::optional<NetworkState> read() const override { return state; }
    // Assign nullopt to make read() answer that no state is known, as opposed to a default state.
    std::optional<NetworkState> state = NetworkState{};
};

class SimVolumes final : public SimWatched<Volumes> {
public:
    std::optional<std::vector<MountedVolume>> mounted() const override { return volumes; }
    std::optional<std::vector<MountedVolume>> volumes = std::vector<MountedVolume>{};
};

class SimAudioOutput final : public SimWatched<AudioOutput> {
public:
    std::optional<std::string> defaultOutputName() const override { return name; }
    // Starts without a value, so no output name is reported until a test sets one.
    std::optional<std::string> name;
};

class SimUsbDevices final : public SimWatched<UsbDevices> {
public:
    std::optional<std::vector<UsbDevice>> devices() const override { return list; }
    std::optional<std::vector<UsbDevice>> list = std::vector<UsbDevice>{};
};

class SimBluetooth final : public SimWatched<Bluetooth> {
public:
    std::optional<std::vector<BluetoothDevice>> devices() const override { return list; }
    std::optional<std::vector<BluetoothDevice>> list = std::vector<BluetoothDevice>{};
};

class SimDisplayOutputs final : public SimWatched<DisplayOutputs> {
public:
    std::optional<std::vector<DisplayOutput>> active() const override { return list; }
    std::optional<std::vector<DisplayOutput>> list = std::vector<DisplayOutput>{{"Built-in", true, false}};
};

// A fixed idle time, or, once `input()` was called, the time since that input on `clock`.
class SimIdleTime final : public IdleTime {
public:
    std::optional<double> idleSeconds() const override {
        // With input at 10 s on the clock and now() at 12.5 s, the answer is 2.5. From the first
        // input on, `seconds` is no longer used.
        if (clock_ && lastInput_) return std::chrono::duration<double>(clock_->now() - *lastInput_).count();
        return seconds;
    }
    void input(const base::Clock& clock) {
        // Only the address is kept, so the clock must outlive this object or at least its last
        // idleSeconds() call.
        clock_ = &clock;
        lastInput_ = clock.now();
    }
    std::optional<double> seconds = 0.0;

private:
    const base::Clock* clock_ = nullptr;
    std::optional<base::Instant> lastInput_;
};

// Files by path; tests write, remove and touch them and the watchers hear of it.
class SimFileEvents final : public FileEvents {
public:
    struct Entry {
        Kind kind = Kind::File;
        FileSignature signature;
        bool readable = true;
    };
    Kind kind(const std::string& path) const override {
        auto it = entries.find(path);
        return it == entries.end() ? Kind::Missing : it->second.kind;
    }
    Token watch(const std::string& path, std::function<void(FileChange)> handler) override {
        auto it = entries.find(path);
        // Token 0 means the watch failed: the path has no entry or its entry is marked unreadable.
        // Real tokens start at 1.
        if (it == entries.end() || !it->second.readable) return 0;
        watchers_[++next_] = {path, std::move(handler)};
        return next_;
    }
    void unwatch(Token token) override { watchers_.erase(token); }
    std::optional<FileSignature> signature(const std::string& path, int) const override {
        auto it = entries.find(path);
        if (it == entries.end()) return std::nullopt;
        // The `readable` flag plays no part here; it only decides whether a watch can start.
        return it->second.signature;
    }

    // Something happened to `path`: writes leave it, a rename or removal takes it away.
    void announce(const std::string& path, FileChange change) {
        // The entry goes before any handler runs, so a handler that asks for the kind of this path
        // gets Missing. Other changes leave the entry as it is, so a test that wants a new
        // signature sets it before announcing. Watchers of a path that is gone stay registered
        // until unwatch.
        if (change == FileChange::Gone) entries.erase(path);
        auto copy = watchers_;
        for (auto& [token, w] : copy)
            if (watchers_.contains(token) && w.path == path) w.handler(change);
    }
    std::size_t watcherCount() const { return watchers_.size(); }

    std::map<std::string, Entry> entries;

private:
    struct Watcher {
        std::string path;
        std::function<void(FileChange)> handler;
    };
    Token next_ = 0;
    std::map<Token, Watcher> watchers_;
};

// Every rule source of the simulated desktop together.
struct SimRuleSources {
    SimNetwork network;
    SimVolumes volumes;
    SimAudioOutput audio;
    SimUsbDevices usb;
    SimBluetooth bluetooth;
    SimDisplayOutputs displays;
    SimIdleTime idle;
    SimFileEvents files;
};

}  // namespace platform::sim
