// The accessibility bus counts most fields' offsets in characters (code points); the program
// counts UTF-16 units. The two conversions at that seam, across letters that take two units.
#include <gtest/gtest.h>

#include <limits>

#include "platform/linux/AtspiAccessibility.h"

using platform::linux_desktop::characterIndex;
using platform::linux_desktop::utf16Units;

TEST(AtspiOffsets, CharactersAndUtf16UnitsConvertBothWays) {
    // "a", "ö" (one unit), an emoji (two units), "b".
    const std::string text = "a\xC3\xB6\xF0\x9F\x98\x80" "b";
    struct Case {
        long characters, units;
    };
    for (const auto& c : std::initializer_list<Case>{{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}}) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(utf16Units(text, c.characters), c.units);
        EXPECT_EQ(characterIndex(text, c.units), c.characters);
    }
    // Past the end: the whole text; a unit inside the emoji's pair counts the emoji as passed.
    EXPECT_EQ(utf16Units(text, std::numeric_limits<long>::max()), 5);
    EXPECT_EQ(characterIndex(text, 3), 3);
    EXPECT_EQ(characterIndex(text, 99), 4);
    // A malformed byte is one character of one unit.
    EXPECT_EQ(utf16Units("\xFFz", 2), 2);
    EXPECT_EQ(utf16Units("", 3), 0);
}
