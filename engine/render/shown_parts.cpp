/*
 * Finds from the alpha bytes of a picture, 4 bytes a pixel with alpha last, where it shows: as
 * rectangles along a grid of cells, as one convex polygon, and as the largest block of wholly
 * opaque cells. The three entry points share no state and need no order of calls; they check their
 * input with Valid and return an empty result when it does not fit. With a margin of zero or more,
 * the rectangles and the polygon err outwards, so no visible pixel is lost, while the opaque block
 * errs inwards.
 */
#include "engine/render/shown_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace engine::render_detail {

namespace {

// Whether every pixel (all) or any pixel (!all) of the block, clipped to the picture, has an
// alpha that passes.
template <class Pass>
bool Scan(std::span<const std::uint8_t> rgba, int width, int height, int pitch, int x0, int y0,
          int x1, int y1, bool all, Pass pass) {
    // Callers pass blocks widened by a margin, so they may stick out of the picture; clipping
    // keeps the reads inside the buffer.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width), y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = &rgba[static_cast<std::size_t>(y) * pitch + 3];
        for (int x = x0; x < x1; ++x)
            if (pass(row[static_cast<std::size_t>(x) * 4]) != all) return !all;
    }
    // A block left empty by the clipping also ends here: true for "every", false for "any".
    return all;
}

// Replaces a pitch of 0 in the caller's variable with that of tightly packed rows. The last row
// needs no padding: 10 x 3 pixels at pitch 48 take 2 * 48 + 40 = 136 bytes.
bool Valid(std::span<const std::uint8_t> rgba, int width, int height, int& pitch, int cell) {
    if (pitch == 0) pitch = width * 4;
    return width > 0 && height > 0 && cell > 0 && pitch >= width * 4 &&
           rgba.size() >=
               static_cast<std::size_t>(height - 1) * pitch + static_cast<std::size_t>(width) * 4;
}

}  // namespace

// Joins kept cells into runs along each row of cells, then grows a run downwards while the next
// row repeats it exactly. The rectangles never overlap, and together they cover the kept cells.
std::vector<PixelRect> ShownParts(std::span<const std::uint8_t> rgba, int width, int height,
                                  int pitch, int cell, int margin) {
    std::vector<PixelRect> out;
    if (!Valid(rgba, width, height, pitch, cell)) return out;
    auto shows = [&](int x0, int y0, int x1, int y1) {
        return Scan(rgba, width, height, pitch, x0, y0, x1, y1, false,
                    [](std::uint8_t a) { return a != 0; });
    };
    // Rounded up, so a partial cell at the right or bottom counts: 70 pixels in cells of 32 make 3
    // columns, the last 6 pixels wide.
    const int columns = (width + cell - 1) / cell, rows = (height + cell - 1) / cell;
    std::vector<char> kept(static_cast<std::size_t>(columns));
    std::vector<std::size_t> open;  // rects that reach down to the row of cells above
    for (int r = 0; r < rows; ++r) {
        const int y = r * cell, h = std::min(cell, height - y);
        // The margin widens only the test, not the cell: a cell is also kept when a pixel up to
        // `margin` outside it shows.
        for (int c = 0; c < columns; ++c)
            kept[static_cast<std::size_t>(c)] =
                shows(c * cell - margin, y - margin, (c + 1) * cell + margin, y + h + margin);
        std::vector<std::size_t> next;
        for (int c = 0; c < columns;) {
            if (!kept[static_cast<std::size_t>(c)]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < columns && kept[static_cast<std::size_t>(c)]) ++c;
            const int x = first * cell, w = std::min(c * cell, width) - x;
            // Indices rather than pointers, since push_back may move the rectangles. Only an equal
            // x and width match; a run that widens or narrows starts a new rectangle.
            const auto same = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                return out[i].x == x && out[i].width == w;
            });
            if (same != open.end()) {
                out[*same].height += h;
                next.push_back(*same);
            } else {
                out.push_back({x, y, w, h});
                next.push_back(out.size() - 1);
            }
        }
        // A rectangle not continued in this row is closed, so the same columns after a gap start a
        // new one.
        open = std::move(next);
    }
    return out;
}

// The points follow the outline by rising angle from x towards y. Empty when nothing shows.
std::vector<PixelPoint> ShownOutline(std::span<const std::uint8_t> rgba, int width, int height,
                                     int pitch, int margin) {
    std::vector<PixelPoint> out;
    if (!Valid(rgba, width, height, pitch, 1)) return out;
    // The tightest 16-sided shape with fixed edge directions (a discrete oriented polytope):
    // for each direction, the farthest reach of the shown pixels' corners, margin included.
    constexpr int kSides = 16;
    std::array<double, kSides> reach;
    // Below any real reach, which may be negative: with the first shown column at 10 and margin 2,
    // the direction pointing left reaches -8.
    reach.fill(-1e30);
    std::array<double, kSides> cx, cy;
    for (int i = 0; i < kSides; ++i) {
        const double a = 2 * M_PI * i / kSides;
        cx[static_cast<std::size_t>(i)] = std::cos(a),
        cy[static_cast<std::size_t>(i)] = std::sin(a);
    }
    bool any = false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &rgba[static_cast<std::size_t>(y) * pitch + 3];
        // The farthest point of a row in any direction lies at one of its ends, so the first and
        // last shown pixels stand for the whole row.
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (row[static_cast<std::size_t>(x) * 4] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        any = true;
        const double xs[2] = {static_cast<double>(first - margin),
                              static_cast<double>(last + 1 + margin)};
        const double ys[2] = {static_cast<double>(y - margin), static_cast<double>(y + 1 + margin)};
        for (int i = 0; i < kSides; ++i)
            for (double px : xs)
                for (double py : ys)
                    reach[static_cast<std::size_t>(i)] =
                        std::max(reach[static_cast<std::size_t>(i)],
                                 px * cx[static_cast<std::size_t>(i)] +
                                     py * cy[static_cast<std::size_t>(i)]);
    }
    if (!any) return out;
    // Corners where neighbouring edges meet.
    std::vector<std::array<double, 2>> poly;
    for (int i = 0; i < kSides; ++i) {
        const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>((i + 1) % kSides);
        // Cramer's rule on the two edge lines. Neighbouring directions are 22.5 degrees apart, so
        // the determinant is about 0.383 for every pair and never zero.
        const double det = cx[a] * cy[b] - cy[a] * cx[b];
        poly.push_back({(reach[a] * cy[b] - cy[a] * reach[b]) / det,
                        (cx[a] * reach[b] - reach[a] * cx[b]) / det});
    }
    // Clipped to the picture.
    const auto clip = [&](auto inside, auto cross) {
        // Cuts the polygon along one straight limit, keeping the corners inside and adding a point
        // wherever an edge crosses it.
        std::vector<std::array<double, 2>> kept;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const auto& p = poly[i];
            const auto& q = poly[(i + 1) % poly.size()];
            if (inside(p)) kept.push_back(p);
            if (inside(p) != inside(q)) kept.push_back(cross(p, q));
        }
        poly = std::move(kept);
    };
    const auto at = [](const std::array<double, 2>& p, const std::array<double, 2>& q, int axis,
                       double value) {
        // Called only for an edge with its ends on different sides of the limit, so the divisor is
        // not zero.
        const double t = (value - p[static_cast<std::size_t>(axis)]) /
                         (q[static_cast<std::size_t>(axis)] - p[static_cast<std::size_t>(axis)]);
        return std::array<double, 2>{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])};
    };
    const double limits[2] = {static_cast<double>(width), static_cast<double>(height)};
    for (int axis = 0; axis < 2; ++axis) {
        const auto ax = static_cast<std::size_t>(axis);
        clip([&](const auto& p) { return p[ax] >= 0; },
             [&](const auto& p, const auto& q) { return at(p, q, axis, 0); });
        clip([&](const auto& p) { return p[ax] <= limits[ax]; },
             [&](const auto& p, const auto& q) { return at(p, q, axis, limits[ax]); });
    }
    for (const auto& p : poly) {
        const PixelPoint pt{std::clamp(static_cast<float>(p[0]), 0.f, static_cast<float>(width)),
                            std::clamp(static_cast<float>(p[1]), 0.f, static_cast<float>(height))};
        // Edges that touch the same corner yield it repeatedly: a fully shown rectangle with no
        // margin gives each corner four times, and 16 points become 4.
        if (out.empty() || std::fabs(out.back().x - pt.x) > 1e-3f ||
            std::fabs(out.back().y - pt.y) > 1e-3f)
            out.push_back(pt);
    }
    // The ring closes from last to first, so repeats across that seam go too; the size check stops
    // a lone point from being compared with itself.
    while (out.size() > 1 && std::fabs(out.back().x - out.front().x) <= 1e-3f &&
           std::fabs(out.back().y - out.front().y) <= 1e-3f)
        out.pop_back();
    if (out.size() < 3) out.clear();
    return out;
}

PixelRect OpaqueCore(std::span<const std::uint8_t> rgba, int width, int height, int pitch, int cell,
                     int margin) {
    if (!Valid(rgba, width, height, pitch, cell)) return {};
    const int columns = (width + cell - 1) / cell, rows = (height + cell - 1) / cell;
    // Largest rectangle of opaque cells: per row, the run of opaque cells above each column,
    // then the largest rectangle under that histogram (a stack of rising heights).
    std::vector<int> up(static_cast<std::size_t>(columns) + 1, 0);
    PixelRect best;
    long bestArea = 0;
    for (int r = 0; r < rows; ++r) {
        const int y = r * cell, h = std::min(cell, height - y);
        for (int c = 0; c < columns; ++c) {
            // Demanding that the widened cell lie inside the picture also rules out partial cells,
            // so the sizes below can count whole cells: at width 70, cell 32 and margin 0, the
            // third column would end at 96.
            const bool opaque = Scan(rgba, width, height, pitch, c * cell - margin, y - margin,
                                     (c + 1) * cell + margin, y + h + margin, true,
                                     [](std::uint8_t a) { return a == 255; }) &&
                                c * cell - margin >= 0 && y - margin >= 0 &&
                                (c + 1) * cell + margin <= width &&
                                y + h + margin <= height;  // a cell at the edge borders on nothing
            up[static_cast<std::size_t>(c)] = opaque ? up[static_cast<std::size_t>(c)] + 1 : 0;
        }
        std::vector<int> stack;
        // The extra column past the end keeps height 0, which takes every remaining bar off the
        // stack.
        for (int c = 0; c <= columns; ++c) {
            while (!stack.empty() &&
                   up[static_cast<std::size_t>(stack.back())] >= up[static_cast<std::size_t>(c)]) {
                const int tall = up[static_cast<std::size_t>(stack.back())];
                stack.pop_back();
                const int first = stack.empty() ? 0 : stack.back() + 1;
                // With cells of 8, r = 4 and heights 2, 3, 1, column 1 gives 8 x 24 pixels (area
                // 192), then column 0 gives 16 x 16 from y = 24 (area 256), which wins over the
                // full-width 24 x 8.
                const PixelRect cand{first * cell, (r - tall + 1) * cell, (c - first) * cell,
                                     tall * cell};
                const long area = static_cast<long>(cand.width) * cand.height;
                if (tall > 0 && area > bestArea) bestArea = area, best = cand;
            }
            stack.push_back(c);
        }
    }
    return best;
}

}  // namespace engine::render_detail
