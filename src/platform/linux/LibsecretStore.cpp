/*
 * Stores, reads and deletes one secret per account through libsecret's synchronous calls, which
 * block until the service answers. Every operation first checks that the late-loaded function
 * table is complete, then finds its item by the same service and account attributes. Failures are
 * logged and reach the caller as an empty string or false.
 */
#include "platform/linux/LibsecretStore.h"

#include "platform/linux/SecretFunctions.h"

#include "base/Log.h"
#include "base/Paths.h"

namespace platform::linux_desktop {

namespace {

// libsecret keeps using the schema by pointer, hence the static; the entry with a null name ends
// the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        base::kBundleIdentifier,
        // Items that name the service and account are ours, whichever tool stored them.
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The service's message names the failure; it never holds the secret.
void logFailure(const char* what, const std::string& account, GError* error) {
    // Takes over `error` and frees it, so callers must not touch it afterwards.
    base::log("secret store: {} of \"{}\" failed: {}", what, account, error ? error->message : "no reason given");
    if (error) g_error_free(error);
}

}  // namespace

// An empty result stands for no item, a failure, an unavailable library or text that is not UTF-8;
// the caller cannot tell these apart.
std::string LibsecretStore::load(const std::string& account) {
    if (!secrets().loaded) return {};
    GError* error = nullptr;
    // The attributes are name and value pairs in a variable argument list, which the final null
    // must end.
    gchar* secret = secrets().secret_password_lookup_sync(schema(), nullptr, &error, "service", base::kBundleIdentifier,
                                                          "account", account.c_str(), nullptr);
    if (error) {
        logFailure("reading", account, error);
        return {};
    }
    if (!secret) return {};
    std::string text = g_utf8_validate(secret, -1, nullptr) ? std::string(secret) : std::string();
    // The secret has to go back through libsecret's own free function, which also wipes it; `text`
    // is already a separate copy.
    secrets().secret_password_free(secret);
    return text;
}

bool LibsecretStore::save(const std::string& account, const std::string& secret) {
    GError* error = nullptr;
    if (!secrets().loaded) return false;
    const std::string label = std::string("Brisklet: ") + account;
    // The service replaces an item with the same attributes: no delete first, so a failed
    // store leaves the old secret in place.
    gboolean stored =
        secrets().secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                             &error, "service", base::kBundleIdentifier, "account", account.c_str(), nullptr);
    if (!stored || error) {
        logFailure("saving", account, error);
        return false;
    }
    return true;
}

bool LibsecretStore::remove(const std::string& account) {
    if (!secrets().loaded) return false;
    GError* error = nullptr;
    secrets().secret_password_clear_sync(schema(), nullptr, &error, "service", base::kBundleIdentifier, "account",
                                         account.c_str(), nullptr);
    // Only an error counts as failure: when no item matched, the call reports no error and the
    // removal succeeds.
    if (error) {
        logFailure("removing", account, error);
        return false;
    }
    return true;
}

}  // namespace platform::linux_desktop
