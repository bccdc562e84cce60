// The store: insert, dedupe, the three budgets and eviction, restores, search and pins.
#include <gtest/gtest.h>

#include <algorithm>

#include "clipboard/ClipStore.h"

using namespace clipboard;

namespace {

base::WallTime at(int seconds) { return base::WallTime(std::chrono::seconds(1'800'000'000 + seconds)); }

Clip text(const std::string& t) { return Clip::makeText(t); }
Clip sized(std::size_t bytes, char fill = 'x') { return Clip::makeText(std::string(bytes, fill)); }
constexpr std::size_t MiB = 1'048'576;

std::vector<std::string> texts(const std::vector<ClipStore::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.clip.kind == Clip::Kind::text && e.clip.text.size() < 20 ? e.clip.text : e.clip.title().substr(0, 3));
    return out;
}

ClipStore::Entry entry(const std::string& t, bool pinned) { return {newEntryId(), text(t), pinned, {}, {}, at(0)}; }

}  // namespace

TEST(ClipStore, SizeChecksAgainstTheBudgets) {
    struct Case {
        const char* name;
        std::size_t bytes;
        bool stored;
    };
    for (auto [name, bytes, stored] : std::initializer_list<Case>{
             {"empty text", 0, false}, {"8 MiB", 8 * MiB, true}, {"8 MiB and a byte", 8 * MiB + 1, false}}) {
        SCOPED_TRACE(name);
        ClipStore store;
        EXPECT_EQ(store.insert(sized(bytes), {}, {}, at(0)), stored);
        EXPECT_EQ(store.items.size(), stored ? 1u : 0u);
    }
}

TEST(ClipStore, EvictsTheOldestUnpinnedAndKeepsPins) {
    ClipStore store;
    for (int i = 0; i < 3; ++i) store.items.push_back(entry("pin" + std::to_string(i), true));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(store.insert(text("u" + std::to_string(i)), {}, {}, at(i)));
    ASSERT_EQ(store.unpinnedCount(), 50u);
    ASSERT_TRUE(store.insert(text("new"), {}, {}, at(60)));
    EXPECT_EQ(store.unpinnedCount(), 50u);
    EXPECT_EQ(store.items.front().clip.text, "new");
    auto all = texts(store.items);
    EXPECT_EQ(std::count(all.begin(), all.end(), "u0"), 0);  // the oldest went
    EXPECT_EQ(std::count(all.begin(), all.end(), "u1"), 1);
    std::vector<std::string> pins;
    for (const auto& e : store.items)
        if (e.pinned) pins.push_back(e.clip.text);
    EXPECT_EQ(pins, (std::vector<std::string>{"pin0", "pin1", "pin2"}));
}

TEST(ClipStore, ByteBudgetEvictsUntilTheImageFits) {
    ClipStore store;
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(store.insert(sized(MiB, static_cast<char>('a' + i)), {}, {}, at(i)));
    ASSERT_TRUE(store.insert(Clip::makeImage(Bytes(2 * MiB, 1), true), {}, {}, at(10)));
    std::size_t total = 0;
    for (const auto& e : store.items) total += e.clip.bytes();
    EXPECT_LE(total, 8 * MiB);
    EXPECT_EQ(store.items.size(), 7u);  // the oldest made room
    EXPECT_EQ(store.items.back().clip.text[0], 'b');
}

TEST(ClipStore, RepeatedCopiesMoveToTheFront) {
    ClipStore store;
    for (int i = 0; i < 12; ++i) store.insert(text("t" + std::to_string(i)), "App " + std::to_string(i), {}, at(i));
    auto tenth = store.items[9];
    ASSERT_TRUE(store.insert(tenth.clip, std::nullopt, "org.example", at(100)));
    EXPECT_EQ(store.items.front().id, tenth.id);
    EXPECT_EQ(store.items.front().sourceName, tenth.sourceName);  // an absent name keeps the old one
    EXPECT_EQ(store.items.front().sourceBundleID, "org.example");
    EXPECT_EQ(store.items.front().copiedAt, at(100));
    EXPECT_EQ(store.items.size(), 12u);

    // A 12 MiB pin moves to the front on the pinned budget; unpinned, the same copy is refused.
    ClipStore big;
    big.insert(text("a"), {}, {}, at(0));
    auto large = sized(12 * MiB);
    big.items.push_back({newEntryId(), large, true, {}, {}, at(0)});
    EXPECT_TRUE(big.insert(large, {}, {}, at(1)));
    EXPECT_EQ(big.items.front().clip, large);
    ASSERT_TRUE(big.pin(big.items.front().id));  // unpins
    big.insert(text("b"), {}, {}, at(2));
    EXPECT_FALSE(big.insert(large, {}, {}, at(3)));
    EXPECT_EQ(big.items.front().clip.text, "b");
}

TEST(ClipStore, OnlyPinsHeldMeansNoEviction) {
    ClipStore store;
    store.items.push_back(entry("p", true));
    EXPECT_TRUE(store.insert(text("n"), {}, {}, at(0)));
    EXPECT_EQ(store.items.size(), 2u);
}

TEST(ClipStore, PinsRespectThePinnedBudget) {
    ClipStore store;
    store.items.push_back({newEntryId(), sized(10 * MiB, 'a'), true, {}, {}, at(0)});
    store.insert(sized(7 * MiB, 'b'), {}, {}, at(0));
    auto id = store.items.front().id;
    EXPECT_FALSE(store.pin(id));
    EXPECT_FALSE(store.items.front().pinned);
    EXPECT_FALSE(store.pin("00000000-0000-0000-0000-000000000000"));

    // Unpinning always works, even past the count limit.
    ClipStore full;
    for (int i = 0; i < 50; ++i) full.insert(text("u" + std::to_string(i)), {}, {}, at(i));
    full.items.push_back(entry("p", true));
    EXPECT_TRUE(full.pin(full.items.back().id));
    EXPECT_EQ(full.unpinnedCount(), 51u);
}

TEST(ClipStore, RestoresPinsFromTheEndAndHistoryFromTheStart) {
    ClipStore store;
    std::vector<ClipStore::Entry> pins{{newEntryId(), sized(10 * MiB, 'a'), true, {}, {}, at(0)},
                                       {newEntryId(), sized(10 * MiB, 'b'), true, {}, {}, at(0)}};
    store.restorePinned(pins);
    ASSERT_EQ(store.items.size(), 1u);
    EXPECT_EQ(store.items[0].clip.text[0], 'b');

    std::vector<ClipStore::Entry> history;
    for (int i = 0; i < 60; ++i) history.push_back(entry("h" + std::to_string(i), false));
    history.push_back(entry("h0", false));  // a duplicate is skipped
    store.restoreUnpinned(history);
    EXPECT_EQ(store.unpinnedCount(), 50u);
    EXPECT_EQ(store.items[1].clip.text, "h0");
    EXPECT_EQ(store.items.back().clip.text, "h49");

    // Pins go ahead of what is there in their own order; a clip already held, or pinned
    // twice, is kept once (the later record).
    ClipStore merged;
    merged.items.push_back(entry("held", false));
    std::vector<ClipStore::Entry> more{entry("p1", true), entry("p2", true), entry("held", true), entry("p1", true),
                                       entry("p3", true)};
    merged.restorePinned(more);
    std::vector<std::string> order;
    for (const auto& e : merged.items) order.push_back(e.clip.text);
    EXPECT_EQ(order, (std::vector<std::string>{"p2", "p1", "p3", "held"}));
    EXPECT_EQ(merged.items[1].id, more[3].id);
}

// A start with 2,000 pins, many of them repeats, some of a clip the history holds, of all
// three kinds (a text, a file list and an image with the same bytes are three clips), over a
// budget that keeps about half: the result is the one a pin-by-pin merge into the front gives.
TEST(ClipStore, RestoringThousandsOfPinsKeepsTheOrderOfAMergeOneByOne) {
    auto clipNumber = [](int i) {
        std::string name = "pin " + std::to_string(i % 1'200);  // records past 1,200 repeat earlier ones
        switch (i % 3) {
        case 0: return Clip::makeText(name);
        case 1: return Clip::makeFiles({name});
        default: return Clip::makeImage(Bytes(name.begin(), name.end()), true);
        }
    };
    std::vector<ClipStore::Entry> records;
    for (int i = 0; i < 2'000; ++i)
        records.push_back({newEntryId(), clipNumber(i * 7 % 2'000), i % 97 != 0, {}, {}, at(i)});
    records.push_back({newEntryId(), text(""), true, {}, {}, at(0)});

    ClipStore store;
    store.pinnedBytes = 8'000;
    for (int i : {3, 1'000, 7})  // already held: kept where they are, not restored again
        store.items.push_back({newEntryId(), clipNumber(i), i == 7, {}, {}, at(0)});
    auto reference = store;
    // The merge as it was: each pin from the last back checked against everything so far.
    std::size_t pinned = reference.items[2].clip.bytes();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        bool held = std::any_of(reference.items.begin(), reference.items.end(),
                                [&](const ClipStore::Entry& e) { return e.clip == it->clip; });
        if (!it->pinned || it->clip.bytes() == 0 || pinned + it->clip.bytes() > reference.pinnedBytes || held) continue;
        reference.items.insert(reference.items.begin(), *it);
        pinned += it->clip.bytes();
    }

    store.restorePinned(records);
    ASSERT_EQ(store.items.size(), reference.items.size());
    EXPECT_GT(store.pinnedCount(), 500u);
    EXPECT_LT(store.pinnedCount(), 1'500u);
    for (std::size_t i = 0; i < store.items.size(); ++i) {
        ASSERT_EQ(store.items[i], reference.items[i]) << "at " << i;
    }
    // The held ones stay at the end, in their order, once each.
    EXPECT_EQ(store.items[store.items.size() - 3].clip, clipNumber(3));
    EXPECT_EQ(store.items.back().clip, clipNumber(7));
}

TEST(ClipStore, SearchFindsTextTitlesAndSourcesPinsFirst) {
    ClipStore store;
    store.insert(text("Hello World"), "Text Editor", {}, at(0));
    store.insert(text("line one\nline two"), {}, {}, at(1));
    store.insert(Clip::makeFiles({"/home/u/Report.pdf"}), "Files", {}, at(2));
    store.insert(text("ÉCOLE"), {}, {}, at(3));
    store.insert(text("pinned hello"), {}, {}, at(4));
    store.pin(store.items.front().id);
    store.insert(text("newest"), {}, {}, at(5));

    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    for (const auto& [query, found] : std::initializer_list<Case>{
             {"   ", {"pinned hello", "newest", "ÉCOLE", "Rep", "line one\nline two", "Hello World"}},
             {"hello", {"pinned hello", "Hello World"}},
             {"TEXT EDITOR", {"Hello World"}},
             {"report", {"Rep"}},
             {"home", {}},  // folders of a path are not searched
             {"one line", {"line one\nline two"}},
             {"école", {"ÉCOLE"}},
             {" newest \n", {"newest"}},
         }) {
        SCOPED_TRACE(query);
        EXPECT_EQ(texts(store.results(query)), found);
    }
}

TEST(ClipStore, RemoveAndClearUnpinned) {
    ClipStore store;
    store.insert(text("a"), {}, {}, at(0));
    store.insert(text("b"), {}, {}, at(1));
    store.pin(store.items.front().id);
    store.insert(text("c"), {}, {}, at(2));
    store.remove("not-there");
    EXPECT_EQ(store.items.size(), 3u);
    store.clearUnpinned();
    EXPECT_EQ(texts(store.items), (std::vector<std::string>{"b"}));
    store.remove(store.items.front().id);
    EXPECT_TRUE(store.items.empty());
}
