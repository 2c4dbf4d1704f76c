/*
 * Records a frame's drawing calls and replays them, holding calls that stay the same for long
 * enough in a texture, the kept picture, so that one copy stands for all of them. A frame runs
 * Begin, then AddGeometry and AddCopy in drawing order, then Draw. Draw pairs the calls with last
 * frame's by hash, chooses which to keep, repairs the picture where that choice changed, copies it
 * out and replays the other calls on top. The frame then becomes the last one, whose kept flags
 * tell the next Draw what the picture holds. When nothing can be kept, or no picture can be made,
 * every call is replayed directly.
 */
#include "engine/render/frame_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace engine::render_detail {

namespace {

// FNV-1a over the bytes, then mixed: good enough to tell two drawing calls apart.
struct Hasher {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void Bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    }
    template <class T>
    void Value(const T& v) {
        // Hashes the bytes as they lie, so T must have no padding. 0.0 and -0.0 give different
        // keys, which costs a match but draws nothing wrong.
        Bytes(&v, sizeof v);
    }
    // The low bit is set so that no real key is 0, the value Forget writes and Match passes over.
    std::uint64_t Done() const {
        std::uint64_t x = h;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return x | 1;  // 0 stands for "matches nothing"
    }
};

// The pixels a shape with these extremes may touch (those whose centre it covers), on the
// target.
SDL_Rect BoundsOf(float minX, float minY, float maxX, float maxY, int width, int height) {
    // Rounds outwards: 10.2 to 19.5 becomes x 10, width 10. A shape wholly off the target has both
    // ends clamped to the same edge and gets a zero width or height, which Choose skips.
    const int x0 = std::clamp(static_cast<int>(std::floor(minX)), 0, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(minY)), 0, height);
    const int x1 = std::clamp(static_cast<int>(std::ceil(maxX)), 0, width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(maxY)), 0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Overlap(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect* out = nullptr) {
    SDL_Rect r;
    if (!SDL_IntersectRect(&a, &b, &r)) return false;
    if (out) *out = r;
    return true;
}

// Multiplied as double, so that large sides do not overflow an int.
double Area(const SDL_Rect& r) { return static_cast<double>(r.w) * r.h; }

// Joins rectangles that touch, then the pairs that grow least when joined until a handful
// are left: few clipped passes, little drawn twice.
std::vector<SDL_Rect> Merge(std::vector<SDL_Rect> rects) {
    constexpr std::size_t kMost = 8;
    const auto joined = [](const SDL_Rect& a, const SDL_Rect& b) {
        SDL_Rect u;
        SDL_UnionRect(&a, &b, &u);
        return u;
    };
    // The search starts afresh after each join, because the larger rectangle may now touch one
    // that was already passed over.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < rects.size() && !again; ++i)
            for (std::size_t j = i + 1; j < rects.size() && !again; ++j) {
                // Grown by a pixel on each side so that neighbours sharing only an edge count as
                // touching: {0,0,10,10} now reaches x = 11 and meets {10,0,5,10}.
                const SDL_Rect a{rects[i].x - 1, rects[i].y - 1, rects[i].w + 2, rects[i].h + 2};
                if (!SDL_HasIntersection(&a, &rects[j])) continue;
                rects[i] = joined(rects[i], rects[j]);
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                again = true;
            }
    }
    while (rects.size() > kMost) {
        std::size_t bi = 0, bj = 1;
        double least = -1;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                // The extra pixels a join would repaint: two 10 x 10 squares at x 0 and x 30 join
                // to 40 x 10, a growth of 400 - 200 = 200.
                const double growth =
                    Area(joined(rects[i], rects[j])) - Area(rects[i]) - Area(rects[j]);
                if (least < 0 || growth < least) least = growth, bi = i, bj = j;
            }
        rects[bi] = joined(rects[bi], rects[bj]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    return rects;
}

// The renderer's draw state as it was: put back when this goes, so that nothing drawn after the
// frame inherits a blend mode, colour, clip, viewport, scale or target of the kept picture.
class SavedState {
  public:
    // The viewport is read before the scale is set to 1, since SDL reports it in scaled units.
    // With the scale at 1, the frame's coordinates are plain pixels of the target.
    explicit SavedState(SDL_Renderer* renderer) : _renderer(renderer) {
        _target = SDL_GetRenderTarget(renderer);
        SDL_RenderGetScale(renderer, &_scaleX, &_scaleY);
        SDL_RenderGetViewport(renderer, &_viewport);
        _clipped = SDL_RenderIsClipEnabled(renderer);
        SDL_RenderGetClipRect(renderer, &_clip);
        SDL_GetRenderDrawColor(renderer, &_r, &_g, &_b, &_a);
        SDL_GetRenderDrawBlendMode(renderer, &_blend);
        SDL_RenderSetScale(renderer, 1, 1);
    }
    ~SavedState() {
        // The target goes first because SDL changes the viewport, clip and scale along with it;
        // the scale comes before the viewport and clip because SDL multiplies both by it.
        SDL_SetRenderTarget(_renderer, _target);
        SDL_RenderSetScale(_renderer, _scaleX, _scaleY);
        SDL_RenderSetViewport(_renderer, &_viewport);
        // A clip that is off is restored with null; an empty rectangle is not the same as no clip.
        SDL_RenderSetClipRect(_renderer, _clipped ? &_clip : nullptr);
        SDL_SetRenderDrawColor(_renderer, _r, _g, _b, _a);
        SDL_SetRenderDrawBlendMode(_renderer, _blend);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

    SDL_Texture* target() const { return _target; }

  private:
    SDL_Renderer* _renderer;
    SDL_Texture* _target = nullptr;
    float _scaleX = 1, _scaleY = 1;
    SDL_Rect _viewport{}, _clip{};
    bool _clipped = false;
    Uint8 _r = 0, _g = 0, _b = 0, _a = 0;
    SDL_BlendMode _blend = SDL_BLENDMODE_BLEND;
};

// Every call sets the whole state it draws with, whatever the call before it left.
void SetTextureState(SDL_Texture* texture, SDL_Color color, bool overwrite) {
    // These settings live in the texture, not the renderer, so they carry over between calls
    // sharing a texture and SavedState does not put them back.
    SDL_SetTextureBlendMode(texture, overwrite ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(texture, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(texture, color.a);
}

}  // namespace

void FrameCache::SetKeeping(bool on) { _keeping = on; }

// The size must be known before calls are added, since their bounds are clamped to it. The alpha
// of the base colour is not used: Fill writes 255.
void FrameCache::Begin(int width, int height, SDL_Color base) {
    _frame.Clear();
    _width = width;
    _height = height;
    _base = base;
}

// Starts the call as new, with no partner in the last frame (previous is -1). Match later replaces
// age and settle if it finds one.
void FrameCache::Push(Command c) {
    c.age = 1;
    c.settle = kSettledFrames;
    c.previous = -1;
    c.kept = false;
    _frame.commands.push_back(c);
}

void FrameCache::AddGeometry(SDL_Texture* texture, const SDL_Vertex* vertices, int count,
                             const int* indices, int indexCount, bool opaque, double pixels) {
    if (count <= 0 || indexCount <= 0) return;
    Command c;
    c.texture = texture;
    c.opaque = opaque;
    // Offsets are stored rather than pointers, as the shared vectors may move when they grow. The
    // indices still count from the call's own first vertex; Replay shifts them.
    c.firstVertex = static_cast<int>(_frame.vertices.size());
    c.vertexCount = count;
    c.firstIndex = static_cast<int>(_frame.indices.size());
    c.indexCount = indexCount;
    c.pixels = pixels;
    _frame.vertices.insert(_frame.vertices.end(), vertices, vertices + count);
    _frame.indices.insert(_frame.indices.end(), indices, indices + indexCount);
    // The bounds and key are worked out only while keeping, because Draw uses neither otherwise.
    if (!_keeping) return Push(c);  // nothing to compare with another frame
    float minX = vertices[0].position.x, maxX = minX;
    float minY = vertices[0].position.y, maxY = minY;
    for (int i = 1; i < count; ++i) {
        minX = std::min(minX, vertices[i].position.x),
        maxX = std::max(maxX, vertices[i].position.x);
        minY = std::min(minY, vertices[i].position.y),
        maxY = std::max(maxY, vertices[i].position.y);
    }
    c.bounds = BoundsOf(minX, minY, maxX, maxY, _width, _height);
    Hasher h;
    // This is the texture's address, not its pixels. Forget is what stops a match when the same
    // address comes to stand for other contents.
    h.Value(texture);
    h.Value(opaque);
    h.Bytes(vertices, sizeof(SDL_Vertex) * static_cast<std::size_t>(count));
    h.Bytes(indices, sizeof(int) * static_cast<std::size_t>(indexCount));
    c.key = h.Done();
    Push(c);
}

void FrameCache::AddCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_FRect& target,
                         double angle, SDL_FPoint centre, SDL_RendererFlip flip, SDL_Color color,
                         const SDL_FPoint (&corners)[4], double pixels) {
    Command c;
    c.copy = true;
    c.texture = texture;
    c.source = source;
    c.target = target;
    c.angle = angle;
    c.centre = centre;
    c.flip = flip;
    c.color = color;
    c.pixels = pixels;
    if (!_keeping) return Push(c);
    // The bounds rest on the caller's corners, so these must enclose the turned rectangle: Choose
    // and the clipped replay go by them. They are not part of the key.
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const SDL_FPoint& p : corners) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    c.bounds = BoundsOf(minX, minY, maxX, maxY, _width, _height);
    Hasher h;
    h.Value(texture);
    h.Value(source);
    h.Value(target);
    h.Value(angle);
    h.Value(centre);
    h.Value(flip);
    h.Value(color);
    c.key = h.Done();
    Push(c);
}

// A kept call of the last frame whose key is cleared finds no partner, so Draw treats its bounds
// as damage and repaints them without it. Calls already recorded this frame are turned into empty
// ones, which Replay skips, so the texture is not drawn again.
void FrameCache::Forget(SDL_Texture* texture) {
    for (Command& c : _last.commands)
        if (c.texture == texture) c.key = 0;  // no later call is this one again
    for (Command& c : _frame.commands)
        if (c.texture == texture) {
            c.key = 0;
            c.copy = false;
            c.indexCount = 0;  // draws nothing
        }
}

// Also drops calls recorded but not yet drawn. With the last frame gone, every call has to settle
// anew.
void FrameCache::Reset() {
    if (_picture) SDL_DestroyTexture(_picture);
    _picture = nullptr;
    _pictureValid = false;
    _frame.Clear();
    _last.Clear();
}

// Each call is paired with an equal one of the last frame, in order, to know how long it has
// stayed the same.
void FrameCache::Match() {
    std::vector<std::pair<std::uint64_t, int>> earlier;
    earlier.reserve(_last.commands.size());
    for (int i = 0; i < static_cast<int>(_last.commands.size()); ++i)
        if (_last.commands[static_cast<std::size_t>(i)].key != 0)
            earlier.emplace_back(_last.commands[static_cast<std::size_t>(i)].key, i);
    // Sorting by key, then index, puts equal calls in drawing order. If the same call stood at 2,
    // 5 and 9, the first one now pairs with 2, the next with 5, the next with 9, and a fourth
    // stays new.
    std::sort(earlier.begin(), earlier.end());
    std::vector<bool> taken(earlier.size(), false);
    for (Command& c : _frame.commands) {
        if (c.key == 0) continue;
        // Index -1 sorts before every real index, so this lands on the first entry with the key.
        auto it = std::lower_bound(earlier.begin(), earlier.end(),
                                   std::pair<std::uint64_t, int>{c.key, -1});
        for (; it != earlier.end() && it->first == c.key; ++it) {
            const auto at = static_cast<std::size_t>(it - earlier.begin());
            if (taken[at]) continue;
            taken[at] = true;
            const Command& before = _last.commands[static_cast<std::size_t>(it->second)];
            c.previous = it->second;
            // Both carry on from the partner, so a wait lengthened by Choose lasts for as long as
            // the call keeps matching.
            c.age = before.age + 1;
            c.settle = before.settle;
            break;
        }
    }
}

// Settled calls are kept unless a call not kept, drawn before them, may touch their pixels.
// True when some are kept.
bool FrameCache::Choose() {
    // Bounds of the calls drawn directly so far. The picture is copied beneath all of them, so
    // keeping a call that overlaps an earlier one of these would put it under what it should
    // cover.
    std::vector<SDL_Rect> live;
    bool any = false;
    for (Command& c : _frame.commands) {
        const bool empty = !c.copy && c.indexCount == 0;
        // Such calls are neither kept nor block later ones.
        if (empty || c.bounds.w <= 0 || c.bounds.h <= 0) continue;
        bool touched = false;
        for (const SDL_Rect& r : live)
            if (SDL_HasIntersection(&r, &c.bounds)) {
                touched = true;
                break;
            }
        // A call pushed out of the picture must wait twice as long as before, up to the limit,
        // counting from 0. This stops something that passes over it again and again from causing a
        // repair each time.
        if (touched && c.previous >= 0 &&
            _last.commands[static_cast<std::size_t>(c.previous)].kept) {
            c.settle = std::min(2 * c.settle, kLongestSettle);
            c.age = 0;
        }
        c.kept = c.key != 0 && !touched && c.age >= c.settle;
        if (c.kept)
            any = true;
        else
            live.push_back(c.bounds);
    }
    return any;
}

bool FrameCache::EnsurePicture(SDL_Renderer* renderer) {
    // The picture is reused while the frame size is the same. A new one has no defined contents,
    // so it is marked invalid, which makes Draw paint it whole. On false, Draw replays every call
    // instead.
    if (_picture && _pictureWidth == _width && _pictureHeight == _height) return true;
    if (_picture) SDL_DestroyTexture(_picture);
    _picture = nullptr;
    _pictureValid = false;
    if (!SDL_RenderTargetSupported(renderer)) return false;
    _picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 _width, _height);
    if (!_picture) return false;
    // Copied pixel for pixel, overwriting: the cheapest copy there is.
    SDL_SetTextureScaleMode(_picture, SDL_ScaleModeNearest);
    SDL_RendererInfo info;
    const bool known = SDL_GetRendererInfo(renderer, &info) == 0;
    // The prefix also takes in names such as "opengles2". With these renderers the picture is
    // drawn upside down and turned back when Draw copies it out.
    _mirrored = known && info.name && std::strncmp(info.name, "opengl", 6) == 0;
    // With the software renderer Mend always repaints the whole picture instead of single
    // rectangles.
    _wholeMends = known && (info.flags & SDL_RENDERER_SOFTWARE);
    _pictureWidth = _width;
    _pictureHeight = _height;
    return true;
}

// The same rows counted from the other edge: at height 100, y 10 with h 20 becomes y 70. Applying
// it twice gives the original back.
SDL_Rect FrameCache::Mirrored(const SDL_Rect& r) const {
    return {r.x, _height - r.y - r.h, r.w, r.h};
}

// Draws the calls that pick accepts, in recorded order. Neighbouring geometry with the same
// texture and opacity goes out as one batch, while each copy is drawn alone. The clip is given in
// unmirrored frame pixels, like the bounds it is compared with.
template <class Pick>
void FrameCache::Replay(SDL_Renderer* renderer, const SDL_Rect* clip, bool mirror, Pick pick,
                        RenderStats& counts) {
    if (clip) {
        const SDL_Rect drawn = mirror ? Mirrored(*clip) : *clip;
        SDL_RenderSetClipRect(renderer, &drawn);
    } else {
        SDL_RenderSetClipRect(renderer, nullptr);
    }
    SDL_Texture* batchTexture = nullptr;
    bool batchOpaque = false;
    SDL_Texture* lastDrawn = nullptr;
    bool drewAny = false;
    const auto counted = [&](SDL_Texture* texture) {
        ++counts.drawCalls;
        // drewAny is needed because null is a real value here, meaning plain colour: without it a
        // first untextured batch would not count as a change.
        if (!drewAny || texture != lastDrawn) ++counts.setPassCalls;
        drewAny = true;
        lastDrawn = texture;
    };
    const auto flush = [&] {
        if (_batchIndices.empty()) return;
        // Plain colour blends by the renderer's mode, a texture by its own; the vertices carry
        // the colour.
        if (batchTexture)
            SetTextureState(batchTexture, {255, 255, 255, 255}, batchOpaque);
        else
            SDL_SetRenderDrawBlendMode(renderer,
                                       batchOpaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer, batchTexture, _batchVertices.data(),
                           static_cast<int>(_batchVertices.size()), _batchIndices.data(),
                           static_cast<int>(_batchIndices.size()));
        counted(batchTexture);
        counts.vertices += static_cast<int>(_batchVertices.size());
        counts.triangles += static_cast<int>(_batchIndices.size()) / 3;
        _batchVertices.clear();
        _batchIndices.clear();
    };
    for (const Command& c : _frame.commands) {
        if (!pick(c) || (!c.copy && c.indexCount == 0)) continue;
        SDL_Rect part;
        if (clip) {
            if (!Overlap(c.bounds, *clip, &part)) continue;
            // Only the visible share is counted: bounds of 100 x 50 with a part of 20 x 50 add a
            // fifth of the call's pixels. The lower limit of 1 avoids dividing by zero.
            counts.pixelsDrawn += c.pixels * Area(part) / std::max(Area(c.bounds), 1.0);
        } else {
            counts.pixelsDrawn += c.pixels;
        }
        if (c.copy) {
            // Geometry recorded before the copy must reach the target first, or it would end up on
            // top.
            flush();
            SetTextureState(c.texture, c.color, false);
            if (mirror) {
                // Upside down: placed and turned the other way, the picture flipped.
                const SDL_FRect target{c.target.x, _height - c.target.y - c.target.h, c.target.w,
                                       c.target.h};
                // The centre is relative to the target's top, so it is measured from the other
                // edge: 10 in a height of 40 becomes 30. Mirroring also reverses the turn, hence
                // the negated angle, and the XOR cancels a vertical flip already there.
                const SDL_FPoint centre{c.centre.x, c.target.h - c.centre.y};
                SDL_RenderCopyExF(renderer, c.texture, &c.source, &target, -c.angle, &centre,
                                  static_cast<SDL_RendererFlip>(c.flip ^ SDL_FLIP_VERTICAL));
            } else {
                SDL_RenderCopyExF(renderer, c.texture, &c.source, &c.target, c.angle, &c.centre,
                                  c.flip);
            }
            counted(c.texture);
            counts.vertices += 4;
            counts.triangles += 2;
            continue;
        }
        if (c.texture != batchTexture || c.opaque != batchOpaque) {
            // Flush draws with the current batch texture and opacity, so it has to run before they
            // change.
            flush();
            batchTexture = c.texture;
            batchOpaque = c.opaque;
        }
        // Shifts the call's indices past the vertices already in the batch: after 4 vertices, 0,
        // 1, 2 become 4, 5, 6.
        const int base = static_cast<int>(_batchVertices.size());
        const auto first = _frame.vertices.begin() + c.firstVertex;
        _batchVertices.insert(_batchVertices.end(), first, first + c.vertexCount);
        // Only the copies in the batch are mirrored; the recorded vertices stay as they are.
        if (mirror)
            for (auto v = _batchVertices.end() - c.vertexCount; v != _batchVertices.end(); ++v)
                v->position.y = static_cast<float>(_height) - v->position.y;
        for (int i = 0; i < c.indexCount; ++i)
            _batchIndices.push_back(base +
                                    _frame.indices[static_cast<std::size_t>(c.firstIndex + i)]);
    }
    // Nothing follows to push out the last batch, and it still needs the clip that the next line
    // removes.
    flush();
    SDL_RenderSetClipRect(renderer, nullptr);
}

// Overwrites with full alpha, so what lies under the calls is opaque and holds no trace of older
// drawing.
void FrameCache::Fill(SDL_Renderer* renderer, const SDL_Rect* area) {
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, _base.r, _base.g, _base.b, 255);
    SDL_RenderFillRect(renderer, area);
}

// Brings the picture in line with the calls now marked as kept, either whole or inside the damaged
// rectangles, then returns to the frame's target.
void FrameCache::Mend(SDL_Renderer* renderer, SDL_Texture* frameTarget,
                      const std::vector<SDL_Rect>& damage, bool whole, RenderStats& counts) {
    SDL_SetRenderTarget(renderer, _picture);
    SDL_RenderSetViewport(renderer, nullptr);
    const auto kept = [](const Command& c) { return c.kept; };
    if (whole || _wholeMends) {
        SDL_RenderSetClipRect(renderer, nullptr);
        Fill(renderer, nullptr);
        Replay(renderer, nullptr, _mirrored, kept, counts);
    } else {
        for (const SDL_Rect& r : damage) {
            const SDL_Rect drawn = _mirrored ? Mirrored(r) : r;
            SDL_RenderSetClipRect(renderer, &drawn);
            // The area is cleared before the kept calls are drawn into it again; a translucent
            // call would otherwise blend over its own earlier pixels.
            Fill(renderer, &drawn);
            Replay(renderer, &r, _mirrored, kept, counts);
        }
    }
    SDL_SetRenderTarget(renderer, frameTarget);
    _pictureValid = true;
    // Remembered because the base colour is part of the picture: Draw repaints it whole when the
    // colour changes.
    _pictureBase = _base;
}

void FrameCache::Draw(SDL_Renderer* renderer, const SDL_Rect& viewport, RenderStats& counts) {
    // Must come before any change to the renderer; it also remembers the target that Mend returns
    // to.
    const SavedState saved(renderer);
    counts.recordedDrawCalls += static_cast<int>(_frame.commands.size());
    if (!_keeping) {
        // Drawn whole; what is kept stays as it is for when keeping is on again.
        SDL_RenderSetViewport(renderer, &viewport);
        SDL_RenderSetClipRect(renderer, nullptr);
        Fill(renderer, nullptr);
        Replay(
            renderer, nullptr, false, [](const Command&) { return true; }, counts);
        _frame.Clear();
        return;
    }
    Match();
    // Choose needs the partners found by Match. The picture is made only when some call is to be
    // kept.
    if (Choose() && EnsurePicture(renderer)) {
        bool whole = !_pictureValid || _pictureBase.r != _base.r || _pictureBase.g != _base.g ||
                     _pictureBase.b != _base.b;
        std::vector<SDL_Rect> damage;
        // Marks which of last frame's kept calls remain in the picture; those left unmarked are
        // erased below.
        std::vector<bool> stays(_last.commands.size(), false);
        int lastPrevious = -1;
        for (const Command& c : _frame.commands) {
            if (!c.kept) continue;
            const bool wasKept =
                c.previous >= 0 && _last.commands[static_cast<std::size_t>(c.previous)].kept;
            if (!wasKept) {
                damage.push_back(c.bounds);  // joins the picture
                continue;
            }
            // The picture holds the kept calls in last frame's order; another order is
            // another picture.
            if (c.previous < lastPrevious) whole = true;
            lastPrevious = c.previous;
            stays[static_cast<std::size_t>(c.previous)] = true;
        }
        // Calls that vanished, changed or are no longer kept leave their pixels behind, so their
        // old bounds are damage too.
        for (std::size_t i = 0; i < _last.commands.size(); ++i)
            if (_last.commands[i].kept && !stays[i]) damage.push_back(_last.commands[i].bounds);
        if (!whole) {
            damage = Merge(std::move(damage));
            double area = 0;
            for (const SDL_Rect& r : damage) area += Area(r);
            // Past half the frame a full repaint is chosen: at 1920 x 1080, above 1036800 pixels.
            whole = area > 0.5 * static_cast<double>(_width) * _height;
        }
        // With no damage the picture is used as it stands, and no kept call is drawn.
        if (whole || !damage.empty()) Mend(renderer, saved.target(), damage, whole, counts);
        // Set again because Mend may have changed target and viewport.
        SDL_RenderSetViewport(renderer, &viewport);
        SDL_RenderSetClipRect(renderer, nullptr);
        // Overwriting with the opaque picture also lays down the base colour, so this path needs
        // no Fill.
        SetTextureState(_picture, {255, 255, 255, 255}, true);
        SDL_RenderCopyEx(renderer, _picture, nullptr, nullptr, 0, nullptr,
                         _mirrored ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
        ++counts.drawCalls;
        ++counts.setPassCalls;
        counts.vertices += 4;
        counts.triangles += 2;
        counts.pixelsDrawn += static_cast<double>(_width) * _height;
        for (const Command& c : _frame.commands) counts.keptDrawCalls += c.kept ? 1 : 0;
        // Drawn on top of the picture, which gives the right order because Choose kept no call
        // overlapping an earlier one of these.
        Replay(
            renderer, nullptr, false, [](const Command& c) { return !c.kept; }, counts);
    } else {
        // No picture was brought up to date this frame. The flags are cleared, including those
        // Choose set before EnsurePicture failed, so that the next frame does not take these calls
        // for part of it.
        _pictureValid = false;
        for (Command& c : _frame.commands) c.kept = false;
        SDL_RenderSetViewport(renderer, &viewport);
        SDL_RenderSetClipRect(renderer, nullptr);
        Fill(renderer, nullptr);
        Replay(
            renderer, nullptr, false, [](const Command&) { return true; }, counts);
    }
    // The last frame now describes what the picture holds. Its former contents, swapped into the
    // current frame, are cleared for the next recording.
    std::swap(_frame, _last);
    _frame.Clear();
}

}  // namespace engine::render_detail
