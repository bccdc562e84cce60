#pragma once
// The functions of libsecret that the secret store calls, loaded on first use (see
// LateLibrary.h).
#include <libsecret/secret.h>

#include "platform/linux/LateLibrary.h"

#define BRISKLET_SECRET_FUNCTIONS(F) \
    F(secret_password_clear_sync)    \
    F(secret_password_free)          \
    F(secret_password_lookup_sync)   \
    F(secret_password_store_sync)

namespace platform::linux_desktop {

struct SecretFunctions {
    BRISKLET_SECRET_FUNCTIONS(BRISKLET_LATE_SLOT)
    // Every function was found; when not, there is no secret store to reach.
    bool loaded = true;
};

// libsecret's functions, loaded by the first call.
const SecretFunctions& secrets();

}  // namespace platform::linux_desktop
