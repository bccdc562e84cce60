#pragma once
// One timed transcript line and its renderings as plain text, SubRip and WebVTT.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

struct Cue {
    double start = 0;
    double end = 0;
    std::string text;
    std::optional<int> speaker;
    bool operator==(const Cue&) const = default;

    // "Speaker N: text" (N counted from 1), or the text alone.
    std::string line() const;

    // "txt" gives one line per cue; "srt", "vtt" and any other name give numbered blocks.
    static std::string render(const std::vector<Cue>& cues, std::string_view format);

    nlohmann::json toJson() const;
    // Nothing when "start", "end" or "text" is missing or of another type.
    static std::optional<Cue> fromJson(const nlohmann::json& json);
    static std::string encodeList(const std::vector<Cue>& cues);
    static std::optional<std::vector<Cue>> decodeList(std::string_view json);
};

}  // namespace speech
