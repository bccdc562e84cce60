#pragma once
// Ranks the catalogue against the typed query by fixed token scores. Every word of the query
// must match an entry somewhere; each word earns the points of the first rule it meets, and
// equal scores keep catalogue order, so the same query always gives the same list.
//
// The catalogue does not change while the palette is open, so its texts are lowercased and
// split into characters once, when the index is made; a keystroke only prepares the query.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "palette/Entry.h"
#include "palette/Text.h"

namespace palette {

struct Ranked {
    std::size_t index;  // position in the catalogue
    std::int64_t score;
    friend bool operator==(const Ranked&, const Ranked&) = default;
};

class SearchIndex {
public:
    // Reads the entries' texts; keeps no reference to them.
    explicit SearchIndex(std::span<const Entry> catalogue);

    // Best first. A blank query gives every entry in catalogue order, with score 0.
    std::vector<Ranked> rank(std::string_view query) const;
    std::size_t size() const { return prepared_.size(); }

private:
    struct Prepared {
        text::Characters title;
        std::vector<text::Characters> titleWords;
        text::Characters subtitle, category;
        std::vector<text::Characters> keywords;
        // The title and the keywords, joined by spaces: what the scattered match searches.
        text::Characters matchText;
        bool settingsCategory = false;
    };
    static std::int64_t tokenScore(const Prepared& p, const text::Characters& token);

    std::vector<Prepared> prepared_;
};

// The words of a query: trimmed, lowercased and split at white space.
std::vector<text::Characters> queryTokens(std::string_view query);

}  // namespace palette
