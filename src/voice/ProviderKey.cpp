#include "voice/ProviderKey.h"

#include "base/Log.h"

namespace voice {

ProviderKey::ProviderKey(Needs needs) : needs_(std::move(needs)) {}

ProviderKey::~ProviderKey() = default;

void ProviderKey::load() {
    if (!needs_.persist || !needs_.secrets) return;
    key_ = needs_.secrets->load(kProviderKeyAccount);
    lastPersisted_ = key_;
}

void ProviderKey::set(std::string key) {
    if (key == key_) return;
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
            if (ok)
                lastPersisted_ = key;
            else
                failed();
        });
    });
}

void ProviderKey::clear() {
    debounce_.cancel();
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
    // Never the key itself: the log is readable by anyone who reads the journal.
    base::log("voice: the provider key could not be written to the secret store");
    if (needs_.problem) needs_.problem(kKeyNotSaved);
}

}  // namespace voice
