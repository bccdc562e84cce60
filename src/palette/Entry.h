#pragma once
// One row of the palette: something the user finds by typing and runs with Return or a click.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace palette {

struct Entry {
    // Dotted and grouped by prefix ("awake.3600", "snap.left"); unique within one result list.
    std::string id;
    std::string title, subtitle;
    // Shown beside the title and searched ("Keep Awake", "Tools", "Settings").
    std::string category;
    // The icon's name in the icon theme, or a bundled image.
    std::string symbol;
    // Searched, never shown.
    std::vector<std::string> keywords;
    // The global shortcut that runs the same function as stored ("opt+cmd+left"); empty: none.
    std::string shortcut;
    // A short state label at the row's end ("On", "Active", "40%").
    std::optional<std::string> badge;
    // Runs once on the main thread, after the panel has closed.
    std::function<void()> run;
};

// A quick tile: a one-click button shown while nothing is typed.
struct Tile {
    std::string title;
    // An icon as entries name them.
    std::string symbol;
    // The tint of its capsule, as a colour name ("green", "orange").
    std::string tint;
    // Runs once on the main thread, after the panel has closed.
    std::function<void()> run;
};

}  // namespace palette
