/*
 * Checks the splitting of polygon outlines into convex pieces and the convex hull with welding.
 * The helpers build outlines in either winding and judge the pieces by cross products of their
 * own, apart from the code under test. Each outline's pieces must be small, convex and
 * counter-clockwise, and their areas must add up to the outline's. Outlines without area must give
 * no pieces, and one that crosses itself gives its hull.
 */
#include "engine/physics/convex_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using engine::Vector2;
using namespace engine::physics_detail;

namespace {

using Outline = std::vector<Vector2>;

Outline Reversed(Outline o) {
    std::reverse(o.begin(), o.end());
    return o;
}

// Corners run counter-clockwise from (radius, 0), and the first is not repeated at the end. With n
// = 12 they are 30 degrees apart.
Outline RegularPolygon(int n, float radius) {
    Outline out;
    for (int i = 0; i < n; ++i) {
        const float a = 2 * engine::Mathf::PI * static_cast<float>(i) / static_cast<float>(n);
        out.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return out;
}

// Looks at each three corners in a row: a negative cross product is a right turn, so a clockwise
// outline fails as well as a dented one. For (0,0), (1,0), (1,1) it is 1 * 1 - 0 * 1 = 1, a left
// turn. The small margin lets collinear corners pass.
bool Convex(const Outline& p) {
    for (std::size_t i = 0, n = p.size(); i < n; ++i) {
        const Vector2 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
        if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < -1e-6f) return false;
    }
    return true;
}

// Whether `q` lies inside (or on) any piece.
bool Covered(const std::vector<Outline>& pieces, Vector2 q) {
    // A point is in a piece when it is to the left of every edge or on it, which holds only for
    // convex, counter-clockwise pieces.
    return std::any_of(pieces.begin(), pieces.end(), [&](const Outline& p) {
        for (std::size_t i = 0, n = p.size(); i < n; ++i) {
            const Vector2 a = p[i], b = p[(i + 1) % n];
            if ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x) < -1e-5f) return false;
        }
        return true;
    });
}

TEST(ConvexSplitTest, PiecesAreConvexSmallAndCoverTheOutlineExactly) {
    // Area 3 * 1 + 1 * 2 = 5. The inward corner at (1, 1) means one convex piece cannot be enough.
    const Outline ell{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    // A cat-like head: a round face with two pointed ears, drawn clockwise.
    Outline head = RegularPolygon(16, 1.0f);
    // Corners are 22.5 degrees apart, so this ear goes between those at 45 and 67.5 degrees. It
    // shifts later corners by one, which is why the other ear goes in at 7, not 6, between 112.5
    // and 135 degrees.
    head.insert(head.begin() + 3, Vector2{0.9f, 1.6f});
    head.insert(head.begin() + 7, Vector2{-0.9f, 1.6f});
    struct Case {
        std::string name;
        Outline outline;
        float area;  // of the polygon, always positive
        // Only a lower bound, so a split into more pieces than needed still passes.
        std::size_t minPieces;
    };
    const Case cases[] = {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 1},
        {"square clockwise", Reversed({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 1, 1},
        {"repeated and collinear points",
         {{0, 0}, {0.5f, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}},
         1,
         1},
        {"convex with 12 corners", RegularPolygon(12, 1),
         std::abs(SignedArea(RegularPolygon(12, 1))), 2},
        {"L shape", ell, 5, 2},
        {"L shape clockwise", Reversed(ell), 5, 2},
        {"head with ears", Reversed(head), std::abs(SignedArea(head)), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces = ConvexPieces(c.outline);
        ASSERT_GE(pieces.size(), c.minPieces);
        float total = 0;
        for (const auto& p : pieces) {
            EXPECT_LE(static_cast<int>(p.size()), kMaxPieceVertices);
            EXPECT_GT(SignedArea(p), 0);  // counter-clockwise
            EXPECT_TRUE(Convex(p));
            total += SignedArea(p);
        }
        // Equal areas alone would let an overlap hide a gap of the same size, so points of the L
        // are also checked below.
        EXPECT_NEAR(total, c.area, 1e-4f * c.area);  // no overlap, no gap
    }
    // The notch of the L stays empty; its arms are covered.
    const auto pieces = ConvexPieces(ell);
    // (2, 2) lies on the hull's edge from (3, 1) to (1, 3), so giving the L its hull would count
    // as covering it.
    EXPECT_FALSE(Covered(pieces, {2, 2}));
    EXPECT_TRUE(Covered(pieces, {2.5f, 0.5f}));
    EXPECT_TRUE(Covered(pieces, {0.5f, 2.5f}));
}

TEST(ConvexSplitTest, DegenerateOutlinesGiveNothingAndCrossedOnesTheirHull) {
    EXPECT_TRUE(ConvexPieces({}).empty());
    EXPECT_TRUE(ConvexPieces({{0, 0}, {1, 1}}).empty());
    EXPECT_TRUE(ConvexPieces({{0, 0}, {1, 1}, {2, 2}, {3, 3}}).empty());
    EXPECT_TRUE(ConvexPieces({{1, 1}, {1, 1}, {1, 1}}).empty());

    // A bow tie crosses itself: it collides as the square around it.
    const auto bowTie = ConvexPieces({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    // The two loops of the bow tie cancel to a signed area of 0, just as for points on a line, yet
    // this outline must still give a shape.
    ASSERT_EQ(bowTie.size(), 1u);
    EXPECT_NEAR(SignedArea(bowTie[0]), 1.0f, 1e-5f);
}

TEST(ConvexSplitTest, HullWeldsNearPointsAndDropsInnerOnes) {
    const auto hull =
        ConvexHull({{0, 0}, {1, 0}, {1.001f, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}, {0.5f, 0}}, 0.01f);
    // Seven points leave four: (1, 0) and (1.001, 0) become one, (0.5, 0.5) is inside and (0.5, 0)
    // lies on an edge.
    EXPECT_EQ(hull.size(), 4u);
    EXPECT_NEAR(SignedArea(hull), 1.0f, 1e-2f);
    // All three points are within the weld distance of the first, so too few remain for a polygon.
    EXPECT_LT(ConvexHull({{0, 0}, {0.001f, 0}, {0, 0.001f}}, 0.01f).size(), 3u);
}

}  // namespace
