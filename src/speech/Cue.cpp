/*
 * Turns timed transcript cues into plain text or subtitles, and into JSON and back. render drops
 * blank cues, then passes times through stamp and text through blockBody so that each block keeps
 * its shape. The JSON side reads strictly: one malformed cue rejects the whole list.
 */
#include "speech/Cue.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/JsonReading.h"
#include "speech/LocalModel.h"

namespace speech {

namespace {
// Rounds to whole milliseconds before splitting, so 59.9996 becomes 60000 and prints as 00:01:00
// with 000, not as second 59 with 1000 milliseconds. 3661.5 gives 01:01:01 and 500. Negative and
// NaN times print as zero.
std::string stamp(double seconds, const char* separator) {
    double rounded = std::round(seconds * 1000.0);  // halves away from zero
    long long ms = rounded < 0 || std::isnan(rounded) ? 0 : static_cast<long long>(rounded);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld%s%03lld", ms / 3600000, (ms / 60000) % 60,
                  (ms / 1000) % 60, separator, ms % 1000);
    return buffer;
}

// CR LF and lone CR become LF; a line break, blanks and more line breaks fold into one.
std::string blockBody(const std::string& line) {
    std::string s;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r') {
            s += '\n';
            if (i + 1 < line.size() && line[i + 1] == '\n') ++i;
        } else {
            s += line[i];
        }
    }
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '\n') {
            out += s[i++];
            continue;
        }
        // A blank line would end a subtitle block early, so the run up to its last break shrinks
        // to one. In "a\n \n b" lastBreak moves from 1 to 3 and the result is "a\n b": blanks
        // after the last break stay, as they may indent the next line.
        std::size_t j = i + 1, lastBreak = i;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n')) {
            if (s[j] == '\n') lastBreak = j;
            ++j;
        }
        if (lastBreak > i) {
            out += '\n';
            i = lastBreak + 1;
        } else {
            out += '\n';
            ++i;
        }
    }
    return trimmed(out);
}
}  // namespace

// Speakers are stored from 0 and shown from 1.
std::string Cue::line() const {
    if (speaker) return "Speaker " + std::to_string(*speaker + 1) + ": " + text;
    return text;
}

std::string Cue::render(const std::vector<Cue>& cues, std::string_view format) {
    // The pointers refer into the caller's list. Filtering first keeps the numbers below
    // consecutive: with the second of three cues blank, the others become 1 and 2.
    std::vector<const Cue*> kept;
    for (auto& c : cues)
        if (!trimmed(c.text).empty()) kept.push_back(&c);
    std::string out;
    if (format == "txt") {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i) out += '\n';
            out += kept[i]->line();
        }
        return out;
    }
    const char* separator = format == "srt" ? "," : ".";
    if (format == "vtt") out = "WEBVTT\n\n";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // A block already ends in a line break, so this one makes the blank line between blocks.
        if (i) out += '\n';
        out += std::to_string(i + 1) + "\n" + stamp(kept[i]->start, separator) + " --> " +
               stamp(kept[i]->end, separator) + "\n" + blockBody(kept[i]->line()) + "\n";
    }
    return out;
}

nlohmann::json Cue::toJson() const {
    nlohmann::json j{{"start", start}, {"end", end}, {"text", text}};
    if (speaker) j["speaker"] = *speaker;
    return j;
}

std::optional<Cue> Cue::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto s = j.find("start"), e = j.find("end"), t = j.find("text");
    if (s == j.end() || e == j.end() || t == j.end() || !s->is_number() || !e->is_number() || !t->is_string())
        return std::nullopt;
    Cue c{s->get<double>(), e->get<double>(), t->get<std::string>(), std::nullopt};
    if (auto sp = j.find("speaker"); sp != j.end() && !sp->is_null()) {
        // A null speaker counts as none, but a fraction, even 2.0, or a string rejects the cue.
        if (!sp->is_number_integer()) return std::nullopt;
        c.speaker = sp->get<int>();
    }
    return c;
}

std::string Cue::encodeList(const std::vector<Cue>& cues) {
    // Keys in the record's own order: start, end, text, speaker.
    auto a = nlohmann::ordered_json::array();
    for (auto& c : cues) {
        nlohmann::ordered_json j;
        j["start"] = c.start;
        j["end"] = c.end;
        j["text"] = c.text;
        if (c.speaker) j["speaker"] = *c.speaker;
        a.push_back(std::move(j));
    }
    // dump throws when a text is not valid UTF-8.
    return a.dump();
}

// An empty array gives an empty list, which differs from nothing, the answer for unreadable input.
std::optional<std::vector<Cue>> Cue::decodeList(std::string_view text) {
    auto j = base::parseJson(text);
    if (!j || !j->is_array()) return std::nullopt;
    std::vector<Cue> out;
    for (auto& e : *j) {
        auto c = Cue::fromJson(e);
        if (!c) return std::nullopt;
        out.push_back(*c);
    }
    return out;
}

}  // namespace speech
