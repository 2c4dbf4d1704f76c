#pragma once
// Splits collider outlines into the convex pieces Box2D accepts (private to engine/physics).
#include <vector>

#include "engine/core/math.h"

namespace engine::physics_detail {

constexpr int kMaxPieceVertices = 8;  // Box2D's b2_maxPolygonVertices

// The signed area; positive when the points run counter-clockwise.
float SignedArea(const std::vector<Vector2>& polygon);

// The convex hull, counter-clockwise, without points closer than `weld` to a kept one and
// without collinear points. Fewer than 3 points when the input spans no area.
std::vector<Vector2> ConvexHull(std::vector<Vector2> points, float weld);

// Convex pieces of at most kMaxPieceVertices vertices, counter-clockwise, that together cover
// the simple polygon `outline` (either winding; the last point joins the first). An outline
// that crosses itself gives pieces of its convex hull. Fewer than 3 distinct points: none.
std::vector<std::vector<Vector2>> ConvexPieces(const std::vector<Vector2>& outline);

}  // namespace engine::physics_detail
