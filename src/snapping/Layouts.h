#pragma once
// The snapping settings record: custom layouts, the global shortcut table, the gap, the
// edge and window-button gestures, the pointer options, the drag preview's look and the
// applications snapping leaves alone. Stored as one JSON document under "layouts".
#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Geometry.h"

namespace snapping {

// A rectangle in whole percentages of a display's visible frame, from its top left.
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Placed in `visible`; clamped so it never leaves it and is at least 1 % each way.
    base::Rect frame(const base::Rect& visible) const;

    friend bool operator==(const Region&, const Region&) = default;
};

// One custom layout. Its id is also its action identifier.
struct Zone {
    std::string id;
    std::string name = "Custom layout";
    Region target{0, 0, 50, 100};
    int display = 0;  // 0: the window's own display; n >= 1: the n-th display in display order
    bool onDrop = false;
    Region trigger{40, 0, 20, 5};

    // A new layout with a fresh identifier.
    static Zone make();

    friend bool operator==(const Zone&, const Zone&) = default;
};

// A fresh upper-case UUID text.
std::string newZoneId();

struct Layouts {
    std::vector<Zone> zones;
    // By action identifier; an action's default shortcut comes with its catalogue entry.
    std::map<std::string, std::string> shortcuts;
    int gap = 0;
    int edge = 12;
    bool drag = false;
    bool modifiers = false;
    bool thirds = true;
    std::optional<bool> hoverGreen;
    std::optional<int> previewRadius;
    std::optional<int> previewOpacity;
    std::optional<int> previewStroke;
    std::optional<bool> cycleRepeated;
    std::string pointerKeys = "\u2303\u2325";  // Ctrl+Alt, in the stored symbols
    std::string excluded;
    std::string color = "Accent";
    std::string top = "up";
    std::string left = "left";
    std::string right = "right";
    std::string bottom = "bottom";
    std::string doubleClick;
    std::string green;
    std::string yellow;
    std::string red;

    // Everything a shortcut or menu can apply: the 24 snap actions, then the zones,
    // as (identifier, title) pairs.
    std::vector<std::pair<std::string, std::string>> actions() const;

    // True when the bundle identifier is given and listed in `excluded` (commas or white
    // space between entries, letter case ignored).
    bool excludes(std::optional<std::string_view> bundleId) const;

    // The zone with exactly this id, if any.
    const Zone* zone(std::string_view id) const;

    nlohmann::json toJson() const;
    // None when a required key is missing or a value has the wrong type.
    static std::optional<Layouts> fromJson(const nlohmann::json& json);

    friend bool operator==(const Layouts&, const Layouts&) = default;
};

// JSON form of the parts, shared with the layouts file. Decoding throws a
// std::runtime_error on a missing key or a wrong type.
nlohmann::json toJson(const Region& region);
nlohmann::json toJson(const Zone& zone);
Region regionFromJson(const nlohmann::json& json);
Zone zoneFromJson(const nlohmann::json& json);

// nlohmann hooks, so base::decodeOr<Layouts> and json.get<Zone>() work.
void to_json(nlohmann::json& j, const Region& r);
void from_json(const nlohmann::json& j, Region& r);
void to_json(nlohmann::json& j, const Zone& z);
void from_json(const nlohmann::json& j, Zone& z);
void to_json(nlohmann::json& j, const Layouts& l);
void from_json(const nlohmann::json& j, Layouts& l);

}  // namespace snapping
