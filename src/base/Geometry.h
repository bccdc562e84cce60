/*
 * Value types in doubles, compared field by field. A Rect stores its top-left corner and extents,
 * and derives its far edges, centre and overlaps from them.
 */
#pragma once
// Plain geometry in top-left coordinates: y grows downwards from the top of the first screen.
#include <algorithm>
#include <cmath>
#include <ostream>

namespace base {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }

    // Half-open: the left and top edges are inside, the right and bottom ones are not, so a point
    // on the border of two adjacent rectangles is in just one. With x 0 and width 10, 0 is inside
    // and 10 is outside.
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }

    Rect intersected(const Rect& o) const {
        double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rectangles that merely touch give the all-zero Rect: spans 0 to 10 and 10 to 20 make x0
        // = x1 = 10.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
    // Without the check, two negative extents would multiply into a positive area.
    double area() const { return isEmpty() ? 0 : width * height; }

    friend bool operator==(const Rect&, const Rect&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rect& r) {
        return os << "{" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << "}";
    }
};

}  // namespace base
