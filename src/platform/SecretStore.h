#pragma once
// Small secrets (an API key, a token) in the desktop's secret service, one per account
// name. Calls block: callers run them on a queue of their own.
#include <string>

namespace platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The account's secret; the empty text when there is none, the service cannot be
    // reached, or the stored bytes are not UTF-8.
    virtual std::string load(const std::string& account) = 0;
    // Stores `secret` in place of what the account held. False when the service refused it
    // or cannot be reached; the old secret is then still there.
    virtual bool save(const std::string& account, const std::string& secret) = 0;
    // Forgets the account's secret. A missing one is no failure.
    virtual bool remove(const std::string& account) = 0;
};

}  // namespace platform
