#pragma once
// The cloud provider's API key: held in memory while the user types, written to the
// desktop's secret store 0.5 s after the last change (or at once on a flush), and never
// anywhere else. A write that fails keeps the last key known to be stored, so the next
// flush tries again, and says so in one sentence.
#include <functional>
#include <memory>
#include <string>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/SecretStore.h"

namespace voice {

inline constexpr const char* kProviderKeyAccount = "voiceProviderKey";
inline constexpr base::Duration kKeySaveDelay = std::chrono::milliseconds(500);
inline constexpr const char* kKeyNotSaved = "The API key could not be saved to the secret store.";

class ProviderKey {
public:
    struct Needs {
        base::Scheduler& scheduler;
        platform::SecretStore* secrets = nullptr;  // none: the key lasts for this launch only
        base::SerialQueue& queue;                   // the store's calls block
        bool persist = true;
        std::function<void(const std::string& sentence)> problem;
    };
    explicit ProviderKey(Needs needs);
    ~ProviderKey();
    ProviderKey(const ProviderKey&) = delete;
    ProviderKey& operator=(const ProviderKey&) = delete;

    // Reads the stored key on the queue; it arrives on the main thread.
    void load();
    const std::string& key() const { return key_; }
    // A new key from the user: written once, kKeySaveDelay after the last change.
    void set(std::string key);
    // Writes a pending change now (the key field lost focus, the window closed, sending
    // was just switched on).
    void flush();
    // Forgets the key here and in the store.
    void clear();
    // The key the store holds, as far as this process knows.
    const std::string& lastPersisted() const { return lastPersisted_; }
    bool savePending() const { return debounce_.pending(); }
    // The last write to the store failed and none has succeeded since.
    bool lastSaveFailed() const { return lastSaveFailed_; }

private:
    void failed();

    Needs needs_;
    std::string key_;
    std::string lastPersisted_;
    bool edited_ = false;
    bool lastSaveFailed_ = false;
    base::ScheduledTask debounce_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace voice
