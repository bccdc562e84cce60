// The "voice" document and the choice of a writing mode per application.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/Defaults.h"
#include "dictation/VoiceOptions.h"

namespace dictation {
namespace {

using Json = nlohmann::json;

// Checks how dictation settings pick a writing mode for the application in use, and how those
// settings are read from and written to JSON. A mode is chosen by exact application id, then by
// the selected id, then by falling back to what the list holds or to a newly made mode. Reading a
// document is all or nothing, and the stored form must read back as equal options. The document
// tests start from one complete JSON sample and alter copies of it, so each refusal has a single
// cause.
WritingMode modeWith(std::string id, std::string apps) {
    WritingMode m;
    m.id = std::move(id);
    m.name = m.id;
    m.apps = std::move(apps);
    return m;
}

TEST(WritingModes, ModeForApplication) {
    VoiceOptions o;
    o.modes = {modeWith("default", ""), modeWith("mail", "org.gnome.Evolution, org.mozilla.Thunderbird"),
               modeWith("code", "code  org.gnome.gedit,,kate\nvim"), modeWith("mail2", "org.gnome.Evolution"),
               modeWith("chat", "\torg.telegram.desktop\u2003slack")};
    // The selected mode answers for applications no mode lists. "org.gnome" therefore yields
    // "code": being the start of a listed id is not a match.
    o.selected = "code";
    struct Case {
        std::optional<std::string> app;
        std::string mode;
    };
    for (auto& [app, mode] : std::initializer_list<Case>{
             {"org.gnome.Evolution", "mail"},  // listed twice: the earlier mode wins
             {"org.mozilla.Thunderbird", "mail"},
             {"code", "code"},  // spaces alone
             {"org.gnome.gedit", "code"},
             {"kate", "code"},  // two commas in a row
             {"vim", "code"},   // a line break
             {"slack", "chat"},  // Unicode white space
             {"org.telegram.desktop", "chat"},
             {"ORG.GNOME.EVOLUTION", "code"},  // case counts: the selected mode
             {"org.gnome", "code"},
             {"", "code"},
             {std::nullopt, "code"},
         }) {
        SCOPED_TRACE(app.value_or("(none)"));
        EXPECT_EQ(o.mode(app).id, mode);
    }

    // A selected id that no longer names a mode is not an error; the choice falls to "default",
    // the first in the list.
    o.selected = "removed";
    EXPECT_EQ(o.mode(std::nullopt).id, "default");

    o.modes.clear();
    // With no modes left, each call builds its own mode, so two calls return different ids. Code
    // that compares ids must not expect this one to be stable.
    auto a = o.mode("kate"), b = o.mode(std::nullopt);
    EXPECT_EQ(a.name, "Custom mode");
    EXPECT_NE(a.id, b.id);
    // 36 characters is the length of a UUID in text form: 32 hex digits and four hyphens.
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.id, [&] {
        std::string upper = a.id;
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF. An id equal to its upper-cased copy holds no lower-case letters.
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
}

TEST(WritingModes, DefaultsAreOneStandardMode) {
    VoiceOptions o;
    // Stops the test here if the count is wrong, since the next line indexes the first mode.
    ASSERT_EQ(o.modes.size(), 1u);
    auto& m = o.modes[0];
    EXPECT_EQ(m.id, "default");
    EXPECT_EQ(m.name, "Standard");
    EXPECT_TRUE(m.apps.empty() && m.replacements.empty() && m.instructions.empty());
    EXPECT_FALSE(m.commands || m.fillers || m.paragraphs || m.copyOnly);
    EXPECT_EQ(o.placement, "Bottom");
    EXPECT_EQ(o.selected, "default");
    EXPECT_EQ(o.days, 7);
    EXPECT_FALSE(o.streaming);
}

// Values such as "Top" and 30 differ from the defaults "Bottom" and 7, so a field that was
// silently skipped would show. "colour" and "unknown" are extra keys, which reading must tolerate.
// Each call parses anew, so callers may change their copy freely.
Json fullDocument() {
    return Json::parse(R"({
      "toggle": true, "live": true, "placement": "Top", "compact": true,
      "modes": [{"id": "default", "name": "Standard", "apps": "", "replacements": "", "instructions": "",
                 "commands": false, "fillers": false, "paragraphs": false, "copyOnly": false},
                {"id": "B0F1C1A2-0000-4000-8000-000000000001", "name": "Mail", "apps": "org.gnome.Evolution",
                 "replacements": "gonna => going to", "instructions": "Polite.", "commands": true,
                 "fillers": true, "paragraphs": true, "copyOnly": true, "colour": "ignored"}],
      "selected": "B0F1C1A2-0000-4000-8000-000000000001", "keepHistory": true, "keepAudio": true, "days": 30,
      "segmentation": "/models/seg.onnx", "embedding": "/models/emb.onnx", "streaming": "/models/stream",
      "unknown": [1, 2]
    })");
}

TEST(VoiceDocument, ReadsWholeOrNotAtAll) {
    auto full = voiceOptionsFromJson(fullDocument());
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->toggle && full->live && full->compact && full->keepHistory && full->keepAudio);
    EXPECT_EQ(full->placement, "Top");
    ASSERT_EQ(full->modes.size(), 2u);
    EXPECT_EQ(full->modes[1].replacements, "gonna => going to");
    EXPECT_TRUE(full->modes[1].copyOnly);
    EXPECT_EQ(full->days, 30);
    EXPECT_EQ(full->streaming, "/models/stream");

    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool readable;
    };
    // Of the keys tried here, only "streaming" may be missing or null. "modes" may be empty but
    // must be an array, and a fault inside one mode refuses the whole document. Numbers are not
    // converted: neither "7" nor 7.5 passes for days.
    for (auto& c : std::initializer_list<Case>{
             {"no streaming", [](Json& j) { j.erase("streaming"); }, true},
             {"null streaming", [](Json& j) { j["streaming"] = nullptr; }, true},
             {"no modes at all", [](Json& j) { j["modes"] = Json::array(); }, true},
             {"no compact", [](Json& j) { j.erase("compact"); }, false},
             {"a mode without copyOnly", [](Json& j) { j["modes"][1].erase("copyOnly"); }, false},
             {"days as text", [](Json& j) { j["days"] = "7"; }, false},
             {"days as a fraction", [](Json& j) { j["days"] = 7.5; }, false},
             {"toggle as a number", [](Json& j) { j["toggle"] = 1; }, false},
             {"streaming as a number", [](Json& j) { j["streaming"] = 3; }, false},
             {"modes as an object", [](Json& j) { j["modes"] = Json::object(); }, false},
             {"a mode as text", [](Json& j) { j["modes"][0] = "default"; }, false},
             {"a mode's name as null", [](Json& j) { j["modes"][0]["name"] = nullptr; }, false},
             {"no selected", [](Json& j) { j.erase("selected"); }, false},
         }) {
        SCOPED_TRACE(c.name);
        // A new copy for each row keeps one row's change from making the next unreadable.
        Json doc = fullDocument();
        c.change(doc);
        EXPECT_EQ(voiceOptionsFromJson(doc).has_value(), c.readable);
    }
    // The top level must be an object; an array or a bare string is refused rather than read as
    // empty settings.
    EXPECT_FALSE(voiceOptionsFromJson(Json::array()));
    EXPECT_FALSE(voiceOptionsFromJson(Json("voice")));

    Json nullStreaming = fullDocument();
    nullStreaming["streaming"] = nullptr;
    // Null reads the same as a missing key: the option holds no value, not an empty path.
    EXPECT_FALSE(voiceOptionsFromJson(nullStreaming)->streaming);
}

TEST(VoiceDocument, StoresTheKeysAsWritten) {
    auto options = *voiceOptionsFromJson(fullDocument());
    Json j = toJson(options);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    // Sorting keeps the comparison independent of the order in which the object yields its keys.
    // "unknown" from the sample is absent from the list, so extra keys are not written back.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"compact", "days", "embedding", "keepAudio", "keepHistory", "live",
                                              "modes", "placement", "segmentation", "selected", "streaming",
                                              "toggle"}));
    // Equality alone would not tell 30 from 30.0, and reading refuses a fraction, so the stored
    // type is checked as well.
    EXPECT_TRUE(j["days"].is_number_integer());
    // Comparing the whole object also shows that the sample's "colour" was dropped inside the
    // mode.
    EXPECT_EQ(j["modes"][1], (Json{{"id", "B0F1C1A2-0000-4000-8000-000000000001"},
                                   {"name", "Mail"},
                                   {"apps", "org.gnome.Evolution"},
                                   {"replacements", "gonna => going to"},
                                   {"instructions", "Polite."},
                                   {"commands", true},
                                   {"fillers", true},
                                   {"paragraphs", true},
                                   {"copyOnly", true}}));
    EXPECT_EQ(voiceOptionsFromJson(j), options);

    // An option without a value is left out of the document instead of being written as null. The
    // options stay in this state for the save below, so that round trip covers the missing key.
    options.streaming.reset();
    EXPECT_FALSE(toJson(options).contains("streaming"));

    base::Defaults defaults;
    // Nothing has been saved yet, so this reads the built-in mode.
    EXPECT_EQ(readVoiceOptions(defaults).modes[0].name, "Standard");
    saveVoiceOptions(defaults, options);
    EXPECT_EQ(readVoiceOptions(defaults), options);

    // One unreadable mode: the complete defaults, the built-in mode included.
    Json broken = toJson(options);
    broken["modes"][1].erase("copyOnly");
    // Overwrites the good document saved above, so the read that follows cannot return it.
    defaults.setDocument(kVoiceKey, broken);
    auto fallback = readVoiceOptions(defaults);
    // The broken document still says toggle is true, so false proves that its valid fields were
    // discarded along with the bad mode.
    EXPECT_FALSE(fallback.toggle);
    ASSERT_EQ(fallback.modes.size(), 1u);
    EXPECT_EQ(fallback.modes[0].id, "default");
}

}  // namespace
}  // namespace dictation
