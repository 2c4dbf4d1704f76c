// GPU copies of sprites: whole textures once each, SVG pictures rasterised once per size
// bucket, with what shows of them measured so the transparent rest can be left out.
#include <algorithm>
#include <cmath>

#include "engine/render/render_system.h"
#include "engine/time/time.h"

namespace engine {

namespace {
// Limits the longer side of a rasterised picture, in pixels. Acquire derives its largest scale
// from it.
constexpr int kMaxRasterSize = 4096;
// Parts are drawn on their own only when they leave out at least this share of the picture.
constexpr double kMinTrimmedShare = 0.15;
}  // namespace

// For dropping a single texture while frames go on. The cache is told first, as it knows textures
// by address. DropTextures resets the whole cache instead and so destroys its textures directly.
void RenderSystem::DestroyTexture(SDL_Texture* texture) {
    _frameCache.Forget(texture);
    SDL_DestroyTexture(texture);
}

void RenderSystem::DropTextures() {
    _frameCache.Reset();
    for (auto& [k, e] : _gpu) SDL_DestroyTexture(e.texture);
    _gpu.clear();
    rd::EvictText(0, true);
}

// Finds or makes the GPU copy for a sprite. A failure returns a part whose `ok` is not set.
// `entry` is filled for SVG pictures only, and it points into _gpu, so it must not be used after
// DropTextures.
RenderSystem::TexturePart RenderSystem::Acquire(const Sprite& s, float pixelsPerSpritePixel) {
    TexturePart part;
    const std::int64_t now = Time::frameCount();
    if (const auto& tex = s.texture()) {
        GpuEntry& e = _gpu[{tex.get(), 0}];
        // The key is an address, which a new texture may get after the old one died; the expired
        // `life` reveals that. The version catches a living texture whose content changed.
        if (!e.texture || e.life.expired() || e.version != tex->version()) {
            if (e.texture) DestroyTexture(e.texture);
            e.texture = nullptr;
            SDL_Surface* surface = rd::ToSurface(*tex);
            if (surface) {
                e.texture = SDL_CreateTextureFromSurface(_renderer, surface);
                SDL_FreeSurface(surface);
            }
            if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
            e.life = tex;
            e.version = tex->version();
        }
        e.lastUsed = now;
        // A failed upload leaves the texture null, so the next request tries again.
        if (!e.texture) return part;
        const Rect r = s.rect();
        const float w = static_cast<float>(tex->width()), h = static_cast<float>(tex->height());
        // The sprite's rectangle counts y from the bottom, texture rows from the top. In a texture
        // 256 high, y 64 and height 64 give v from 0.5 at the top to 0.75 at the bottom.
        part = {e.texture,   r.x / w, (r.x + r.width) / w, 1 - (r.y + r.height) / h,
                1 - r.y / h, true};
        return part;
    }
    const auto& source = s.source();
    if (!source) return part;
    // Buckets a quarter octave apart: at most ~19% of downscaling, few rasterisations.
    const float sw = std::max(s.size().x, 1.f), sh = std::max(s.size().y, 1.f);
    const float maxScale = kMaxRasterSize / std::max(sw, sh);
    // The lower limit still leaves the longer side one pixel.
    const float scale = std::clamp(pixelsPerSpritePixel, 1.f / std::max(sw, sh), maxScale);
    // Rounded up, so the picture is shrunk when drawn rather than enlarged: scale 1.5 gives 2.34,
    // hence bucket 3, rasterised at 1.68. The small subtraction keeps a scale that a rounding
    // error lifted just over a bucket from moving to the next one.
    int bucket = static_cast<int>(std::ceil(4 * std::log2(scale) - 1e-4f));
    while (bucket > 0 && std::exp2(bucket / 4.f) > maxScale) --bucket;
    GpuEntry& e = _gpu[{source.get(), bucket}];
    if (!e.texture || e.life.expired()) {
        if (e.texture) DestroyTexture(e.texture);
        e.texture = nullptr;
        const float k = std::exp2(bucket / 4.f);
        // Each side is rounded up on its own: 100 x 60 in bucket 3 becomes 169 x 101.
        const int w = std::clamp(static_cast<int>(std::ceil(sw * k)), 1, kMaxRasterSize);
        const int h = std::clamp(static_cast<int>(std::ceil(sh * k)), 1, kMaxRasterSize);
        if (_software && SDL_BYTEORDER == SDL_LIL_ENDIAN) {
            // Straight into the texture's own pixels: a big picture is held once, not twice.
            e.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, w, h);
            void* pixels = nullptr;
            int pitch = 0;
            if (e.texture && SDL_LockTexture(e.texture, nullptr, &pixels, &pitch) == 0) {
                const bool drawn = rd::RasteriseSvgInto(*source, w, h, pixels, pitch, false);
                // Measured before unlocking, because the pixel pointer holds only while the
                // texture is locked.
                if (drawn) Trim(e, pixels, w, h, pitch);
                SDL_UnlockTexture(e.texture);
                if (!drawn) {
                    DestroyTexture(e.texture);
                    e.texture = nullptr;
                }
            }
        } else if (SDL_Surface* surface = rd::RasteriseSvg(*source, w, h)) {
            e.texture = SDL_CreateTextureFromSurface(_renderer, surface);
            // Reads the surface's pixels, so it must come before the surface is freed.
            Trim(e, surface->pixels, surface->w, surface->h, surface->pitch);
            SDL_FreeSurface(surface);
        }
        if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        e.life = source;
    }
    e.lastUsed = now;
    if (!e.texture) return part;
    return {e.texture, 0, 1, 0, 1, true, &e};
}

// Measures a freshly rasterised picture once, so that drawing can pick between parts, outline and
// whole copy without looking at pixels again. The pitch is passed along because rows may be longer
// than the visible width.
void RenderSystem::Trim(GpuEntry& e, const void* pixels, int width, int height, int pitch) {
    e.width = width;
    e.height = height;
    e.parts = rd::ShownParts({static_cast<const std::uint8_t*>(pixels),
                              static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)},
                             width, height, pitch);
    e.core = rd::OpaqueCore({static_cast<const std::uint8_t*>(pixels),
                             static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)},
                            width, height, pitch);
    e.outline =
        rd::ShownOutline({static_cast<const std::uint8_t*>(pixels),
                          static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)},
                         width, height, pitch);
    e.measured = true;
    if (e.parts.empty()) return;
    double partsArea = 0, twiceOutlineArea = 0;
    for (const rd::PixelRect& r : e.parts) partsArea += static_cast<double>(r.width) * r.height;
    // The modulo joins the last point to the first, closing the outline for the shoelace sum.
    for (std::size_t i = 0; i < e.outline.size(); ++i) {
        const rd::PixelPoint a = e.outline[i], b = e.outline[(i + 1) % e.outline.size()];
        twiceOutlineArea += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    const double whole = static_cast<double>(width) * height;
    // For a picture of 100 x 100 the limit is 8500 pixels: parts of 8000 pay, parts of 9000 do
    // not.
    e.partsPay = partsArea <= (1 - kMinTrimmedShare) * whole;
    // Fewer than three points enclose no area, which would otherwise pass the size test.
    e.outlinePays =
        e.outline.size() >= 3 && std::fabs(twiceOutlineArea) / 2 <= (1 - kMinTrimmedShare) * whole;
}

// Works out how many target pixels one sprite pixel takes. OpaqueArea and EmitQuad both ask
// through here, so the same quad leads to the same size bucket.
RenderSystem::TexturePart RenderSystem::AcquireFor(const Quad& q) {
    const float ppu = PixelsPerUnit(q.space, q.camera);
    const Vector2 ss = q.sprite->size();
    const float w = std::fabs(q.size.x), h = std::fabs(q.size.y);
    // Sliced borders keep their own scale however large the quad is, so that scale decides.
    // Otherwise the more stretched axis does: a 100 x 50 sprite drawn at 200 x 200 pixels gives 2
    // and 4, so 4 is used.
    const float pxScale =
        q.sliced ? q.borderUnitsPerPixel * ppu
                 : std::max(w * ppu / std::max(ss.x, 1.f), h * ppu / std::max(ss.y, 1.f));
    return Acquire(*q.sprite, pxScale);
}

}  // namespace engine
