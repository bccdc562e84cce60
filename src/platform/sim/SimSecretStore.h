/*
 * Keeps secrets by account in memory and lets flags make individual operations fail. Each
 * operation locks the mutex and counts the call before looking at the flags, so failed attempts
 * count too. The public fields are not locked when a test touches them directly.
 */
#pragma once
// The secret service as a map, with the faults a real one shows.
#include <map>
#include <mutex>
#include <string>

#include "platform/SecretStore.h"

namespace platform::sim {

class SimSecretStore : public SecretStore {
public:
    std::string load(const std::string& account) override {
        std::lock_guard lock(mutex_);
        ++loads;
        auto it = items.find(account);
        // A missing account, an absent service and undecodable bytes all give the same empty
        // string, so callers cannot tell them apart here.
        if (noService || it == items.end() || notUtf8) return {};
        return it->second;
    }
    bool save(const std::string& account, const std::string& secret) override {
        std::lock_guard lock(mutex_);
        ++saves;
        if (noService || saveFails) return false;
        items[account] = secret;
        return true;
    }
    bool remove(const std::string& account) override {
        std::lock_guard lock(mutex_);
        ++removes;
        if (noService || removeFails) return false;
        // Removing an account that was not stored also succeeds.
        items.erase(account);
        return true;
    }
    // Ignores the fault flags and counters, so a test sees what is stored even while load() gives
    // nothing.
    std::string held(const std::string& account) {
        std::lock_guard lock(mutex_);
        auto it = items.find(account);
        return it == items.end() ? std::string() : it->second;
    }
    bool holds(const std::string& account) {
        std::lock_guard lock(mutex_);
        return items.contains(account);
    }

    std::map<std::string, std::string> items;
    bool noService = false;
    bool saveFails = false;
    bool removeFails = false;
    bool notUtf8 = false;  // the stored bytes do not decode: reads give the empty text
    int loads = 0, saves = 0, removes = 0;

private:
    std::mutex mutex_;
};

}  // namespace platform::sim
