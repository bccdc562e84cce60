// The rules model: validation, the stored document read rule by rule, and the comparisons
// behind the matchers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "awake/AwakeOptions.h"
#include "awake/RuleMatching.h"

namespace awake_tests {

using awake::AwakeOptions;
using awake::AwakeRule;
using Kind = awake::AwakeRule::Kind;
using Json = nlohmann::json;

// The messages are compared in full, and a valid rule yields no error at all.
TEST(RulesModel, Validation) {
    const std::string value = "Enter a value before enabling this rule.";
    const std::string percent = "Enter a whole percentage from 0 to 100.";
    const std::string minutes = "Enter whole minutes from 1 to 1440.";
    const std::string app = "Enter an app name or application ID.";
    struct Case {
        Kind kind;
        std::string value;
        std::optional<std::string> error;
    };
    // Blank text gets the general message, whatever the kind asks for. Only then does the kind's
    // own format count: " .app " is not blank, but nothing is left once the spaces and the suffix
    // are gone, so it gets the app message. "-0" reads as 0 and is in range. The twenty nines do
    // not fit 64 bits and are refused like any number out of range.
    for (auto& c : std::vector<Case>{
             {Kind::active, "  Firefox.app  ", std::nullopt},
             {Kind::active, ".APP", app},
             {Kind::running, " .app ", app},
             {Kind::active, "   ", value},
             {Kind::level, "100", std::nullopt},
             {Kind::level, "+0", std::nullopt},
             {Kind::level, "-0", std::nullopt},
             {Kind::level, "101", percent},
             {Kind::level, "-1", percent},
             {Kind::level, "50%", percent},
             {Kind::level, "5 0", percent},
             {Kind::level, "", value},
             {Kind::idle, "1440", std::nullopt},
             {Kind::idle, "0", minutes},
             {Kind::idle, "1441", minutes},
             {Kind::idle, "4.5", minutes},
             {Kind::idle, "99999999999999999999", minutes},
             {Kind::vpn, "", std::nullopt},
             {Kind::cisco, "anything", std::nullopt},
             {Kind::external, "", std::nullopt},
             {Kind::mirror, "", std::nullopt},
             {Kind::ac, "", std::nullopt},
             {Kind::battery, "", std::nullopt},
             {Kind::charging, "", std::nullopt},
             // On Linux the network name can be read: the rule works like any other.
             {Kind::wifi, "Home", std::nullopt},
             {Kind::wifi, " ", value},
         }) {
        SCOPED_TRACE(std::string(awake::title(c.kind)) + " '" + c.value + "'");
        // The rule is passed switched off and without an id: the error must depend on kind and
        // value alone, so it can be shown before the rule is enabled.
        EXPECT_EQ(awake::validationError({"", c.kind, c.value, false}), c.error);
    }
    // The count must follow when a kind is added or removed.
    EXPECT_EQ(awake::availableCases().size(), 18u);
    EXPECT_EQ(awake::kindFromTitle("Wi-Fi name"), Kind::wifi);
    // Titles are matched with their exact case. The stored document names a kind by its title, so
    // a changed title would make rules stored under the old one unreadable.
    EXPECT_EQ(awake::kindFromTitle("wi-fi name"), std::nullopt);
    EXPECT_EQ(awake::hint(Kind::idle), "Minutes (1 to 1440)");
    EXPECT_EQ(awake::hint(Kind::vpn), std::nullopt);
}

TEST(RulesModel, StoredDocumentLoadsRuleByRule) {
    const char* a = "0A0B0C0D-0000-4000-8000-000000000001";
    // The id is stored in lower case and must load as the upper case form in a.
    Json known = {{"id", "0a0b0c0d-0000-4000-8000-000000000001"}, {"kind", "USB device"}, {"value", "Key"}, {"enabled", true}};
    Json newer = {{"id", "0A0B0C0D-0000-4000-8000-000000000002"}, {"kind", "Moon phase"}, {"value", "full"},
                  {"enabled", true}, {"extra", {1, 2}}};
    // The kind is known here, but an id that is no UUID is enough to make the rule unreadable.
    Json broken = {{"id", "not-a-uuid"}, {"kind", "On battery"}, {"value", ""}, {"enabled", false}};
    Json doc = {{"rules", {known, newer, broken}}, {"all", true}, {"sound", "yes"}, {"hideIcon", true}};

    auto o = AwakeOptions::fromJson(doc);
    ASSERT_EQ(o.rules.size(), 1u);
    EXPECT_EQ(o.rules[0], (AwakeRule{a, Kind::usb, "Key", true}));
    EXPECT_TRUE(o.all);
    EXPECT_TRUE(o.hideIcon);
    EXPECT_FALSE(o.sound);      // of the wrong type: its default
    EXPECT_EQ(o.cutoff, 10);    // missing: its default
    // Unreadable rules are held as JSON text. The library keeps object keys sorted, so dump gives
    // the same text whatever order the keys were written in.
    EXPECT_EQ(o.keptAsStored, (std::vector<std::string>{newer.dump(), broken.dump()}));

    // Written back: the readable rule in canonical form, the others exactly as found, and
    // every option key.
    auto written = o.toJson();
    // Kept rules are written after the readable ones, the unknown "extra" key included, so saving
    // the options loses nothing of a rule that could not be read.
    EXPECT_EQ(written["rules"][1], newer);
    EXPECT_EQ(written["rules"][2], broken);
    EXPECT_EQ(written["rules"][0]["id"], a);
    for (auto key : {"rules", "all", "sound", "showEnd", "cutoff", "preventDiskIdle", "hideIcon", "iconPath",
                     "startSound", "endSound"})
        EXPECT_TRUE(written.contains(key)) << key;
    // Reading the written form must give equal options, kept rules included, or each save and load
    // would change the document a little.
    EXPECT_EQ(AwakeOptions::fromJson(written), o);

    // The first four shapes are no options object, so everything takes its default and the cutoff
    // is 10. The last is an object whose "rules" has the wrong type: that key alone falls back,
    // and the cutoff of 30 is still read.
    for (auto& shape : {Json(nullptr), Json::array({known}), Json("not json"), Json(42),
                        Json{{"rules", "none"}, {"cutoff", 30}}}) {
        SCOPED_TRACE(shape.dump());
        auto read = AwakeOptions::fromJson(shape);
        EXPECT_TRUE(read.rules.empty());
        EXPECT_EQ(read.cutoff, shape.is_object() ? 30 : 10);
    }
    // The settings store may hold the document as text; text nested too deep reads as defaults.
    EXPECT_EQ(AwakeOptions::fromJson(Json(doc.dump())), o);
    // The "all" key stands before the deep part, yet the whole document must read as defaults: a
    // text that is refused is not used in part.
    EXPECT_EQ(AwakeOptions::fromJson(Json(R"({"all":true,"rules":[)" + std::string(100000, '[') +
                                          std::string(100000, ']') + "]}")),
              AwakeOptions{});
    EXPECT_EQ(AwakeOptions::fromJson(std::nullopt), AwakeOptions{});
}

TEST(RulesModel, WholeNumbers) {
    // One sign and surrounding spaces are accepted, and digits are read as decimal, so "045" is 45
    // and not octal 37. The limits are those of a signed 64-bit number: 9223372036854775808 fits
    // with a minus sign and is refused without one.
    for (auto [text, number] : std::initializer_list<std::pair<const char*, std::optional<long long>>>{
             {" 45 ", 45}, {"+45", 45}, {"045", 45}, {"-0", 0}, {"-9223372036854775808", INT64_MIN},
             {"9223372036854775808", std::nullopt}, {"4.5", std::nullopt}, {"1e3", std::nullopt},
             {"+-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(awake::wholeNumber(text), number);
    }
}

TEST(RulesMatching, AppsAndVolumes) {
    struct AppCase {
        const char* query;
        std::optional<std::string> bundle, name;
        bool match;
    };
    // Case, outer spaces and the .app suffix are ignored, but the rest must equal the whole bundle
    // id or the whole name; either one may be absent. A query with nothing left matches nothing,
    // even an app named ".app" or one with empty names. Otherwise a blank query would match every
    // nameless app.
    for (auto& c : std::vector<AppCase>{
             {"Firefox", "firefox", "Firefox", true},
             {" firefox.APP ", std::nullopt, "Firefox", true},
             {"org.mozilla.firefox", "org.mozilla.firefox", std::nullopt, true},
             {"Fire", "firefox", "Firefox", false},
             {".app", "firefox", ".app", false},
             {"", "", "", false},
         }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(awake::matchesApp(c.query, c.bundle, c.name), c.match);
    }
    // Either the label or the third argument may match, each as a whole, so "back" does not find
    // BACKUP. A blank query is refused even when the names are empty too.
    EXPECT_TRUE(awake::matchesVolume("backup", std::string("BACKUP"), "sdb1"));
    EXPECT_TRUE(awake::matchesVolume("SDB1", std::string("BACKUP"), "sdb1"));
    EXPECT_TRUE(awake::matchesVolume("sdb1", std::string(""), "sdb1"));
    EXPECT_FALSE(awake::matchesVolume("back", std::string("BACKUP"), "sdb1"));
    EXPECT_FALSE(awake::matchesVolume("  ", std::nullopt, ""));
}

TEST(RulesMatching, TunnelInterfaces) {
    struct Case {
        platform::NetworkInterface interface;
        bool vpn;
    };
    // A name that looks like a tunnel is not enough: the interface needs a usable address.
    // Loopback, link-local and unspecified addresses do not count, so the second ppp0 fails
    // despite having six. An IPv6 address is enough for ipsec0 but not for tun0.
    for (auto& c : std::vector<Case>{
             {{"ppp0", {"10.8.0.2"}, {}}, true},
             {{"ipsec0", {}, {"2001:db8::5"}}, true},
             {{"tun0", {"10.8.0.2"}, {}}, true},
             {{"wg0", {"10.9.0.1"}, {}}, true},
             {{"tun0", {}, {"2001:db8::5"}}, false},   // tunnels count by IPv4 only
             {{"ppp0", {"169.254.3.4", "127.0.0.1", "0.0.0.0"}, {"fe80::1", "::1", "::"}}, false},
             {{"wlan0", {"192.168.1.20"}, {}}, false},
             {{"ppp0", {" 10.1.1.1 "}, {}}, true},
         }) {
        SCOPED_TRACE(c.interface.name);
        EXPECT_EQ(awake::hasActiveVPN({c.interface}), c.vpn);
    }
}

}  // namespace awake_tests
