// The provider key against the secret store's twin, on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "base/SerialQueue.h"
#include "platform/sim/SimSecretStore.h"
#include "voice/ProviderKey.h"

namespace {

using namespace std::chrono_literals;
using voice::kProviderKeyAccount;

struct KeyFixture : ::testing::Test {
    KeyFixture() {
        base::setLogSink([this](const std::string& line) { logs.push_back(line); });
    }
    ~KeyFixture() override { base::setLogSink(nullptr); }

    voice::ProviderKey make(bool persist = true, platform::SecretStore* store = nullptr) {
        return voice::ProviderKey({scheduler, store ? store : &secrets, queue, persist,
                                   [this](const std::string& s) { problems.push_back(s); }});
    }

    base::ManualScheduler scheduler;
    base::SerialQueue queue{"larkspin.keychain", base::SerialQueue::Mode::Inline};
    platform::sim::SimSecretStore secrets;
    std::vector<std::string> problems;
    std::vector<std::string> logs;
};

TEST_F(KeyFixture, TypingWritesOnceHalfASecondAfterTheLastChange) {
    auto key = make();
    for (std::string typed : {"s", "sk", "sk-", "sk-1"}) {
        key.set(typed);
        scheduler.advance(300ms);
    }
    EXPECT_EQ(secrets.saves, 0);
    scheduler.advance(200ms);
    scheduler.runPending();
    EXPECT_EQ(secrets.saves, 1);
    EXPECT_EQ(secrets.held(kProviderKeyAccount), "sk-1");
    EXPECT_EQ(key.lastPersisted(), "sk-1");
    // A flush with nothing new writes nothing.
    key.flush();
    scheduler.runPending();
    EXPECT_EQ(secrets.saves, 1);
}

TEST_F(KeyFixture, FlushWritesAtOnceAndTheEmptyKeyRemovesTheItem) {
    secrets.items[kProviderKeyAccount] = "old";
    auto key = make();
    key.load();
    scheduler.runPending();
    EXPECT_EQ(key.key(), "old");
    key.set("new");
    key.flush();
    scheduler.runPending();
    EXPECT_FALSE(key.savePending());
    EXPECT_EQ(secrets.held(kProviderKeyAccount), "new");
    EXPECT_EQ(secrets.removes, 0) << "stored in place, not deleted first";
    key.set("");
    key.flush();
    scheduler.runPending();
    EXPECT_FALSE(secrets.holds(kProviderKeyAccount));
}

TEST_F(KeyFixture, AFailedSaveKeepsTheOldKeyTellsTheUserAndTheNextFlushRetries) {
    secrets.items[kProviderKeyAccount] = "old";
    auto key = make();
    key.load();
    scheduler.runPending();
    secrets.saveFails = true;
    key.set("sk-secret-value");
    scheduler.advance(500ms);
    scheduler.runPending();
    EXPECT_EQ(secrets.held(kProviderKeyAccount), "old") << "the stored key survives a failed save";
    EXPECT_EQ(key.lastPersisted(), "old");
    ASSERT_EQ(problems, std::vector<std::string>{voice::kKeyNotSaved});
    EXPECT_TRUE(key.lastSaveFailed()) << "the providers section drops its reassurance";
    ASSERT_FALSE(logs.empty());
    for (const auto& line : logs) EXPECT_EQ(line.find("sk-secret-value"), std::string::npos) << line;

    secrets.saveFails = false;
    key.flush();
    scheduler.runPending();
    EXPECT_EQ(secrets.held(kProviderKeyAccount), "sk-secret-value");
    EXPECT_EQ(key.lastPersisted(), "sk-secret-value");
    EXPECT_FALSE(key.lastSaveFailed());
}

TEST_F(KeyFixture, ClearForgetsTheKeyAndCancelsAPendingWrite) {
    secrets.items[kProviderKeyAccount] = "old";
    auto key = make();
    key.load();
    scheduler.runPending();
    key.set("typing");
    key.clear();
    scheduler.advance(1s);
    scheduler.runPending();
    EXPECT_FALSE(secrets.holds(kProviderKeyAccount));
    EXPECT_EQ(secrets.saves, 0);
    EXPECT_EQ(key.key(), "");
    key.flush();
    scheduler.runPending();
    EXPECT_EQ(secrets.saves + secrets.removes, 1) << "a flush right after a clear writes nothing";
}

TEST_F(KeyFixture, WithoutPersistingOrWithoutAStoreNothingIsKept) {
    {
        auto key = make(false);
        key.set("x");
        key.flush();
        key.clear();
        scheduler.runPending();
        EXPECT_EQ(secrets.saves + secrets.removes + secrets.loads, 0);
        EXPECT_TRUE(problems.empty());
    }
    // No secret service at all: never written anywhere else, and the user is told.
    secrets.noService = true;
    auto key = make();
    key.load();
    scheduler.runPending();
    EXPECT_EQ(key.key(), "");
    key.set("sk");
    key.flush();
    scheduler.runPending();
    EXPECT_EQ(problems, std::vector<std::string>{voice::kKeyNotSaved});
}

TEST_F(KeyFixture, AKeyTypedBeforeTheStoreAnswersIsKeptAndWritten) {
    secrets.items[kProviderKeyAccount] = "old";
    auto key = make();
    key.load();
    key.set("typed");
    scheduler.advance(500ms);
    scheduler.runPending();
    EXPECT_EQ(key.key(), "typed");
    EXPECT_EQ(secrets.held(kProviderKeyAccount), "typed");
}

TEST_F(KeyFixture, AResultArrivingAfterTheKeyIsGoneIsDropped) {
    base::SerialQueue threaded{"larkspin.keychain.test"};
    {
        auto key = voice::ProviderKey({scheduler, &secrets, threaded, true, [this](const std::string& s) { problems.push_back(s); }});
        secrets.saveFails = true;
        key.set("k");
        key.flush();
        threaded.drain();
    }
    scheduler.runPending();
    EXPECT_TRUE(problems.empty());
}

}  // namespace
