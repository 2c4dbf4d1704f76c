// The frame's geometry: points of each space in target pixels, quads (whole, sliced, trimmed to
// what shows and to what no opaque picture hides), text and meshes, recorded into the frame cache.
#include <algorithm>
#include <cmath>

#include "engine/platform/screen.h"
#include "engine/render/render_system.h"
#include "engine/time/time.h"

namespace engine {

// DrawSpriteRenderer and OpaqueArea both build their quad here, so the area a sprite is said to
// hide comes from the same placement it is drawn with. The drawn sprite is dereferenced unchecked,
// so the caller must have one. The tint is the renderer's colour times the material's, channel by
// channel, alpha included.
Quad RenderSystem::QuadOf(const SpriteRenderer& r, const Camera& cam) const {
    const Sprite* s = r.drawnSprite();
    const Transform& t = r.transform();
    const Vector3 scale = t.lossyScale();
    Quad q;
    q.sprite = s;
    q.position = t.position();
    // The scale's sign is kept in the size. EmitQuad and TargetBlock later split it into a
    // positive extent and a mirroring sign.
    q.size = {s->worldSize().x * scale.x, s->worldSize().y * scale.y};
    q.pivot = s->pivot();
    q.rotation = t.rotation();
    Color color = r.color();
    if (const auto& m = r.sharedMaterial()) {
        const Color mc = m->color();
        color = {color.r * mc.r, color.g * mc.g, color.b * mc.b, color.a * mc.a};
    }
    q.color = color;
    q.flipX = r.flipX();
    q.flipY = r.flipY();
    q.space = DrawSpace::World;
    // Only the camera's address is stored, so the camera must outlive the quad.
    q.camera = &cam;
    return q;
}

// Maps a pixel block of the rasterised picture to the target. The result holds edges, not a size:
// x, y are the left and top, w, h the right and bottom. Rotation is ignored, so it fits unturned
// quads only. With a picture 100 wide, a block at x 25 of width 50, a quad 2 units wide and pivot
// 0.5, `left` is -1 and the block runs from -0.5 to 0.5 units about the position.
SDL_FRect RenderSystem::TargetBlock(const Quad& q, const GpuEntry& e,
                                    const rd::PixelRect& r) const {
    const float w = std::fabs(q.size.x), h = std::fabs(q.size.y);
    // The comparison is an exclusive or: a negative size together with a flip cancels out and
    // nothing is mirrored.
    const float sx = ((q.size.x < 0) != q.flipX) ? -1.f : 1.f;
    const float sy = ((q.size.y < 0) != q.flipY) ? -1.f : 1.f;
    const float left = -q.pivot.x * w, bottom = -q.pivot.y * h;
    const float u0 = static_cast<float>(r.x) / e.width;
    const float u1 = static_cast<float>(r.x + r.width) / e.width;
    const float v0 = static_cast<float>(r.y) / e.height;
    const float v1 = static_cast<float>(r.y + r.height) / e.height;
    const SDL_FPoint a =
        ToTarget(q.position + Vector2{sx * (left + w * u0), sy * (bottom + h * (1 - v1))}, q.space,
                 q.camera);
    const SDL_FPoint b =
        ToTarget(q.position + Vector2{sx * (left + w * u1), sy * (bottom + h * (1 - v0))}, q.space,
                 q.camera);
    // Sorted because mirroring swaps left and right, and the target's y runs opposite to the
    // quad's.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The target area this sprite fills with opaque pixels, as edges in the same form as TargetBlock,
// or nothing when it can't be given cheaply. It goes through AcquireFor just as drawing does, so
// asking may already rasterise the picture.
std::optional<SDL_FRect> RenderSystem::OpaqueArea(const SpriteRenderer& r, const Camera& cam) {
    if (_software) return std::nullopt;
    const Quad q = QuadOf(r, cam);
    // The alpha tested already includes the material's. One step below 255 lets what lies beneath
    // show through, and a turned block is no longer an upright rectangle.
    if (q.rotation != 0 || Color32::From(q.color).a != 255) return std::nullopt;
    const TexturePart part = AcquireFor(q);
    const GpuEntry* e = part.entry;
    // Acquire gives an entry for rasterised SVG pictures only. A sprite cut from a whole texture
    // has none, so it never hides anything here.
    if (!e || e->core.width <= 0 || e->core.height <= 0) return std::nullopt;
    const SDL_FRect block = TargetBlock(q, *e, e->core);
    // One pixel comes off every side, keeping the border pixels out of the hidden area. As w and h
    // are edges, they lose one, not two: 10 to 50 becomes 11 to 49.
    const SDL_FRect area{block.x + 1, block.y + 1, block.w - 1, block.h - 1};
    // Only large ones pay for the cutting.
    const float minArea = 0.02f * static_cast<float>(Screen::width()) * Screen::height();
    // On a 1920 x 1080 target the limit is 41472 pixels.
    if ((area.w - area.x) * (area.h - area.y) < minArea) return std::nullopt;
    return area;
}

void RenderSystem::DrawSpriteRenderer(SpriteRenderer& r, const Camera& cam) {
    // Set before drawing, so the sprite stays marked visible even when its quad turns out to
    // record nothing.
    r._visible = true;
    DrawQuad(QuadOf(r, cam));
}

// The order is the camera passed in, then the system's own, then the main one. The result may be
// null; PixelsPerUnit and ToTarget both check for it and fall back to a fixed view.
const Camera* RenderSystem::WorldCamera(const Camera* explicitCamera) const {
    if (explicitCamera) return explicitCamera;
    if (_camera) return _camera;
    return Camera::main();
}

float RenderSystem::PixelsPerUnit(DrawSpace space, const Camera* cam) const {
    switch (space) {
        case DrawSpace::Pixels:
            return 1;
        case DrawSpace::Design:
            return Renderer::pixelsPerDesignUnit();
        case DrawSpace::World: {
            const Camera* c = WorldCamera(cam);
            // Without a camera the view is 10.8 units high, so 1080 pixels give 100 per unit.
            // ToTarget uses the same fallback; the two must change together, or sizes and
            // positions would disagree.
            return c ? c->pixelsPerUnit() : Screen::height() / (2 * 5.4f);
        }
    }
    return 1;
}

// Every space has y up while the target has y down, so each case turns y over once. Pixels start
// at the bottom left, design units at the centre of the screen. World (1, 2) without a camera on a
// 1920 x 1080 target lands at (960 + 100, 540 - 200) = (1060, 340).
SDL_FPoint RenderSystem::ToTarget(Vector2 p, DrawSpace space, const Camera* cam) const {
    const float h = static_cast<float>(Screen::height());
    switch (space) {
        case DrawSpace::Pixels:
            return {p.x, h - p.y};
        case DrawSpace::Design: {
            const float k = Renderer::pixelsPerDesignUnit();
            return {Screen::width() * 0.5f + p.x * k, h * 0.5f - p.y * k};
        }
        case DrawSpace::World: {
            const Camera* c = WorldCamera(cam);
            if (!c) {
                const float k = h / (2 * 5.4f);
                return {Screen::width() * 0.5f + p.x * k, h * 0.5f - p.y * k};
            }
            const Vector3 s = c->WorldToScreenPoint({p.x, p.y, 0});
            return {s.x, h - s.y};
        }
    }
    return {p.x, p.y};
}

// Estimates the target pixels a polygon covers: its area by the shoelace formula, times the share
// of its bounding box that lies on the target. That is exact for an upright rectangle and an
// approximation for other shapes cut by the edge. A triangle of area 5000 whose 100 x 100 box is
// half off the left side counts as 2500. At least one point is needed.
double RenderSystem::CoveredPixels(const SDL_FPoint* p, int count) {
    float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    double twiceArea = 0;
    for (int i = 0; i < count; ++i) {
        const SDL_FPoint a = p[i], b = p[(i + 1) % count];
        twiceArea += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        minX = std::min(minX, a.x), maxX = std::max(maxX, a.x);
        minY = std::min(minY, a.y), maxY = std::max(maxY, a.y);
    }
    const double box = static_cast<double>(maxX - minX) * (maxY - minY);
    const double onX = std::min<double>(maxX, Screen::width()) - std::max(minX, 0.f);
    const double onY = std::min<double>(maxY, Screen::height()) - std::max(minY, 0.f);
    // An empty box would divide by zero below, and a box off the target shows nothing. Callers
    // take the zero as a sign to record nothing.
    if (box <= 0 || onX <= 0 || onY <= 0) return 0;
    return std::fabs(twiceArea) / 2 * (onX * onY / box);
}

// Triangles built here reach the frame cache through this method, while copies go through
// CopyQuad. A batch is dropped only when all its triangles miss the target; otherwise it is
// recorded whole. The growth of _pixelsRecorded is also how DrawQuad learns that something was
// drawn.
void RenderSystem::Emit(SDL_Texture* texture, const SDL_Vertex* v, int count, const int* indices,
                        int indexCount, bool opaque) {
    double covered = 0;
    // Indices are used unchecked, so they must lie within the vertices. Overlapping triangles
    // count each time, since each would be drawn.
    for (int i = 0; i + 2 < indexCount; i += 3) {
        const SDL_FPoint t[3] = {v[indices[i]].position, v[indices[i + 1]].position,
                                 v[indices[i + 2]].position};
        covered += CoveredPixels(t, 3);
    }
    if (covered <= 0) return;  // off the target
    _pixelsRecorded += covered;
    _frameCache.AddGeometry(texture, v, count, indices, indexCount, opaque, covered);
}

// Draws an upright rectangle minus what later opaque pictures hide, with its own opaque core as a
// separate piece. `a` and `b` are opposite corners in either order, each tied to its texture
// coordinate `ta` or `tb`, so a mirrored sprite needs no special case. `core` may be null.
void RenderSystem::EmitUncovered(SDL_Texture* tex, SDL_FPoint a, SDL_FPoint b, SDL_FPoint ta,
                                 SDL_FPoint tb, SDL_Color color, const SDL_FRect* core) {
    struct Piece {
        float x0, y0, x1, y1;
        bool opaque = false;
    };
    std::vector<Piece> pieces{
        {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}};
    // Cuts every piece around `o` (x, y, w, h holding x0, y0, x1, y1); the part inside is
    // dropped, or kept as opaque.
    const auto cut = [&pieces](const SDL_FRect& o, bool keepInside) {
        std::vector<Piece> rest;
        for (const Piece& p : pieces) {
            // Touching edges count as no overlap, so a neighbour is not split. An untouched piece
            // keeps its opaque flag.
            if (o.x >= p.x1 || o.w <= p.x0 || o.y >= p.y1 || o.h <= p.y0) {
                rest.push_back(p);
                continue;
            }
            const float cx0 = std::max(p.x0, o.x), cx1 = std::min(p.x1, o.w);
            const float my0 = std::max(p.y0, o.y), my1 = std::min(p.y1, o.h);
            // The strips above and below take the full width; those at the sides take only the
            // height between. Thus no pixel lies in two pieces and nothing is blended twice.
            // Cutting (20, 30)-(60, 70) out of (0, 0)-(100, 100) leaves rows 0 to 30 and 70 to 100
            // whole, plus columns 0 to 20 and 60 to 100 in rows 30 to 70.
            if (o.y > p.y0) rest.push_back({p.x0, p.y0, p.x1, o.y});
            if (o.h < p.y1) rest.push_back({p.x0, o.h, p.x1, p.y1});
            if (cx0 > p.x0) rest.push_back({p.x0, my0, cx0, my1});
            if (cx1 < p.x1) rest.push_back({cx1, my0, p.x1, my1});
            if (keepInside) rest.push_back({cx0, my0, cx1, my1, true});
        }
        pieces = std::move(rest);
    };
    // The hidden areas must be cut first: a cut makes its outer strips without the opaque flag, so
    // cutting after the core would lose it. This way the core is also tagged only where it still
    // shows.
    for (const SDL_FRect& o : _hiddenUnder) cut(o, false);
    if (core) cut(*core, true);
    // Clamped: SDL drops a whole batch over a coordinate a rounding error outside 0..1.
    const auto uAt = [&](float x) {
        // Linear between the two corners: with a.x 100, b.x 300 and u from 0 to 1, x 150 gives
        // 0.25. With a.x greater than b.x both differences are negative and the ratio still holds.
        return std::clamp(ta.x + (x - a.x) / (b.x - a.x) * (tb.x - ta.x), 0.f, 1.f);
    };
    const auto vAt = [&](float y) {
        return std::clamp(ta.y + (y - a.y) / (b.y - a.y) * (tb.y - ta.y), 0.f, 1.f);
    };
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    for (const Piece& p : pieces) {
        // Corners on the original rectangle's edges keep its own coordinates exactly.
        const auto u = [&](float x) { return x == a.x ? ta.x : x == b.x ? tb.x : uAt(x); };
        const auto v = [&](float y) { return y == a.y ? ta.y : y == b.y ? tb.y : vAt(y); };
        const SDL_Vertex quad[4] = {{{p.x0, p.y0}, color, {u(p.x0), v(p.y0)}},
                                    {{p.x1, p.y0}, color, {u(p.x1), v(p.y0)}},
                                    {{p.x1, p.y1}, color, {u(p.x1), v(p.y1)}},
                                    {{p.x0, p.y1}, color, {u(p.x0), v(p.y1)}}};
        Emit(tex, quad, 4, kQuad, 6, p.opaque);
    }
}

// Takes a rectangle relative to the pivot, in the quad's own units with y up, turns it, moves it
// and sends it as two triangles. y0 goes with vBottom and y1 with vTop; mirrored callers pass x0
// greater than x1 and the picture follows.
void RenderSystem::EmitRect(const Placement& pl, SDL_Texture* tex, float x0, float x1, float y0,
                            float y1, float u0, float u1, float vBottom, float vTop,
                            SDL_Color color) {
    // A 9-slice side without a border gives such an empty strip.
    if (x0 == x1 || y0 == y1) return;
    auto corner = [&](float x, float y, float u, float v) {
        // Turned while y still points up, so a positive angle is counter-clockwise: at 90 degrees
        // (1, 0) goes to (0, 1). ToTarget must come after.
        const Vector2 w{pl.position.x + x * pl.cosR - y * pl.sinR,
                        pl.position.y + x * pl.sinR + y * pl.cosR};
        return SDL_Vertex{ToTarget(w, pl.space, pl.camera), color, {u, v}};
    };
    const SDL_Vertex v[4] = {corner(x0, y0, u0, vBottom), corner(x1, y0, u1, vBottom),
                             corner(x1, y1, u1, vTop), corner(x0, y1, u0, vTop)};
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    Emit(tex, v, 4, kQuad, 6);
}

// Records a texture part as one renderer copy. The size must be positive, because mirroring is
// passed apart from it. The corners are worked out here as well, since the cache needs to know
// where the turned copy lands.
void RenderSystem::CopyQuad(const TexturePart& part, Vector2 position, Vector2 size, Vector2 pivot,
                            float rotation, bool mirrorX, bool mirrorY, DrawSpace space,
                            const Camera* cam, SDL_Color color) {
    const float ppu = PixelsPerUnit(space, cam);
    const float w = size.x * ppu, h = size.y * ppu;
    const SDL_FPoint at = ToTarget(position, space, cam);
    // The pivot in the target rectangle (y down); mirroring moves it to the other side.
    SDL_FPoint centre{(mirrorX ? 1 - pivot.x : pivot.x) * w, (mirrorY ? pivot.y : 1 - pivot.y) * h};
    // Places the pivot exactly on `at`, mirrored or not. Size 100 x 50 with pivot (0.25, 0) has
    // its centre at (25, 50), so `at` (200, 300) puts the rectangle's corner at (175, 250);
    // mirrored in x the centre is (75, 50) and the corner (125, 250).
    const SDL_FRect dst{at.x - centre.x, at.y - centre.y, w, h};
    SDL_FPoint corners[4];
    double covered = 0;
    {
        // The corners, turned clockwise about the pivot on the y-down target.
        const float rad = -rotation * Mathf::PI / 180.f, cr = std::cos(rad), sr = std::sin(rad);
        const float xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
        for (int i = 0; i < 4; ++i) {
            const float x = xs[i] - centre.x, y = ys[i] - centre.y;
            corners[i] = {at.x + x * cr - y * sr, at.y + x * sr + y * cr};
        }
        covered = CoveredPixels(corners, 4);
        if (covered <= 0) return;  // off the target
        _pixelsRecorded += covered;
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(part.texture, nullptr, nullptr, &tw, &th);
    // A copy takes its source in whole texels, so the 0..1 coordinates are scaled and rounded.
    // Texture rows run downward, so vTop is the smaller v and the start row.
    const SDL_Rect src{static_cast<int>(std::lround(part.u0 * tw)),
                       static_cast<int>(std::lround(part.vTop * th)),
                       static_cast<int>(std::lround((part.u1 - part.u0) * tw)),
                       static_cast<int>(std::lround((part.vBottom - part.vTop) * th))};
    const int flip = (mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (mirrorY ? SDL_FLIP_VERTICAL : 0);
    // SDL turns clockwise on a y-down target; ours is counter-clockwise, y up.
    _frameCache.AddCopy(part.texture, src, dst, -rotation, centre,
                        static_cast<SDL_RendererFlip>(flip), color, corners, covered);
}

void RenderSystem::DrawQuad(const Quad& q) {
    if (!_drawing) return;
    // EmitQuad can give up at many points, so a sprite is counted by whether the recorded pixels
    // grew, not by a returned result.
    const double before = _pixelsRecorded;
    EmitQuad(q);
    if (_pixelsRecorded > before) ++_current.spritesDrawn;
}

// Chooses the cheapest form for a quad: an outline fan when turned, the visible parts when
// upright, nine rectangles when sliced, otherwise a single copy or a plain coloured rectangle. The
// order of the tests matters, as each form returns once it has drawn.
void RenderSystem::EmitQuad(const Quad& q) {
    const float w = std::fabs(q.size.x), h = std::fabs(q.size.y);
    if (w <= 0 || h <= 0) return;
    // A negative size or a flip mirrors about the pivot.
    const float sx = ((q.size.x < 0) != q.flipX) ? -1.f : 1.f;
    const float sy = ((q.size.y < 0) != q.flipY) ? -1.f : 1.f;
    TexturePart part;
    // Without a sprite `part` keeps a null texture and the quad ends up as a plain coloured
    // rectangle.
    if (q.sprite) {
        part = AcquireFor(q);
        if (!part.ok) return;
    }
    const float rad = q.rotation * Mathf::PI / 180.f;
    const Placement pl{q.position, std::cos(rad), std::sin(rad), q.space, q.camera};
    const float left = -q.pivot.x * w, bottom = -q.pivot.y * h;
    const SpriteBorder b = q.sprite ? q.sprite->border() : SpriteBorder{};
    const bool sliced =
        q.sliced && q.sprite && (b.left > 0 || b.right > 0 || b.bottom > 0 || b.top > 0);
    // The trimmed parts, core and outline are measured on the unstretched picture. Slicing
    // stretches its areas differently, so a sliced quad must not use them.
    const GpuEntry* entry = sliced ? nullptr : part.entry;
    const Color32 c = Color32::From(q.color);
    const SDL_Color color{c.r, c.g, c.b, c.a};
    // Nothing of it shows: a fully transparent colour or picture.
    if (c.a == 0 || (entry && entry->nothingShows())) return;

    if (entry && !_software && q.rotation != 0 && entry->outlinePays) {
        // Turned: one fan of triangles over the outline of what shows.
        std::vector<SDL_Vertex> fan;
        fan.reserve(entry->outline.size());
        for (const rd::PixelPoint& p : entry->outline) {
            // SDL drops a whole batch over a coordinate a rounding error outside 0..1.
            const float u = std::clamp(p.x / static_cast<float>(entry->width), 0.f, 1.f);
            const float v = std::clamp(p.y / static_cast<float>(entry->height), 0.f, 1.f);
            const float x = sx * (left + w * u), y = sy * (bottom + h * (1 - v));
            const Vector2 at{pl.position.x + x * pl.cosR - y * pl.sinR,
                             pl.position.y + x * pl.sinR + y * pl.cosR};
            fan.push_back({ToTarget(at, pl.space, pl.camera), color, {u, v}});
        }
        std::vector<int> indices;
        // All triangles share point 0: five points give (0, 1, 2), (0, 2, 3) and (0, 3, 4). Trim
        // sets outlinePays only for three points or more, so there is at least one.
        for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i)
            indices.insert(indices.end(), {0, i, i + 1});
        Emit(part.texture, fan.data(), static_cast<int>(fan.size()), indices.data(),
             static_cast<int>(indices.size()));
        return;
    }
    auto shown =
        entry && !_software && q.rotation == 0 ? entry->Shown() : std::span<const rd::PixelRect>();
    // Upright, it may lie under opaque pictures drawn later, or be opaque itself in part;
    // then it is cut even when it shows whole.
    const bool upright = entry && !_software && q.rotation == 0;
    // A translucent tint makes even the picture's opaque pixels blend, so the core counts only at
    // full alpha.
    const bool hasCore = upright && c.a == 255 && entry->core.width > 0;
    // Declared outside the branch because `shown` may point at it until the loop below ends.
    const rd::PixelRect whole{0, 0, entry ? entry->width : 0, entry ? entry->height : 0};
    if (shown.empty() && upright && (hasCore || !_hiddenUnder.empty()))
        shown = std::span(&whole, 1);
    if (!shown.empty()) {
        // Only the parts that show. SDL's software renderer copies a whole rectangle faster
        // than it fills the same pixels as triangles, so there it stays one copy.
        const float pw = static_cast<float>(entry->width);
        const float ph = static_cast<float>(entry->height);
        std::optional<SDL_FRect> core;
        if (hasCore) core = TargetBlock(q, *entry, entry->core);
        for (const rd::PixelRect& r : shown) {
            // Picture pixels become shares of the picture, rows counted from the top. In a picture
            // 200 x 100, a part at (50, 0) of 100 x 25 gives u 0.25 to 0.75 and v 0 to 0.25, which
            // is the upper quarter of the quad.
            const float u0 = r.x / pw, u1 = (r.x + r.width) / pw;
            const float vTop = r.y / ph, vBottom = (r.y + r.height) / ph;
            if (!upright) {
                EmitRect(pl, part.texture, sx * (left + w * u0), sx * (left + w * u1),
                         sy * (bottom + h * (1 - vBottom)), sy * (bottom + h * (1 - vTop)), u0, u1,
                         vBottom, vTop, color);
                continue;
            }
            // Upright: the part is a rectangle on the target too.
            const SDL_FPoint a = ToTarget(
                q.position + Vector2{sx * (left + w * u0), sy * (bottom + h * (1 - vBottom))},
                q.space, q.camera);
            const SDL_FPoint b =
                ToTarget(q.position + Vector2{sx * (left + w * u1), sy * (bottom + h * (1 - vTop))},
                         q.space, q.camera);
            // `a` is the corner with u0 and vBottom, `b` the one with u1 and vTop. This pairing,
            // not their order on the target, keeps a mirrored picture right.
            EmitUncovered(part.texture, a, b, {u0, vBottom}, {u1, vTop}, color,
                          core ? &*core : nullptr);
        }
        return;
    }
    // A copy needs a texture, so a plain colour goes out as triangles. CopyQuad gets the positive
    // size, with the signs turned into mirror flags.
    if (!sliced) {
        if (part.texture)
            CopyQuad(part, q.position, {w, h}, q.pivot, q.rotation, sx < 0, sy < 0, q.space,
                     q.camera, color);
        else
            EmitRect(pl, nullptr, sx * left, sx * (left + w), sy * bottom, sy * (bottom + h), 0, 1,
                     1, 0, color);
        return;
    }
    // 9-slice: borders keep their size (shrunk together when the rectangle is smaller).
    const Vector2 ss = q.sprite->size();
    // Borders are given in sprite pixels and turned into the quad's units here.
    float bl = b.left * q.borderUnitsPerPixel, br = b.right * q.borderUnitsPerPixel;
    float bb = b.bottom * q.borderUnitsPerPixel, bt = b.top * q.borderUnitsPerPixel;
    // Borders of 3 and 1 in a width of 2 are halved to 1.5 and 0.5: their proportion stays and the
    // middle column shrinks to nothing. Without this the columns would overlap.
    if (bl + br > w) {
        const float f = w / (bl + br);
        bl *= f;
        br *= f;
    }
    if (bb + bt > h) {
        const float f = h / (bb + bt);
        bb *= f;
        bt *= f;
    }
    const float xs[4] = {left, left + bl, left + w - br, left + w};
    const float ys[4] = {bottom, bottom + bb, bottom + h - bt, bottom + h};
    const float du = part.u1 - part.u0, dv = part.vTop - part.vBottom;
    // Taken from the sprite's own border, not the shrunk one, so a shrunk border still shows its
    // whole picture. A sprite 100 wide with borders 20 and 10 that fills its texture gives 0, 0.2,
    // 0.9 and 1.
    const float us[4] = {part.u0, part.u0 + du * (b.left / ss.x), part.u1 - du * (b.right / ss.x),
                         part.u1};
    // Listed from the bottom up to match ys; dv is negative because v grows downward.
    const float vs[4] = {part.vBottom, part.vBottom + dv * (b.bottom / ss.y),
                         part.vTop - dv * (b.top / ss.y), part.vTop};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            EmitRect(pl, part.texture, sx * xs[i], sx * xs[i + 1], sy * ys[j], sy * ys[j + 1],
                     us[i], us[i + 1], vs[j], vs[j + 1], color);
}

// Text is laid out for the current pixels per unit and then drawn as one copy. Dividing the
// block's size by ppu here and multiplying by it in CopyQuad gives back its own pixel size, so
// unturned text is not rescaled.
void RenderSystem::DrawText(std::string_view utf8, const TextStyle& style, Vector2 position,
                            Color color, Vector2 pivot, float rotation, DrawSpace space,
                            const Camera* cam) {
    if (!_drawing || utf8.empty()) return;
    const float ppu = PixelsPerUnit(space, cam);
    if (ppu <= 0) return;
    const rd::TextKey key = rd::MakeTextKey(utf8, style, ppu);
    rd::TextBlock* block = rd::GetTextBlock(key);
    if (!block) return;
    // Stamped before the transparency test, so text faded out completely still counts as used in
    // this frame.
    block->lastUsed = Time::frameCount();
    SDL_Texture* tex = rd::GetTextTexture(_renderer, key, *block);
    if (!tex) return;
    const Color32 c = Color32::From(color);
    if (c.a == 0) return;
    const double before = _pixelsRecorded;
    CopyQuad({tex, 0, 1, 0, 1, true}, position, {block->width / ppu, block->height / ppu}, pivot,
             rotation, false, false, space, cam, {c.r, c.g, c.b, c.a});
    if (_pixelsRecorded > before) ++_current.spritesDrawn;
}

// Draws a caller's mesh with its own colour at each vertex. Texture coordinates run 0 to 1 over
// the sprite with v up; without a sprite the texture is null. Meshes are not added to
// spritesDrawn.
void RenderSystem::DrawTriangles(const Sprite* sprite, std::span<const Vertex> vertices,
                                 std::span<const int> indices, DrawSpace space, const Camera* cam) {
    if (!_drawing || vertices.empty() || indices.size() < 3) return;
    std::vector<SDL_Vertex> out;
    out.reserve(vertices.size());
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    for (const Vertex& v : vertices) {
        const SDL_FPoint p = ToTarget(v.position, space, cam);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        const Color32 c = Color32::From(v.color);
        out.push_back({p, {c.r, c.g, c.b, c.a}, {v.uv.x, v.uv.y}});
    }
    TexturePart part;
    if (sprite) {
        const Vector2 ss = sprite->size();
        // The mesh's extent on the target stands in for the sprite's drawn size when choosing how
        // finely to rasterise. A mesh 300 x 100 pixels with a 100 x 100 sprite asks for scale 3,
        // the larger of the two ratios.
        part = Acquire(*sprite, std::max((maxX - minX) / std::max(ss.x, 1.f),
                                         (maxY - minY) / std::max(ss.y, 1.f)));
        if (!part.ok) return;
        for (SDL_Vertex& v : out)
            v.tex_coord = {part.u0 + v.tex_coord.x * (part.u1 - part.u0),
                           part.vBottom + v.tex_coord.y * (part.vTop - part.vBottom)};
    }
    std::vector<int> idx;
    idx.reserve(indices.size() - indices.size() % 3);
    // Indices left over after the last full triple are ignored: seven give two triangles.
    // Out-of-range ones must go here, since Emit reads the vertices by index without a check.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const int a = indices[i], b = indices[i + 1], c = indices[i + 2];
        const int n = static_cast<int>(out.size());
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;  // bad mesh data
        idx.insert(idx.end(), {a, b, c});
    }
    if (idx.empty()) return;
    Emit(part.texture, out.data(), static_cast<int>(out.size()), idx.data(),
         static_cast<int>(idx.size()));
}

}  // namespace engine
