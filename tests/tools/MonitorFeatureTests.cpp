/*
 * Checks the messages that read and set a monitor's brightness and volume over DDC/CI. Requests
 * are compared byte by byte, replies are decoded in a strict and a tolerant way, and percentages
 * are turned into raw values. The tests are independent of each other and need no monitor, as they
 * work on byte buffers and numbers alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/MonitorFeature.h"

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The last byte is the XOR of the seed and the bytes before it. For a brightness read, 0x6E ^ 0x51
// = 0x3F, and 0x3F ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC; the legacy seed 0x6E alone gives 0xFD. A set
// carries its value high byte first, so 0x1234 travels as 0x12, 0x34.
TEST(MonitorRequest, CarriesTheCodeValueAndChecksumOfEitherSeed) {
    struct Case {
        MonitorFeature feature;
        std::optional<std::uint16_t> value;
        bool legacy;
        Bytes bytes;
    };
    for (const auto& c : std::initializer_list<Case>{
             {MonitorFeature::brightness, std::nullopt, false, {0x82, 0x01, 0x10, 0xAC}},
             {MonitorFeature::brightness, std::nullopt, true, {0x82, 0x01, 0x10, 0xFD}},
             {MonitorFeature::volume, std::nullopt, false, {0x82, 0x01, 0x62, 0xDE}},
             {MonitorFeature::volume, std::nullopt, true, {0x82, 0x01, 0x62, 0x8F}},
             // Sets always sum both addresses; the legacy flag changes nothing.
             {MonitorFeature::brightness, 40, false, {0x84, 0x03, 0x10, 0x00, 0x28, 0x80}},
             {MonitorFeature::brightness, 40, true, {0x84, 0x03, 0x10, 0x00, 0x28, 0x80}},
             {MonitorFeature::volume, 0x1234, false, {0x84, 0x03, 0x62, 0x12, 0x34, 0xFC}},
         }) {
        SCOPED_TRACE(testing::Message() << int(c.feature) << " value " << c.value.value_or(-1) << " legacy " << c.legacy);
        auto bytes = request(c.feature, c.value, c.legacy);
        EXPECT_EQ(bytes, c.bytes);
        // On the wire the destination 0x6E and the source 0x51 (or only 0x6E) precede the
        // buffer, and the whole message sums to zero.
        std::uint8_t sum = c.legacy && !c.value ? 0x6E : 0x6E ^ 0x51;
        // Summing here means XOR. The checksum is part of the buffer, so a right one cancels
        // everything before it.
        for (auto b : bytes) sum ^= b;
        EXPECT_EQ(sum, 0);
    }
}

TEST(MonitorFeatures, AreTheTwoCodesInProbingOrder) {
    EXPECT_EQ(monitorFeature(0x10), MonitorFeature::brightness);
    EXPECT_EQ(monitorFeature(0x62), MonitorFeature::volume);
    EXPECT_EQ(monitorFeature(0x12), std::nullopt);
    EXPECT_EQ(kMonitorFeatures[0], MonitorFeature::brightness);
    EXPECT_EQ(title(MonitorFeature::volume), "Speaker volume");
}

// A reply to a get with the checksum set right unless `sum` overrides it.
Bytes reply(std::uint8_t code, std::uint8_t type, std::uint16_t maximum, std::uint16_t current,
            std::optional<std::uint8_t> sum = std::nullopt) {
    Bytes r{0x6E, 0x88, 0x02, 0x00, code, type, std::uint8_t(maximum >> 8), std::uint8_t(maximum),
            std::uint8_t(current >> 8), std::uint8_t(current)};
    // The seed 0x50 takes part in the checksum but is not in the buffer. For maximum 100 and
    // current 50 the result is 0xF2, as in the example written out below.
    std::uint8_t x = 0x50;
    for (auto b : r) x ^= b;
    r.push_back(sum.value_or(x));
    return r;
}

// Strict decoding needs a right checksum and a current value within the maximum. Tolerant decoding
// lowers a current value above the maximum to it, and accepts a wrong checksum if the rest is
// plausible: type 0 or 1, a maximum up to 1000, and a current value not too far above it (355
// passes for 100, 356 does not). With a right checksum those limits on type and maximum do not
// apply.
TEST(MonitorReply, DecodesStrictlyAndTolerantly) {
    // None of the replies built with this value has a true checksum of 0, so it is wrong in each
    // of them.
    constexpr std::uint8_t kBad = 0x00;
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<MonitorValue> strict, tolerant;
    };
    auto shortReply = reply(0x10, 0, 100, 50);
    shortReply.pop_back();
    auto longReply = reply(0x10, 0, 100, 50);
    longReply.push_back(0);
    auto badResult = reply(0x10, 0, 100, 50);
    badResult[3] = 0x01;
    // The same bit is flipped in the result byte and in the checksum, so the XOR still holds and
    // the refusal comes from the result alone.
    badResult[10] ^= 0x01;  // checksum still right
    for (const auto& c : std::initializer_list<Case>{
             {"example", {0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2}, MonitorValue{50, 100}, MonitorValue{50, 100}},
             {"10 bytes", shortReply, std::nullopt, std::nullopt},
             {"12 bytes", longReply, std::nullopt, std::nullopt},
             {"another feature's code", reply(0x62, 0, 100, 50), std::nullopt, std::nullopt},
             {"an error result", badResult, std::nullopt, std::nullopt},
             {"maximum 0", reply(0x10, 0, 0, 0), std::nullopt, std::nullopt},
             {"maximum 0, bad sum", reply(0x10, 0, 0, 0, kBad), std::nullopt, std::nullopt},
             {"current above maximum", reply(0x10, 0, 100, 120), std::nullopt, MonitorValue{100, 100}},
             {"bad sum, plausible", reply(0x10, 0, 100, 30, kBad), std::nullopt, MonitorValue{30, 100}},
             {"bad sum, current 300", reply(0x10, 0, 100, 300, kBad), std::nullopt, MonitorValue{100, 100}},
             {"bad sum, current 355", reply(0x10, 1, 100, 355, kBad), std::nullopt, MonitorValue{100, 100}},
             {"bad sum, current 356", reply(0x10, 0, 100, 356, kBad), std::nullopt, std::nullopt},
             {"bad sum, maximum 1000", reply(0x10, 0, 1000, 10, kBad), std::nullopt, MonitorValue{10, 1000}},
             {"bad sum, maximum 1001", reply(0x10, 0, 1001, 10, kBad), std::nullopt, std::nullopt},
             {"bad sum, type 2", reply(0x10, 2, 100, 10, kBad), std::nullopt, std::nullopt},
             {"good sum, type 2, large maximum", reply(0x10, 2, 5000, 4000), MonitorValue{4000, 5000}, MonitorValue{4000, 5000}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(MonitorFeature::brightness, c.bytes, false), c.strict);
        EXPECT_EQ(decode(MonitorFeature::brightness, c.bytes, true), c.tolerant);
    }
}

// 37.5 percent of 100 rounds up to 38, and half of 255 is 127.5, which gives 128. Percentages
// outside 0 to 100, infinities included, go to the nearer end, and NaN gives 0.
TEST(MonitorValueScaling, RoundsHalvesAwayAndClamps) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::uint16_t maximum;
        double percent;
        std::uint16_t raw;
    };
    for (auto c : std::initializer_list<Case>{
             {100, 37.5, 38}, {255, 50, 128}, {100, 0, 0}, {100, 100, 100}, {100, 150, 100}, {100, -3, 0},
             {100, nan, 0}, {100, inf, 100}, {100, -inf, 0}, {65535, 100, 65535}, {1, 49.9, 0}, {1, 50, 1},
         }) {
        SCOPED_TRACE(testing::Message() << c.maximum << " at " << c.percent);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        EXPECT_EQ((MonitorValue{0, c.maximum}.scaled(c.percent)), c.raw);
    }
}

// Unlike scaling, which clamps, this check refuses: 100.0001 is not settable, although scaling
// would treat it as 100.
TEST(MonitorSetPercent, TakesFiniteNumbersFromZeroToHundred) {
    for (double p : {0.0, 100.0, 42.5}) EXPECT_TRUE(settablePercent(p)) << p;
    for (double p : {100.0001, -0.5, std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(settablePercent(p)) << p;
}

}  // namespace
}  // namespace tools
