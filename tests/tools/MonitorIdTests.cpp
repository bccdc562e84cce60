/*
 * Checks how a monitor is recognised again: an identity is read from an EDID block, its serial
 * text and connector name are cleaned up, and the identity is then looked up in a list. The blocks
 * come from the helpers in Edid.h, and tests damage copies of them to reach one particular
 * refusal. The lookup tests build identities directly, without any EDID.
 */
#include <gtest/gtest.h>

#include "tools/Edid.h"
#include "tools/MonitorId.h"

namespace tools {
namespace {

using test::edid;
using Bytes = std::vector<std::uint8_t>;

TEST(MonitorIdentity, ComesOnlyFromAWholeSoundEdid) {
    auto good = edid({.vendor = 0x10AC, .model = 0xA0C4, .serial = 0x12345678});
    auto id = MonitorId::fromEdid(good, std::nullopt, std::string("  DP-1 \n"));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->vendor, 0x10ACu);   // big-endian
    EXPECT_EQ(id->model, 0xA0C4u);    // little-endian
    EXPECT_EQ(id->serial, 0x12345678u);
    EXPECT_EQ(id->asciiSerial, std::nullopt);
    EXPECT_EQ(id->location, "DP-1");

    // One byte short of a base block; the content is otherwise unchanged.
    auto shortOne = Bytes(good.begin(), good.end() - 1);
    auto badHeader = good;
    badHeader[7] = 0x01;
    // The checksum is repaired after the header is damaged, so the header is the one thing left to
    // refuse.
    test::fixChecksum(badHeader);
    auto misSummed = good;
    // Here the checksum is left as it was, so a single flipped bit makes the block fail.
    misSummed[20] ^= 0x01;
    auto vendorZero = edid({.vendor = 0});
    auto withExtension = good;
    // The added 128 bytes of 0xAB sum to 128 modulo 256, so a checksum taken over all 256 bytes
    // would fail; the block passes because the sum stops at byte 127.
    withExtension.resize(256, 0xAB);  // only the base block counts
    struct Case {
        const char* name;
        Bytes bytes;
        bool identity;
    };
    for (const auto& c : std::initializer_list<Case>{{"127 bytes", shortOne, false},
                                                     {"header", badHeader, false},
                                                     {"checksum", misSummed, false},
                                                     {"vendor 0", vendorZero, false},
                                                     {"extension block", withExtension, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MonitorId::fromEdid(c.bytes, std::nullopt, std::nullopt).has_value(), c.identity);
    }
}

// The text in the EDID wins over the fallback, and both are trimmed. A text or location of nothing
// but white space counts as absent, not as an empty string.
TEST(MonitorIdentity, TakesTheSerialTextFromTheEdidElseTheFallback) {
    auto withText = MonitorId::fromEdid(edid({.serialText = "AB12 "}), std::string("other"), std::string("  "));
    ASSERT_TRUE(withText);
    EXPECT_EQ(withText->asciiSerial, "AB12");
    EXPECT_EQ(withText->location, std::nullopt);
    auto fallback = MonitorId::fromEdid(edid(), std::string(" X9 \n"), std::nullopt);
    EXPECT_EQ(fallback->asciiSerial, "X9");
    EXPECT_EQ(MonitorId::fromEdid(edid(), std::string("\t"), std::nullopt)->asciiSerial, std::nullopt);
}

// The descriptors sit at 54, 72, 90 and 108, 18 bytes apart, and are searched in that order. One
// with blank text is passed over and the search goes on.
TEST(EdidSerialDescriptor, IsTheFirstTaggedDescriptorWithText) {
    auto base = edid();
    struct Descriptor {
        std::size_t offset;
        std::uint8_t tag;
        std::string text;
        std::uint8_t byte4 = 0;
    };
    struct Case {
        const char* name;
        std::vector<Descriptor> descriptors;
        std::optional<std::string> serial;
    };
    // The literal with \x01 is split because a hex escape would otherwise take the following B as
    // another digit. The text with a zero byte needs its length given, or the string would end at
    // that byte.
    for (const auto& c : std::initializer_list<Case>{
             {"at offset 90", {{90, 0xFF, "AB12 "}}, "AB12"},
             {"at offset 54", {{54, 0xFF, "S1"}}, "S1"},
             {"only spaces, then another", {{54, 0xFF, "   "}, {108, 0xFF, "Z7"}}, "Z7"},
             {"a monitor name is not a serial", {{54, 0xFC, "DELL U2720Q"}}, std::nullopt},
             {"byte 4 not zero", {{72, 0xFF, "AB12", 0x01}}, std::nullopt},
             {"thirteen characters, no line end", {{90, 0xFF, "ABCDEFGHIJKLM"}}, "ABCDEFGHIJKLM"},
             {"unprintable bytes skipped", {{90, 0xFF, std::string("A\x01" "B\x7F" "C")}}, "ABC"},
             {"stops at a zero byte", {{90, 0xFF, std::string("AB\0CD", 5)}}, "AB"},
             {"none", {}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean copy, so descriptors of an earlier case do not remain.
        auto e = base;
        for (auto& d : c.descriptors) test::putDescriptor(e, d.offset, d.tag, d.text, d.byte4);
        EXPECT_EQ(parseAsciiSerial(e), c.serial);
    }
    // A block shorter than 128 bytes gives no serial.
    EXPECT_EQ(parseAsciiSerial(Bytes(127, 0)), std::nullopt);
}

// A leading "card", digits and a hyphen are removed if something follows them. Without digits, or
// with nothing after the hyphen, the text stays whole.
TEST(MonitorLocation, IsTheConnectorName) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::string> location;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"DP-1", "DP-1"},
             {"card0-DP-1", "DP-1"},          // a sysfs connector entry
             {"card12-HDMI-A-2\n", "HDMI-A-2"},
             {" eDP-1 ", "eDP-1"},
             {"cardX-DP-1", "cardX-DP-1"},    // not a card prefix
             {"card0-", "card0-"},            // nothing after it: kept as found
             {"  ", std::nullopt},
             {"", std::nullopt},
             {std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        EXPECT_EQ(normalizeLocation(c.text), c.location);
    }
}

// Vendor and model are the same unless a case says otherwise, so the cases differ just in the
// fields they spell out.
MonitorId mon(std::uint32_t serial, std::optional<std::string> text = {}, std::optional<std::string> location = {},
              std::uint32_t model = 0xA0C4) {
    return {0x10AC, model, serial, std::move(text), std::move(location)};
}

// Entries of another model, or with a conflicting serial or serial text, drop out; serial 0
// conflicts with none. If several are left, the serial text and then the location may decide. An
// exact serial is not preferred over 0: 1234 against 0 and 1234 stays undecided. When more than
// one entry still fits, there is no index, not the first one.
TEST(MonitorMatching, PicksOneEntryOrNone) {
    struct Case {
        const char* name;
        MonitorId monitor;
        std::vector<MonitorId> list;
        std::optional<std::size_t> index;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"the only one of its model", mon(1), {mon(9, {}, {}, 0x1111), mon(1)}, 1},
             {"serial 0 matches any serial", mon(0), {mon(777)}, 0},
             {"a differing serial", mon(1234), {mon(5)}, std::nullopt},
             {"differing serial texts", mon(0, "A"), {mon(0, "B")}, std::nullopt},
             {"another model", mon(1), {mon(1, {}, {}, 0x2222)}, std::nullopt},
             {"serial 0 and 1234 both match; serial text decides", mon(1234, "S2"), {mon(0), mon(1234, "S2")}, 1},
             {"serial 0 and 1234 both match; location decides", mon(1234, {}, "DP-2"), {mon(0, {}, "DP-1"), mon(1234, {}, "DP-2")}, 1},
             {"serial 0 and 1234 both match, nothing decides", mon(1234), {mon(0), mon(1234)}, std::nullopt},
             {"identical twins, told apart by location", mon(0, {}, "HDMI-A-1"), {mon(0, {}, "DP-1"), mon(0, {}, "HDMI-A-1")}, 1},
             {"identical twins without a location", mon(0), {mon(0, {}, "DP-1"), mon(0, {}, "HDMI-A-1")}, std::nullopt},
             {"twins at the same location", mon(0, {}, "DP-1"), {mon(0, {}, "DP-1"), mon(0, {}, "DP-1")}, std::nullopt},
             {"text undecided, location decides", mon(0, "S", "DP-2"), {mon(0, "S", "DP-1"), mon(0, "S", "DP-2")}, 1},
             {"empty list", mon(1), {}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.monitor.uniqueIndex(c.list), c.index);
    }
}

}  // namespace
}  // namespace tools
