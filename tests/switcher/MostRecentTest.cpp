/*
 * Checks the most-recently-used list by touching, upgrading and removing entries on a fresh list
 * in each test, then comparing what is left and in which order.
 */
#include <gtest/gtest.h>

#include "switcher/MostRecent.h"

namespace switcher_tests {
namespace {

using switcher::MRUEntry;
using switcher::UnifiedMRU;
using switcher::WindowKey;

TEST(UnifiedMRU, TouchMovesToTheFrontWithoutDuplicatesAndKeepsTheLimit) {
    UnifiedMRU mru;
    mru.touch(MRUEntry::window(1, 10));
    mru.touch(MRUEntry::app(2));
    mru.touch(MRUEntry::window(1, 10));
    EXPECT_EQ(mru.entries, (std::vector{MRUEntry::window(1, 10), MRUEntry::app(2)}));
    auto before = mru.entries;
    mru.touch(MRUEntry::window(1, 10));
    EXPECT_EQ(mru.entries, before);

    for (int i = 0; i < 200; ++i) mru.touch(MRUEntry::window(5, static_cast<platform::WindowId>(100 + i)));
    EXPECT_EQ(mru.entries.size(), 200u);
    // 202 different entries were touched by now, so the first two have dropped off the end.
    EXPECT_EQ(mru.entries.back(), MRUEntry::window(5, 100));
    mru.touch(MRUEntry::app(9));
    EXPECT_EQ(mru.entries.size(), 200u);
    EXPECT_EQ(mru.entries.back(), MRUEntry::window(5, 101)) << "the oldest goes";
}

TEST(UnifiedMRU, UpgradeRemoveAllAndRanks) {
    UnifiedMRU mru;
    WindowKey key{{3, 30}};
    mru.touch(MRUEntry::element(key));
    mru.touch(MRUEntry::app(4));
    // The element was behind app(4); its upgrade to a window also brings it to the front.
    mru.upgradeElement(key, 30, 3);
    EXPECT_EQ(mru.entries, (std::vector{MRUEntry::window(3, 30), MRUEntry::app(4)}));

    mru.touch(MRUEntry::element({{4, 41}}));
    mru.touch(MRUEntry::window(4, 40));
    // Drops both kinds of entry touched for pid 4, the element and the window, along with its
    // application entry.
    mru.removeAll(4);
    EXPECT_EQ(mru.entries, (std::vector{MRUEntry::window(3, 30)}));

    auto ranks = UnifiedMRU::rankMap({MRUEntry::app(1), MRUEntry::app(2), MRUEntry::app(1)});
    // A repeated entry keeps its first position: app(1) stands at 0 and 2 and ranks 0.
    EXPECT_EQ(ranks.at(MRUEntry::app(1)), 0);
    EXPECT_EQ(ranks.at(MRUEntry::app(2)), 1);
    EXPECT_NE(MRUEntry::app(1), MRUEntry::window(1, 0));
}

}  // namespace
}  // namespace switcher_tests
