#include "voice/ProviderKey.h"

#include "base/Log.h"

namespace voice {

ProviderKey::ProviderKey(Needs needs) : needs_(std::move(needs)) {}

ProviderKey::~ProviderKey() = default;

void ProviderKey::load() {
    if (!needs_.persist || !needs_.secrets) return;
    // On the queue: a secret service that is slow to start must not hold up the launch.
    std::weak_ptr<int> alive = alive_;
    needs_.queue.async([this, alive, secrets = needs_.secrets, &scheduler = needs_.scheduler] {
        std::string stored = secrets->load(kProviderKeyAccount);
        scheduler.post([this, alive, stored = std::move(stored)] {
            if (!alive.lock()) return;
            lastPersisted_ = stored;
            // A key typed before the store answered wins; its flush is still to come.
            if (!edited_) key_ = stored;
        });
    });
}

void ProviderKey::set(std::string key) {
    if (key == key_) return;
    edited_ = true;
    key_ = std::move(key);
    debounce_.after(needs_.scheduler, kKeySaveDelay, [this] { flush(); });
}

void ProviderKey::flush() {
    debounce_.cancel();
    if (!needs_.persist || key_ == lastPersisted_) return;
    if (!needs_.secrets) {
        failed();
        return;
    }
    // The key is recorded as stored only once the store says so; until then a later flush
    // writes it again.
    std::weak_ptr<int> alive = alive_;
    needs_.queue.async([this, alive, key = key_, secrets = needs_.secrets, &scheduler = needs_.scheduler] {
        bool ok = key.empty() ? secrets->remove(kProviderKeyAccount) : secrets->save(kProviderKeyAccount, key);
        scheduler.post([this, alive, key, ok] {
            if (!alive.lock()) return;
            if (ok) {
                lastPersisted_ = key;
                lastSaveFailed_ = false;
            } else
                failed();
        });
    });
}

void ProviderKey::clear() {
    debounce_.cancel();
    edited_ = true;
    key_.clear();
    lastPersisted_.clear();
    if (!needs_.persist || !needs_.secrets) return;
    std::weak_ptr<int> alive = alive_;
    needs_.queue.async([this, alive, secrets = needs_.secrets, &scheduler = needs_.scheduler] {
        if (secrets->remove(kProviderKeyAccount)) return;
        scheduler.post([this, alive] {
            if (alive.lock()) failed();
        });
    });
}

void ProviderKey::failed() {
    lastSaveFailed_ = true;
    // Never the key itself: the log is readable by anyone who reads the journal.
    base::log("voice: the provider key could not be written to the secret store");
    if (needs_.problem) needs_.problem(kKeyNotSaved);
}

}  // namespace voice
