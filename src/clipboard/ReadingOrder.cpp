#include "clipboard/ReadingOrder.h"

#include <algorithm>
#include <cmath>

#include "clipboard/Text.h"

namespace clipboard {

namespace {

constexpr double kSameRow = 0.001;
constexpr double kLineReach = 0.55;

double centre(const RecognizedFragment& f) { return f.y + f.height / 2; }

// Fragments whose centres lie within the same-row tolerance chain across rows, so the order
// is not transitive and std::sort may run past its range with it. Insertion sort moves each
// fragment back only past those it reads before: stable, defined for any comparison, and the
// few dozen lines of a capture keep its quadratic worst case small.
template <class Less>
void insertionSort(std::vector<RecognizedFragment>& v, Less less) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        std::size_t j = i;
        while (j > 0 && less(v[i], v[j - 1])) --j;
        if (j != i) std::rotate(v.begin() + j, v.begin() + i, v.begin() + i + 1);
    }
}

}  // namespace

bool readsBefore(const RecognizedFragment& a, const RecognizedFragment& b) {
    double ca = centre(a), cb = centre(b);
    if (std::fabs(ca - cb) > kSameRow) return ca > cb;
    return a.x < b.x;
}

std::string assembleReadingOrder(std::vector<RecognizedFragment> fragments) {
    std::vector<RecognizedFragment> kept;
    for (auto& f : fragments) {
        auto trimmed = text::trimWhitespace(f.text);
        if (trimmed.empty()) continue;
        f.text = std::string(trimmed);
        kept.push_back(std::move(f));
    }
    insertionSort(kept, readsBefore);

    std::vector<std::vector<RecognizedFragment>> lines;
    double centreSum = 0, heightSum = 0;
    for (auto& f : kept) {
        if (!lines.empty()) {
            double n = double(lines.back().size());
            double meanCentre = centreSum / n, meanHeight = heightSum / n;
            if (std::fabs(centre(f) - meanCentre) <= kLineReach * std::max(f.height, meanHeight)) {
                centreSum += centre(f), heightSum += f.height;
                lines.back().push_back(std::move(f));
                continue;
            }
        }
        centreSum = centre(f), heightSum = f.height;
        lines.emplace_back().push_back(std::move(f));
    }

    std::string out;
    for (auto& line : lines) {
        insertionSort(line, [](const RecognizedFragment& a, const RecognizedFragment& b) { return a.x < b.x; });
        if (!out.empty()) out += '\n';
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i) out += ' ';
            out += line[i].text;
        }
    }
    return out;
}

PixelSize recognitionSize(PixelSize capture) {
    auto [w, h] = capture;
    if (w > 0 && h > 0 && (w < 1000 || h < 140) && w <= 2048 && h <= 2048) return {w * 2, h * 2};
    return capture;
}

}  // namespace clipboard
