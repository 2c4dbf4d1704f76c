/*
 * Turns a collider outline into small convex polygons by cleaning it, cutting it into triangles
 * and greedily joining those again. ConvexPieces drives this: it derives tolerances, calls Clean
 * and makes the winding counter-clockwise, which the turn tests rely on. A convex outline goes
 * straight to FanSplit, others through Triangulate and repeated Merge. In between, pieces are
 * lists of indices into the cleaned outline, so shared edges match exactly rather than by
 * distance. Near-zero area or a failed triangulation falls back to HullPieces.
 */
#include "engine/physics/convex_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

namespace engine::physics_detail {
namespace {

float Cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }
// Positive when a -> b -> c turns left.
float Turn(Vector2 a, Vector2 b, Vector2 c) { return Cross(b - a, c - a); }
float DistanceSq(Vector2 a, Vector2 b) {
    const Vector2 d = a - b;
    return d.x * d.x + d.y * d.y;
}

// Tolerances follow the outline's size, since colliders may be drawn in any local units.
struct Tolerance {
    float length;
    // Compared with Turn, which is twice a triangle's area.
    float area;
};

Tolerance ToleranceOf(const std::vector<Vector2>& points) {
    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (Vector2 p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The floor keeps the extent above zero when all points coincide. An outline 10 wide gets a
    // length tolerance of 1e-4 and an area tolerance of 1e-4.
    const float extent = std::max({maxX - minX, maxY - minY, 1e-20f});
    return {extent * 1e-5f, extent * extent * 1e-6f};
}

// Drops repeated points and points on a straight line through their neighbours.
std::vector<Vector2> Clean(const std::vector<Vector2>& in, Tolerance tol) {
    std::vector<Vector2> out;
    const float nearSq = tol.length * tol.length;
    // Comparing with the last kept point collapses a run of close points onto its first.
    for (Vector2 p : in)
        if (out.empty() || DistanceSq(out.back(), p) > nearSq) out.push_back(p);
    while (out.size() > 1 && DistanceSq(out.front(), out.back()) <= nearSq) out.pop_back();
    // Removing a corner changes the turn at both neighbours, so passes repeat until one removes
    // nothing. The result may have fewer than 3 points, which the caller must check.
    for (bool changed = true; changed && out.size() >= 3;) {
        changed = false;
        for (std::size_t i = 0; i < out.size() && out.size() >= 3; ++i) {
            const std::size_t n = out.size();
            if (std::abs(Turn(out[(i + n - 1) % n], out[i], out[(i + 1) % n])) <= tol.area) {
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
    }
    return out;
}

// Expects counter-clockwise order and lets a corner bend inward by up to the tolerance.
bool IsConvex(const std::vector<Vector2>& poly, float areaTol) {
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i)
        if (Turn(poly[i], poly[(i + 1) % n], poly[(i + 2) % n]) < -areaTol) return false;
    return true;
}

// A convex polygon as fans from its first vertex, each at most kMaxPieceVertices long.
std::vector<std::vector<Vector2>> FanSplit(const std::vector<Vector2>& convex) {
    if (static_cast<int>(convex.size()) <= kMaxPieceVertices) return {convex};
    std::vector<std::vector<Vector2>> pieces;
    const std::size_t n = convex.size();
    // Neighbouring pieces share the edge from vertex 0 to the last vertex of the earlier one.
    // Twelve vertices give 0 with 1 to 7, then 0 with 7 to 11.
    for (std::size_t start = 1; start + 1 < n; start += kMaxPieceVertices - 2) {
        std::vector<Vector2> piece{convex[0]};
        const std::size_t end = std::min(start + kMaxPieceVertices - 2, n - 1);
        for (std::size_t i = start; i <= end; ++i) piece.push_back(convex[i]);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Needs a counter-clockwise triangle. Points on its border count as inside, so an ear that only
// touches another vertex is refused too.
bool InTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c, float areaTol) {
    return Turn(a, b, p) >= -areaTol && Turn(b, c, p) >= -areaTol && Turn(c, a, p) >= -areaTol;
}

// Ear clipping of a counter-clockwise simple polygon; empty when no ear is left (the outline
// crosses itself).
std::optional<std::vector<std::vector<int>>> Triangulate(const std::vector<Vector2>& p,
                                                         float areaTol) {
    std::vector<int> left(p.size());
    std::iota(left.begin(), left.end(), 0);
    std::vector<std::vector<int>> triangles;
    while (left.size() > 3) {
        const std::size_t m = left.size();
        bool clipped = false;
        for (std::size_t i = 0; i < m && !clipped; ++i) {
            const int a = left[(i + m - 1) % m], b = left[i], c = left[(i + 1) % m];
            if (Turn(p[a], p[b], p[c]) <= areaTol) continue;  // reflex or flat corner
            // Another remaining vertex inside the corner's triangle means that cutting here could
            // cross the outline.
            const bool empty = std::none_of(left.begin(), left.end(), [&](int j) {
                return j != a && j != b && j != c && InTriangle(p[j], p[a], p[b], p[c], areaTol);
            });
            if (!empty) continue;
            triangles.push_back({a, b, c});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
        }
        if (!clipped) return std::nullopt;
    }
    // The last three vertices form the final triangle, so n points give n - 2 triangles.
    triangles.push_back(left);
    return triangles;
}

// Joins A and B along their shared edge when the result stays convex and small enough.
std::optional<std::vector<int>> Merge(const std::vector<int>& a, const std::vector<int>& b,
                                      const std::vector<Vector2>& p, float areaTol) {
    const std::size_t na = a.size(), nb = b.size();
    // Both pieces hold the two ends of the shared edge, so the joined one has two vertices fewer
    // than their sum: 5 and 5 give 8 and pass, 5 and 6 give 9 and fail.
    if (static_cast<int>(na + nb) - 2 > kMaxPieceVertices) return std::nullopt;
    for (std::size_t i = 0; i < na; ++i) {
        const int from = a[i], to = a[(i + 1) % na];
        for (std::size_t j = 0; j < nb; ++j) {
            // Both pieces run counter-clockwise, so the shared edge appears in B in the opposite
            // direction. Joining {0,1,2} and {0,2,3} over edge 2-0 gives {0,1,2,3}.
            if (b[j] != to || b[(j + 1) % nb] != from) continue;
            // A from `to` round to `from`, then B's vertices strictly between `from` and `to`.
            std::vector<int> joined;
            for (std::size_t k = 0; k < na; ++k) joined.push_back(a[(i + 1 + k) % na]);
            for (std::size_t k = 2; k < nb; ++k) joined.push_back(b[(j + k) % nb]);
            std::vector<Vector2> points;
            for (int index : joined) points.push_back(p[index]);
            if (!IsConvex(points, areaTol)) return std::nullopt;
            return joined;
        }
    }
    return std::nullopt;
}

std::vector<std::vector<Vector2>> HullPieces(const std::vector<Vector2>& points, float weld) {
    const auto hull = ConvexHull(points, weld);
    if (hull.size() < 3) return {};
    return FanSplit(hull);
}

}  // namespace

float SignedArea(const std::vector<Vector2>& polygon) {
    // Shoelace sum, kept in double to limit rounding over many terms. The unit square sums to 2
    // and returns 1.
    double twice = 0;
    for (std::size_t i = 0, n = polygon.size(); i < n; ++i)
        twice += static_cast<double>(Cross(polygon[i], polygon[(i + 1) % n]));
    return static_cast<float>(twice / 2);
}

std::vector<Vector2> ConvexHull(std::vector<Vector2> points, float weld) {
    std::vector<Vector2> kept;
    for (Vector2 p : points)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](Vector2 k) { return DistanceSq(k, p) <= weld * weld; }))
            kept.push_back(p);
    // Too few points for a hull come back in input order, so callers test the size.
    if (kept.size() < 3) return kept;
    std::sort(kept.begin(), kept.end(),
              [](Vector2 a, Vector2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Andrew's monotone chain: lower hull, then upper hull.
    std::vector<Vector2> hull(2 * kept.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        while (k >= 2 && Turn(hull[k - 2], hull[k - 1], kept[i]) <= 0) --k;
        hull[k++] = kept[i];
    }
    // The rightmost point already ends the lower hull, so this starts one before it. `lower` stops
    // the popping from eating into the lower hull.
    for (std::size_t i = kept.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Turn(hull[k - 2], hull[k - 1], kept[i]) <= 0) --k;
        hull[k++] = kept[i];
    }
    // The upper hull ends on the starting point again, so that copy is dropped. Points all on one
    // line end as two.
    hull.resize(k - 1);
    return hull;
}

std::vector<std::vector<Vector2>> ConvexPieces(const std::vector<Vector2>& outline) {
    if (outline.size() < 3) return {};
    const Tolerance tol = ToleranceOf(outline);
    std::vector<Vector2> poly = Clean(outline, tol);
    if (poly.size() < 3) return {};
    const float area = SignedArea(poly);
    if (std::abs(area) <= tol.area) return HullPieces(poly, tol.length);
    // Triangulate, Merge and IsConvex read a left turn as an outward corner, which holds only for
    // counter-clockwise order.
    if (area < 0) std::reverse(poly.begin(), poly.end());
    if (IsConvex(poly, tol.area)) return FanSplit(poly);

    auto triangles = Triangulate(poly, tol.area);
    if (!triangles) return HullPieces(poly, tol.length);
    auto& pieces = *triangles;
    // Each join removes one piece and restarts the search, so the loop ends. The L with corners
    // (0,0) (2,0) (2,1) (1,1) (1,2) (0,2) gives four triangles, which end as two four-cornered
    // pieces.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < pieces.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < pieces.size() && !merged; ++j) {
                if (auto joined = Merge(pieces[i], pieces[j], poly, tol.area)) {
                    pieces[i] = std::move(*joined);
                    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
        }
    }
    std::vector<std::vector<Vector2>> out;
    for (const auto& piece : pieces) {
        std::vector<Vector2> points;
        for (int index : piece) points.push_back(poly[index]);
        out.push_back(std::move(points));
    }
    return out;
}

}  // namespace engine::physics_detail
