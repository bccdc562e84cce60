// The Secret Service store against a real GNOME Keyring: a private session bus and an
// unlocked keyring in a private home, so the user's own keyring is never touched. What is
// stored is read back with secret-tool, as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <thread>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "platform/linux/LibsecretStore.h"
#include "support/PrivateKeyring.h"

namespace {

using platform::linux_desktop::LibsecretStore;
using testing_support::PrivateKeyring;

constexpr const char* kAccount = "voiceProviderKey";

// One keyring for the whole process: libsecret keeps its first bus connection.
class LibsecretStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new PrivateKeyring; }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        if (!keyring.ready()) GTEST_SKIP() << "no private GNOME Keyring: " << keyring.why();
        store.remove(kAccount);
    }
    static inline PrivateKeyring* shared = nullptr;
    PrivateKeyring& keyring = *shared;
    LibsecretStore store;
};

TEST_F(LibsecretStoreTest, SavesInPlaceLoadsAndRemovesAsSecretToolSeesIt) {
    EXPECT_EQ(store.load(kAccount), "");
    ASSERT_TRUE(store.save(kAccount, "sk-first ünïcode"));
    EXPECT_EQ(keyring.lookup(kAccount), "sk-first ünïcode");
    // A second save replaces the item: one item, the new secret.
    ASSERT_TRUE(store.save(kAccount, "sk-second"));
    EXPECT_EQ(keyring.lookup(kAccount), "sk-second");
    EXPECT_EQ(store.load(kAccount), "sk-second");
    auto all = keyring.secretTool({"search", "--all", "service", base::kBundleIdentifier, "account", kAccount});
    ASSERT_TRUE(all);
    EXPECT_EQ(std::count(all->begin(), all->end(), '['), 1) << *all;
    // Other accounts are apart.
    EXPECT_EQ(store.load("mcpServerToken"), "");

    ASSERT_TRUE(store.remove(kAccount));
    EXPECT_EQ(store.load(kAccount), "");
    EXPECT_FALSE(keyring.lookup(kAccount).value_or("").size());
    EXPECT_TRUE(store.remove(kAccount)) << "a missing item is no failure";
}

TEST_F(LibsecretStoreTest, ReadsWhatSecretToolStoredAndRefusesBytesThatAreNotText) {
    ASSERT_TRUE(keyring.secretTool({"store", "--label=k", "service", base::kBundleIdentifier, "account", kAccount},
                                   "from-outside"));
    EXPECT_EQ(store.load(kAccount), "from-outside");
    ASSERT_TRUE(keyring.secretTool({"store", "--label=k", "service", base::kBundleIdentifier, "account", kAccount},
                                   std::string("\xff\xfe key", 6)));
    EXPECT_EQ(store.load(kAccount), "");
}

}  // namespace
