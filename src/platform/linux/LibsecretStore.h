#pragma once
// Secrets in the Secret Service (GNOME Keyring, KeePassXC) through libsecret: one item per
// account under the schema "com.corvantis.larkspin", attributes `service` (the same name)
// and `account`, so `secret-tool lookup service com.corvantis.larkspin account NAME` finds
// it. Without a service nothing is stored anywhere else.
#include <string>

#include "platform/SecretStore.h"

namespace platform::linux_desktop {

class LibsecretStore : public SecretStore {
public:
    std::string load(const std::string& account) override;
    bool save(const std::string& account, const std::string& secret) override;
    bool remove(const std::string& account) override;
};

}  // namespace platform::linux_desktop
