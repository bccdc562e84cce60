// The link grammar: what each link text asks for, and every way a link is refused.
#include <gtest/gtest.h>

#include "app/DesktopNeeds.h"
#include "app/LinkOpener.h"
#include "app/ToolLink.h"
#include "awake/AwakeRuntime.h"
#include "settings/SettingsRuntime.h"
#include "snapping/SnappingRuntime.h"
#include "support/TestDesktop.h"

using app::ToolLink;

namespace {

// Builds texts at the length limit. A unit can be several characters long, such as the
// percent-encoded "e%CC%81", so times counts units and not bytes.
std::string repeated(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The routes the program's runtimes add.
struct ProgramRoutes {
    // The awake and snapping runtimes are given settings, whose links table is the one parse()
    // consults. The voice routes are added under this object as owner and removed in the
    // destructor body, while settings and pending are still alive.
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    awake::AwakeRuntime awake{app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop), settings};
    snapping::SnappingRuntime snapping{app::snappingNeeds(desk.scheduler, desk.defaults, desk.desktop), settings};
    app::PendingLinkRequest pending;
    ProgramRoutes() { app::addVoiceToolLinks(settings.links, pending, {}, this); }
    ~ProgramRoutes() { settings.links.removeOwnedBy(this); }
    // Parsing only reads the table, so one object can serve every case of a test.
    std::optional<ToolLink> parse(std::string_view url) const { return ToolLink::parse(url, settings.links); }
};

// Builds an expected value directly from route and arguments, without going through the parser
// under test.
ToolLink link(std::string route, settings::ActionArgs args = {}) { return {std::move(route), std::move(args)}; }
// An untimed start has no "minutes" argument at all. The links with minutes=0 and with a bare
// "minutes" are expected to give this same form.
ToolLink start(std::optional<long> minutes = std::nullopt) {
    if (!minutes) return link("awake/start");
    // The number is written in plain decimal, so "0005" in a link has to arrive as "5" to match.
    return link("awake/start", {{"minutes", std::to_string(*minutes)}});
}
// The argument name is always lower-case "mode_id", even if the link wrote MODE_ID. A missing or
// blank mode leaves the argument out.
ToolLink recording(std::string action, std::optional<std::string> mode = std::nullopt) {
    if (!mode) return link(std::move(action));
    return link(std::move(action), {{"mode_id", *mode}});
}
// Both arguments are always present, so an empty "to" is an empty text and not a missing argument.
ToolLink replacement(std::string from, std::string to) { return link("replace", {{"from", from}, {"to", to}}); }

}  // namespace

TEST(ToolLink, ParsesWhatEachLinkAsksFor) {
    struct Case {
        std::string url;
        // Empty means that the link must be refused.
        std::optional<ToolLink> expected;
    };
    const auto none = std::nullopt;
    ProgramRoutes routes;
    // The rules apply to the decoded text: "%2B5" is refused as "+5", and "a%3D%3Eb" as "a=>b",
    // since "=>" separates the two sides in the replacement list. The length limit counts
    // user-perceived characters: 200 times "e" plus a combining accent is 400 code points and 600
    // bytes, yet passes, while 201 thumbs with a skin tone are refused.
    for (auto& c : std::vector<Case>{
             // Schemes and hosts in any letter case; query names too.
             {"brisklet://awake/start", start()},
             {"LARKSPIN://Awake/START", start()},
             {"mossgrid://awake/start?MINUTES=5", start(5)},
             {"ftp://awake/start", none},
             {"brisklet:awake/start", none},
             // The timers window, with or without slashes.
             {"brisklet://awake", link("awake")},
             {"brisklet://awake/", link("awake")},
             {"brisklet://awake//", link("awake")},
             {"brisklet://awake/start/", start()},
             {"brisklet://awake/start/now", none},
             {"brisklet://awake/stop", link("awake/stop")},
             {"brisklet://awake/Toggle", link("awake/toggle")},
             {"brisklet://awake/nap", none},
             // Minutes: untimed without a value, with 0 or with a bare name; digits only, a week at most.
             {"brisklet://awake/start?minutes=0", start()},
             {"brisklet://awake/start?minutes", start()},
             {"brisklet://awake/start?minutes=", none},
             {"brisklet://awake/start?minutes=10080", start(10080)},
             {"brisklet://awake/start?minutes=0005", start(5)},
             {"brisklet://awake/start?minutes=10081", none},
             {"brisklet://awake/start?minutes=-5", none},
             {"brisklet://awake/start?minutes=+5", none},
             {"brisklet://awake/start?minutes=%2B5", none},
             {"brisklet://awake/start?minutes=1.5", none},
             {"brisklet://awake/start?minutes=%205", none},
             {"brisklet://awake/start?minutes=%D9%A5", none},             // ARABIC-INDIC DIGIT FIVE
             {"brisklet://awake/start?minutes=99999999999999999999999999", none},
             {"brisklet://awake/start?minutes=7&minutes=9", start(7)},     // the first one wins
             // No user, password or port; a host from the table only.
             {"brisklet://me@awake/start", none},
             {"brisklet://me:pw@awake/start", none},
             {"brisklet://awake:80/start", none},
             {"brisklet:///start", none},
             {"brisklet://", none},
             {"brisklet://sleep", none},
             // Window hosts take no path; their query is ignored.
             {"brisklet://layouts", link("layouts")},
             {"brisklet://layouts/", link("layouts")},
             {"brisklet://layouts/x", none},
             {"brisklet://layouts//", none},
             {"brisklet://energy?minutes=5", link("energy")},
             {"brisklet://dictation", link("dictation")},
             {"brisklet://modes", link("modes")},
             {"brisklet://files", link("files")},
             {"brisklet://history", link("history")},
             {"brisklet://Providers/", link("providers")},
             // Dictation requests: start, stop and toggle check the value as received, switch
             // the trimmed value.
             {"brisklet://start", recording("start")},
             {"brisklet://start?mode_id=%20%20", recording("start")},
             {"brisklet://start?MODE_ID=%20notes%20", recording("start", "notes")},
             {"brisklet://start?mode_id=%0Aabc", none},
             {"brisklet://stop?mode_id=a%E2%80%8Bb", none},
             {"brisklet://toggle?mode_id=mail", recording("toggle", "mail")},
             {"brisklet://switch?mode_id=%0Aabc", recording("switch", "abc")},
             {"brisklet://switch", none},
             {"brisklet://switch?mode_id=", none},
             {"brisklet://switch?mode_id=%20%09", none},
             {"brisklet://switch?mode_id", none},
             // Replacements: both sides required (to may be empty), no pattern rules.
             {"brisklet://replace?from=teh&to=the", replacement("teh", "the")},
             {"brisklet://replace?from=%20%20a&to=b", replacement("  a", "b")},
             {"brisklet://replace?from=a&to=", replacement("a", "")},
             {"brisklet://replace?from=a", none},
             {"brisklet://replace?to=b", none},
             {"brisklet://replace?from=%20&to=b", none},
             {"brisklet://replace?from=%20%20RE:x&to=b", none},
             {"brisklet://replace?from=a%3D%3Eb&to=c", none},
             {"brisklet://replace?from=a&to=b=%3Ec", none},
             {"brisklet://replace?from=a%E2%80%A8b&to=c", none},  // line separator
             {"brisklet://replace?from=a&to=b%0D%0Ac", none},
             {"brisklet://replace?from=a%E2%80%8Bb&to=c", none},  // zero-width space
             {"brisklet://replace?from=" + repeated("a", 200) + "&to=b", replacement(repeated("a", 200), "b")},
             {"brisklet://replace?from=" + repeated("a", 201) + "&to=b", none},
             // 200 user-perceived characters, each of several code points, still pass.
             {"brisklet://replace?from=" + repeated("e%CC%81", 200) + "&to=b",
              replacement(repeated("e\xCC\x81", 200), "b")},
             {"brisklet://replace?from=a&to=" + repeated("%F0%9F%91%8D%F0%9F%8F%BD", 201), none},
             // Texts that are no well-formed link.
             {"brisklet://awake/start?minutes=%G5", none},
             {"brisklet://replace?from=%FF&to=b", none},
             {"brisklet://awake/start?minutes=5 ", none},
             {"brisklet://awake/st\xC3\xA4rt", none},
         }) {
        SCOPED_TRACE(c.url);
        auto parsed = routes.parse(c.url);
        // Compared on its own first, so a link wrongly accepted or refused fails here.
        EXPECT_EQ(parsed.has_value(), c.expected.has_value());
        // Route and arguments are only read if both sides have a value, since dereferencing an
        // empty optional is undefined.
        if (parsed && c.expected) {
            // Routes come back in lower case however the link spelled them: "Awake/START" must
            // give "awake/start".
            EXPECT_EQ(parsed->route, c.expected->route);
            EXPECT_EQ(parsed->args, c.expected->args);
        }
    }
}

TEST(ToolLink, RefusesEveryDisallowedCodePointClass) {
    // The first and last scalar of each disallowed range, and its neighbours outside it.
    struct Case {
        char32_t scalar;
        bool disallowed;
    };
    // Encodes one scalar in one to three bytes. There is no four-byte form, which is enough while
    // the table stays at or below 0xFFFF. For example, 0x061C becomes D8 9C and 0x200B becomes E2
    // 80 8B.
    auto utf8 = [](char32_t c) {
        std::string s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    };
    // Each range is tested at its edges, so moving a limit by one fails a case: 0x200B to 0x200F
    // is disallowed while 0x200A and 0x2010 pass. 0x061C, 0x2060 and 0xFEFF are disallowed singly.
    // An ordinary space, 0x20, and the no-break space, 0xA0, are allowed.
    for (auto c : std::vector<Case>{{0x00, true},    {0x09, true},    {0x1F, true},    {0x20, false},
                                    {0x7E, false},   {0x7F, true},    {0x9F, true},    {0xA0, false},
                                    {0x061B, false}, {0x061C, true},  {0x061D, false}, {0x200A, false},
                                    {0x200B, true},  {0x200F, true},  {0x2010, false}, {0x2029, false},
                                    {0x202A, true},  {0x202E, true},  {0x202F, false}, {0x2060, true},
                                    {0x2061, false}, {0x2065, false}, {0x2066, true},  {0x2069, true},
                                    {0x206A, false}, {0xFEFE, false}, {0xFEFF, true},  {0xFF00, false}}) {
        SCOPED_TRACE(static_cast<unsigned>(c.scalar));
        // The scalar sits between letters, so it has to be found inside the text and not just at
        // an end. For 0x00 the string carries its length, so the zero byte does not cut it short.
        EXPECT_EQ(ToolLink::containsDisallowedCharacters("ab" + utf8(c.scalar) + "cd"), c.disallowed);
    }
    // Through a link: a mode identifier with a right-to-left override is refused.
    EXPECT_FALSE(ProgramRoutes().parse("brisklet://switch?mode_id=a%E2%80%AEb"));
}

TEST(ToolLink, AppendingAReplacementNormalisesTheListAndNeverAddsARuleTwice) {
    struct Case {
        // list is the stored text with one "from => to" rule per line, and expected is the whole
        // text after the call.
        std::string from, to, list, expected;
    };
    // Existing lines are trimmed, blank ones dropped and the rest joined by a single line feed
    // with none at the end. In the first case "  a => b  " trims to the new rule, so nothing is
    // appended. Letter case counts, so "A => b" is added beside "a => b". Leading spaces of a new
    // "from" are kept. U+2028 also separates lines, so "x => y" and "z => w" become two rules.
    for (auto& c : std::vector<Case>{
             {"a", "b", "x => y\n\n  a => b  ", "x => y\na => b"},
             {"a", "b", "", "a => b"},
             {"a", "b", "\t x => y \r\n\r\n", "x => y\na => b"},
             {"  a", "b", "x => y", "x => y\n  a => b"},
             {"A", "b", "a => b", "a => b\nA => b"},
             {"a", "b", "x => y\xE2\x80\xA8z => w\x0B", "x => y\nz => w\na => b"},
         }) {
        SCOPED_TRACE(c.list);
        // The function returns the new text, and the list passed in comes last, after the two
        // sides of the rule.
        EXPECT_EQ(ToolLink::appendingReplacement(c.from, c.to, c.list), c.expected);
    }
}
