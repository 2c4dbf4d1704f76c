// The render system: window and renderer, GPU copies of sprites, the world and overlay passes,
// drawing primitives, cameras and sprite renderers, and screen capture.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "engine/core/engine.h"
#include "engine/log/log.h"
#include "engine/platform/screen.h"
#include "engine/render/frame_cache.h"
#include "engine/render/render_internal.h"
#include "engine/render/shown_parts.h"
#include "engine/time/time.h"

namespace engine {

namespace rd = render_detail;

namespace {

constexpr float kDesignHeight = 1080;
constexpr int kMaxRasterSize = 4096;
// Frames an unused GPU copy is kept: pictures are costly to rasterise, text is cheap.
constexpr std::int64_t kKeepPictureFrames = 600;
constexpr std::int64_t kKeepTextFrames = 120;

std::atomic<bool> g_closeRequested{false};

int WindowEventWatch(void*, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE)
        g_closeRequested = true;
    return 0;
}

// A sprite's GPU copy: whole texture sprites once per texture, SVGs once per size bucket.
struct GpuKey {
    const void* source = nullptr;
    int bucket = 0;
    bool operator==(const GpuKey&) const = default;
};
struct GpuKeyHash {
    std::size_t operator()(const GpuKey& k) const {
        return std::hash<const void*>()(k.source) ^
               (static_cast<std::size_t>(k.bucket) * 0x9e3779b9u);
    }
};
struct GpuEntry {
    SDL_Texture* texture = nullptr;
    std::weak_ptr<const void> life;
    std::uint64_t version = 0;
    std::int64_t lastUsed = 0;
    // SVG pictures: what shows of them (pixels, rows from the top), to leave out the fully
    // transparent rest when that saves enough: the parts, for a picture drawn upright, and one
    // outline around them, for a turned one (split parts would leave cracks along their seams
    // once turned). Empty: nothing shows.
    std::vector<rd::PixelRect> parts;
    std::vector<rd::PixelPoint> outline;
    rd::PixelRect core;  // wholly opaque: hides what was drawn under it
    bool measured = false, partsPay = false, outlinePays = false;
    int width = 0, height = 0;

    // The blocks to draw of an upright picture; empty: the whole picture.
    std::span<const rd::PixelRect> Shown() const {
        return partsPay ? std::span(parts) : std::span<const rd::PixelRect>();
    }
    bool nothingShows() const { return measured && parts.empty(); }
};

// A texture and the part of it a sprite covers, in SDL's texture coordinates (v down).
struct TexturePart {
    SDL_Texture* texture = nullptr;
    float u0 = 0, u1 = 1, vTop = 0, vBottom = 1;
    bool ok = false;
    const GpuEntry* entry = nullptr;  // whole SVG pictures: their shown parts
};

// Parts are drawn on their own only when they leave out at least this share of the picture.
constexpr double kMinTrimmedShare = 0.15;

struct OverlayPainter {
    int id = 0, order = 0;
    std::function<void()> paint;
};

}  // namespace

class RenderSystem final : public EngineSystem {
  public:
    static RenderSystem& Get() {
        // Never destroyed: SDL may be gone by the time statics die.
        static RenderSystem* system = new RenderSystem();
        return *system;
    }

    void BeginFrame() override {
        if (g_closeRequested.exchange(false)) Engine::Quit();
        ShowDrawnFrame();
        if (_window) UpdateWindowMetrics();
    }

    // The frame drawn last is shown at the start of the next one: a software GL driver
    // rasterises it on its own threads meanwhile (the wait for the next frame), instead of the
    // game waiting for it at the end of this one. It shows one frame later, as a GPU's would.
    void Render() override {
        // Headless frames are drawn only on request (CaptureScreen), which keeps tests fast.
        if (Engine::headless() || !_window) return;
        if (!EnsureTarget()) return;
        DrawFrame();
        SDL_RenderFlush(_renderer);
        if (_glFlush) _glFlush();
        _drawnUnshown = true;
    }

    void ShowDrawnFrame() {
        if (_drawnUnshown && _window && _renderer) SDL_RenderPresent(_renderer);
        _drawnUnshown = false;
    }

    void EndFrame() override {
        const std::int64_t now = Time::frameCount();
        if (now % 60 != 0) return;
        for (auto it = _gpu.begin(); it != _gpu.end();) {
            if (it->second.life.expired() || it->second.lastUsed < now - kKeepPictureFrames) {
                DestroyTexture(it->second.texture);
                it = _gpu.erase(it);
            } else {
                ++it;
            }
        }
        rd::EvictText(now - kKeepTextFrames, false);
    }

    void Reset() override {
        SortingLayer::ResetToDefaults();
        _clearColor = Color::Black();
        _last = {};
        DropTextures();
        _keepingChoice.reset();
        ApplyKeeping();
    }

    // ---- target

    bool Open(const WindowOptions& o) {
        if (Engine::headless()) return true;
        if (_window) return true;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            Log::UserError(std::string("Could not start the video system: ") + SDL_GetError());
            return false;
        }
        // 2D drawing needs no depth or stencil buffer; without one a software GL driver (Mesa
        // llvmpipe) draws stacked opaque pictures about twice as fast.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
        if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
        _windowedWidth = o.width;
        _windowedHeight = o.height;
        const SDL_Rect place = WindowedPlace(0);
        _window = SDL_CreateWindow(o.title.c_str(), place.x, place.y, place.w, place.h, flags);
        if (!_window) {
            Log::UserError(std::string("Could not open the window: ") + SDL_GetError());
            return false;
        }
        _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED);
        if (!_renderer) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
        if (!_renderer) {
            Log::UserError(std::string("Could not create a renderer: ") + SDL_GetError());
            SDL_DestroyWindow(_window);
            _window = nullptr;
            return false;
        }
        PrepareRenderer();
        SDL_AddEventWatch(WindowEventWatch, nullptr);
        Screen::SetFullScreenHandler([](bool full) { RenderSystem::Get().SetFullScreen(full); });
        Screen::SetFullScreenState(false);
        if (o.fullScreen) SetFullScreen(true);
        UpdateWindowMetrics();
        return true;
    }

    void Close() {
        _drawnUnshown = false;
        _glFlush = nullptr;
        DropTextures();
        if (_renderer) SDL_DestroyRenderer(_renderer);
        _renderer = nullptr;
        if (_target) SDL_FreeSurface(_target);
        _target = nullptr;
        if (_window) {
            SDL_DelEventWatch(WindowEventWatch, nullptr);
            Screen::SetFullScreenHandler(nullptr);
            SDL_DestroyWindow(_window);
            _window = nullptr;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    // A window manager makes a full-screen window cover its display; with none (a kiosk, Xvfb)
    // SDL still reports full screen while the window keeps its old size. So the window is
    // first made a borderless one covering the display, which holds either way, and then
    // asks for full screen, which a window manager honours.
    void SetFullScreen(bool full) {
        if (!_window) return;
        if (full) {
            SDL_Rect bounds;
            const int display = std::max(0, SDL_GetWindowDisplayIndex(_window));
            if (SDL_GetDisplayBounds(display, &bounds) == 0) {
                SDL_SetWindowBordered(_window, SDL_FALSE);
                SDL_SetWindowPosition(_window, bounds.x, bounds.y);
                SDL_SetWindowSize(_window, bounds.w, bounds.h);
            }
            SDL_SetWindowFullscreen(_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_SetWindowFullscreen(_window, 0);
            SDL_SetWindowBordered(_window, SDL_TRUE);
            const SDL_Rect place = WindowedPlace(std::max(0, SDL_GetWindowDisplayIndex(_window)));
            SDL_SetWindowSize(_window, place.w, place.h);
            SDL_SetWindowPosition(_window, place.x, place.y);
        }
        Screen::SetFullScreenState(full);
        UpdateWindowMetrics();
    }

    // Where the window stands out of full screen: the largest size of the asked shape, no
    // larger than asked, whose frame fits the display's usable area (without panels and docks),
    // centred in it. A display SDL knows nothing of leaves the asked size.
    SDL_Rect WindowedPlace(int display) const {
        const int w = std::max(1, _windowedWidth), h = std::max(1, _windowedHeight);
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
            return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h};
        int top = 0, left = 0, bottom = 0, right = 0;  // the frame a window manager adds
        if (!_window || SDL_GetWindowBordersSize(_window, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
        const int roomW = std::max(1, usable.w - left - right);
        const int roomH = std::max(1, usable.h - top - bottom);
        // Whole steps of the shape keep it exact (16:9 in steps of 16 x 9).
        const int step = std::gcd(w, h), stepW = w / step, stepH = h / step;
        int fitW = w, fitH = h;
        if (const int k = std::min({step, roomW / stepW, roomH / stepH}); k >= 1) {
            fitW = stepW * k;
            fitH = stepH * k;
        } else {
            const double scale = std::min({1.0, double(roomW) / w, double(roomH) / h});
            fitW = std::max(1, static_cast<int>(w * scale));
            fitH = std::max(1, static_cast<int>(h * scale));
        }
        return {usable.x + left + (roomW - fitW) / 2, usable.y + top + (roomH - fitH) / 2, fitW,
                fitH};
    }

    bool isOpen() const { return _window != nullptr; }
    SDL_Renderer* renderer() const { return _renderer; }

    // Headless: a software renderer on a surface of the Screen's size. Windowed: the window's.
    bool EnsureTarget() {
        if (!Engine::headless()) return _renderer != nullptr;
        const int w = std::max(1, Screen::outputWidth()), h = std::max(1, Screen::outputHeight());
        if (_renderer && _target && _target->w == w && _target->h == h) return true;
        DropTextures();
        if (_renderer) SDL_DestroyRenderer(_renderer);
        if (_target) SDL_FreeSurface(_target);
        _renderer = nullptr;
        _target = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (_target) _renderer = SDL_CreateSoftwareRenderer(_target);
        if (!_renderer) {
            rd::ReportOnce("headless-target",
                           std::string("Could not create the drawing target: ") + SDL_GetError());
            return false;
        }
        PrepareRenderer();
        return true;
    }

    void PrepareRenderer() {
        SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
        // Filtered scaling and rotation cost about five times more in SDL's software renderer;
        // pictures are rasterised near the size they are drawn at, so nearest looks right there.
        SDL_RendererInfo info;
        _software =
            SDL_GetRendererInfo(_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, _software ? "nearest" : "linear");
        // Drawing starts when GL is flushed; SDL flushes only when it shows the frame.
        _glFlush = nullptr;
        if (!_software && info.name && std::strncmp(info.name, "opengl", 6) == 0)
            _glFlush = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFlush"));
        ApplyKeeping();
    }

    // By default not with the software renderer: headless runs draw its frames only when they
    // capture one, so little would stay the same from one drawing to the next.
    void ApplyKeeping() { _frameCache.SetKeeping(_keepingChoice.value_or(!_software)); }
    void SetKeepingStill(std::optional<bool> on) {
        _keepingChoice = on;
        ApplyKeeping();
    }

    void UpdateWindowMetrics() {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(_renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
        if (w != Screen::outputWidth() || h != Screen::outputHeight()) Screen::SetOutputSize(w, h);
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(_window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
            Screen::SetCurrentResolution(
                {mode.w, mode.h, mode.refresh_rate > 0 ? mode.refresh_rate : 60});
        const bool full = (SDL_GetWindowFlags(_window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (full != Screen::fullScreen()) Screen::SetFullScreenState(full);
    }

    // A texture about to be destroyed is forgotten by the frame cache first, so that a later
    // one at its address is not taken for the picture kept from before. (Text destroys its own.)
    void ForgetTexture(SDL_Texture* texture) { _frameCache.Forget(texture); }

    void DestroyTexture(SDL_Texture* texture) {
        _frameCache.Forget(texture);
        SDL_DestroyTexture(texture);
    }

    void DropTextures() {
        _frameCache.Reset();
        for (auto& [k, e] : _gpu) SDL_DestroyTexture(e.texture);
        _gpu.clear();
        rd::EvictText(0, true);
    }

    // ---- the frame

    void DrawFrame() {
        const Uint64 start = SDL_GetPerformanceCounter();
        _current = {};
        _pixelsRecorded = 0;
        _drawing = true;
        for (SpriteRenderer* r : _spriteRenderers) {
            r->_wasVisible = r->_visible;
            r->_visible = false;
        }

        std::vector<Camera*> cams;
        for (Camera* c : _cameras)
            if (c->isActiveAndEnabled()) cams.push_back(c);
        std::stable_sort(cams.begin(), cams.end(),
                         [](const Camera* a, const Camera* b) { return a->depth() < b->depth(); });
        // Bars around the picture, then the picture as the viewport: every pass below draws in
        // picture pixels and is clipped to it.
        SDL_RenderSetViewport(_renderer, nullptr);
        SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
        SDL_RenderClear(_renderer);
        const SDL_Rect picture = PictureViewport();
        SDL_RenderSetViewport(_renderer, &picture);
        const Color clear = cams.empty() ? _clearColor : cams.front()->backgroundColor();
        const Color32 c = Color32::From(clear);
        _frameCache.Begin(picture.w, picture.h, {c.r, c.g, c.b, 255});

        for (Camera* cam : cams) DrawCamera(*cam);
        _camera = nullptr;

        auto painters = _overlay;  // a painter may add or remove painters
        std::stable_sort(
            painters.begin(), painters.end(),
            [](const OverlayPainter& a, const OverlayPainter& b) { return a.order < b.order; });
        for (auto& p : painters)
            if (p.paint) p.paint();
        _frameCache.Draw(_renderer, picture, _current);
        _drawing = false;
        _current.textures = static_cast<int>(_gpu.size()) + rd::TextTextureCount();
        _current.frameTimeMs =
            static_cast<float>((SDL_GetPerformanceCounter() - start) * 1000.0 /
                               static_cast<double>(SDL_GetPerformanceFrequency()));
        _last = _current;
        NotifyBecameVisible();
    }

    static SDL_Rect PictureViewport() {
        const Rect p = Screen::pictureRect();
        return {static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.width),
                static_cast<int>(p.height)};
    }

    // Outside the drawing, since a handler may change what is drawn.
    void NotifyBecameVisible() {
        std::vector<ObjectRef> appeared;
        for (SpriteRenderer* r : _spriteRenderers)
            if (r->_visible && !r->_wasVisible) appeared.emplace_back(&r->gameObject());
        for (auto& ref : appeared) {
            GameObject* o = ref.get();
            if (!o) continue;
            for (auto& c : o->components()) c->OnBecameVisible();
        }
    }

    void DrawCamera(const Camera& cam) {
        _camera = &cam;
        struct Item {
            int layer, order;
            std::uint64_t sequence;
            SpriteRenderer* sprite;
            WorldDrawer* drawer;
        };
        std::vector<Item> items;
        items.reserve(_spriteRenderers.size() + _worldDrawers.size());
        const Rect view = cam.ViewRect();
        for (SpriteRenderer* r : _spriteRenderers) {
            if (!r->isActiveAndEnabled() || !r->drawnSprite()) continue;
            const Rect b = r->bounds();
            if (b.x > view.x + view.width || b.x + b.width < view.x || b.y > view.y + view.height ||
                b.y + b.height < view.y)
                continue;
            items.push_back({SortingLayer::GetLayerValueFromName(r->sortingLayerName()),
                             r->sortingOrder(), r->_sequence, r, nullptr});
        }
        for (auto& [drawer, sequence] : _worldDrawers)
            items.push_back({SortingLayer::GetLayerValueFromName(drawer->sortingLayerName()),
                             drawer->sortingOrder(), sequence, nullptr, drawer});
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.layer != b.layer) return a.layer < b.layer;
            if (a.order != b.order) return a.order < b.order;
            return a.sequence < b.sequence;
        });
        // Opaque areas of the items still to come, latest first: item i is hidden under the
        // first later[i] of them.
        _occluders.clear();
        std::vector<std::size_t> later(items.size());
        for (std::size_t i = items.size(); i-- > 0;) {
            later[i] = _occluders.size();
            if (items[i].sprite)
                if (auto area = OpaqueArea(*items[i].sprite, cam)) _occluders.push_back(*area);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            _hiddenUnder = std::span(_occluders.data(), later[i]);
            if (items[i].sprite)
                DrawSpriteRenderer(*items[i].sprite, cam);
            else
                items[i].drawer->DrawWorld(cam);
        }
        _hiddenUnder = {};
    }

    Quad QuadOf(const SpriteRenderer& r, const Camera& cam) const {
        const Sprite* s = r.drawnSprite();
        const Transform& t = r.transform();
        const Vector3 scale = t.lossyScale();
        Quad q;
        q.sprite = s;
        q.position = t.position();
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
        q.camera = &cam;
        return q;
    }

    // The target rectangle (x, y, w, h holding x0, y0, x1, y1, y down) where an upright quad
    // draws the block `r` of its picture's pixels.
    SDL_FRect TargetBlock(const Quad& q, const GpuEntry& e, const rd::PixelRect& r) const {
        const float w = std::fabs(q.size.x), h = std::fabs(q.size.y);
        const float sx = ((q.size.x < 0) != q.flipX) ? -1.f : 1.f;
        const float sy = ((q.size.y < 0) != q.flipY) ? -1.f : 1.f;
        const float left = -q.pivot.x * w, bottom = -q.pivot.y * h;
        const float u0 = static_cast<float>(r.x) / e.width;
        const float u1 = static_cast<float>(r.x + r.width) / e.width;
        const float v0 = static_cast<float>(r.y) / e.height;
        const float v1 = static_cast<float>(r.y + r.height) / e.height;
        const SDL_FPoint a = ToTarget(
            q.position + Vector2{sx * (left + w * u0), sy * (bottom + h * (1 - v1))}, q.space,
            q.camera);
        const SDL_FPoint b = ToTarget(
            q.position + Vector2{sx * (left + w * u1), sy * (bottom + h * (1 - v0))}, q.space,
            q.camera);
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }

    // Where an upright sprite renderer's picture is wholly opaque, in target pixels (x0, y0,
    // x1, y1, y down) less a pixel all round, so that pixels on its edge are never left out;
    // nothing when it is turned, tinted translucent, small or without such a part.
    std::optional<SDL_FRect> OpaqueArea(const SpriteRenderer& r, const Camera& cam) {
        if (_software) return std::nullopt;
        const Quad q = QuadOf(r, cam);
        if (q.rotation != 0 || Color32::From(q.color).a != 255) return std::nullopt;
        const TexturePart part = AcquireFor(q);
        const GpuEntry* e = part.entry;
        if (!e || e->core.width <= 0 || e->core.height <= 0) return std::nullopt;
        const SDL_FRect block = TargetBlock(q, *e, e->core);
        const SDL_FRect area{block.x + 1, block.y + 1, block.w - 1, block.h - 1};
        // Only large ones pay for the cutting.
        const float minArea = 0.02f * static_cast<float>(Screen::width()) * Screen::height();
        if ((area.w - area.x) * (area.h - area.y) < minArea) return std::nullopt;
        return area;
    }

    void DrawSpriteRenderer(SpriteRenderer& r, const Camera& cam) {
        r._visible = true;
        DrawQuad(QuadOf(r, cam));
    }

    // ---- spaces

    const Camera* WorldCamera(const Camera* explicitCamera) const {
        if (explicitCamera) return explicitCamera;
        if (_camera) return _camera;
        return Camera::main();
    }

    float PixelsPerUnit(DrawSpace space, const Camera* cam) const {
        switch (space) {
            case DrawSpace::Pixels:
                return 1;
            case DrawSpace::Design:
                return Renderer::pixelsPerDesignUnit();
            case DrawSpace::World: {
                const Camera* c = WorldCamera(cam);
                return c ? c->pixelsPerUnit() : Screen::height() / (2 * 5.4f);
            }
        }
        return 1;
    }

    // A point of `space` in SDL's pixel coordinates (origin top-left, y down).
    SDL_FPoint ToTarget(Vector2 p, DrawSpace space, const Camera* cam) const {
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

    // ---- GPU copies

    TexturePart Acquire(const Sprite& s, float pixelsPerSpritePixel) {
        TexturePart part;
        const std::int64_t now = Time::frameCount();
        if (const auto& tex = s.texture()) {
            GpuEntry& e = _gpu[{tex.get(), 0}];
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
            if (!e.texture) return part;
            const Rect r = s.rect();
            const float w = static_cast<float>(tex->width()), h = static_cast<float>(tex->height());
            part = {e.texture,   r.x / w, (r.x + r.width) / w, 1 - (r.y + r.height) / h,
                    1 - r.y / h, true};
            return part;
        }
        const auto& source = s.source();
        if (!source) return part;
        // Buckets a quarter octave apart: at most ~19% of downscaling, few rasterisations.
        const float sw = std::max(s.size().x, 1.f), sh = std::max(s.size().y, 1.f);
        const float maxScale = kMaxRasterSize / std::max(sw, sh);
        const float scale = std::clamp(pixelsPerSpritePixel, 1.f / std::max(sw, sh), maxScale);
        int bucket = static_cast<int>(std::ceil(4 * std::log2(scale) - 1e-4f));
        while (bucket > 0 && std::exp2(bucket / 4.f) > maxScale) --bucket;
        GpuEntry& e = _gpu[{source.get(), bucket}];
        if (!e.texture || e.life.expired()) {
            if (e.texture) DestroyTexture(e.texture);
            e.texture = nullptr;
            const float k = std::exp2(bucket / 4.f);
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
                    if (drawn) Trim(e, pixels, w, h, pitch);
                    SDL_UnlockTexture(e.texture);
                    if (!drawn) {
                        DestroyTexture(e.texture);
                        e.texture = nullptr;
                    }
                }
            } else if (SDL_Surface* surface = rd::RasteriseSvg(*source, w, h)) {
                e.texture = SDL_CreateTextureFromSurface(_renderer, surface);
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

    // Target pixels a convex polygon covers: its area, times the share of its bounding box that
    // lies on the target (exact for rectangles along the axes, close enough for the rest; 0 only
    // when it is wholly off the target).
    static double CoveredPixels(const SDL_FPoint* p, int count) {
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
        if (box <= 0 || onX <= 0 || onY <= 0) return 0;
        return std::fabs(twiceArea) / 2 * (onX * onY / box);
    }

    // Finds what shows of a freshly rasterised picture (4 bytes a pixel, alpha last in memory,
    // as in RGBA32 and in little-endian ARGB8888).
    static void Trim(GpuEntry& e, const void* pixels, int width, int height, int pitch) {
        e.width = width;
        e.height = height;
        e.parts = rd::ShownParts(
            {static_cast<const std::uint8_t*>(pixels),
             static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)},
            width, height, pitch);
        e.core = rd::OpaqueCore(
            {static_cast<const std::uint8_t*>(pixels),
             static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)},
            width, height, pitch);
        e.outline = rd::ShownOutline(
            {static_cast<const std::uint8_t*>(pixels),
             static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)},
            width, height, pitch);
        e.measured = true;
        if (e.parts.empty()) return;
        double partsArea = 0, twiceOutlineArea = 0;
        for (const rd::PixelRect& r : e.parts) partsArea += static_cast<double>(r.width) * r.height;
        for (std::size_t i = 0; i < e.outline.size(); ++i) {
            const rd::PixelPoint a = e.outline[i], b = e.outline[(i + 1) % e.outline.size()];
            twiceOutlineArea += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        }
        const double whole = static_cast<double>(width) * height;
        e.partsPay = partsArea <= (1 - kMinTrimmedShare) * whole;
        e.outlinePays = e.outline.size() >= 3 &&
                        std::fabs(twiceOutlineArea) / 2 <= (1 - kMinTrimmedShare) * whole;
    }

    // ---- geometry

    // `opaque`: every pixel drawn is fully opaque, so it may overwrite instead of blending
    // (the same result, at less cost per pixel).
    void Emit(SDL_Texture* texture, const SDL_Vertex* v, int count, const int* indices,
              int indexCount, bool opaque = false) {
        double covered = 0;
        for (int i = 0; i + 2 < indexCount; i += 3) {
            const SDL_FPoint t[3] = {v[indices[i]].position, v[indices[i + 1]].position,
                                     v[indices[i + 2]].position};
            covered += CoveredPixels(t, 3);
        }
        if (covered <= 0) return;  // off the target
        _pixelsRecorded += covered;
        _frameCache.AddGeometry(texture, v, count, indices, indexCount, opaque, covered);
    }

    // The target rectangle with corners a and b (texture coordinates ta and tb there), less the
    // opaque areas it lies under; what falls in `core` (x, y, w, h holding x0, y0, x1, y1; the
    // picture's own opaque block, or null) is drawn without blending.
    void EmitUncovered(SDL_Texture* tex, SDL_FPoint a, SDL_FPoint b, SDL_FPoint ta, SDL_FPoint tb,
                       SDL_Color color, const SDL_FRect* core) {
        struct Piece {
            float x0, y0, x1, y1;
            bool opaque = false;
        };
        std::vector<Piece> pieces{{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                   std::max(a.y, b.y)}};
        // Cuts every piece around `o` (x, y, w, h holding x0, y0, x1, y1); the part inside is
        // dropped, or kept as opaque.
        const auto cut = [&pieces](const SDL_FRect& o, bool keepInside) {
            std::vector<Piece> rest;
            for (const Piece& p : pieces) {
                if (o.x >= p.x1 || o.w <= p.x0 || o.y >= p.y1 || o.h <= p.y0) {
                    rest.push_back(p);
                    continue;
                }
                const float cx0 = std::max(p.x0, o.x), cx1 = std::min(p.x1, o.w);
                const float my0 = std::max(p.y0, o.y), my1 = std::min(p.y1, o.h);
                if (o.y > p.y0) rest.push_back({p.x0, p.y0, p.x1, o.y});
                if (o.h < p.y1) rest.push_back({p.x0, o.h, p.x1, p.y1});
                if (cx0 > p.x0) rest.push_back({p.x0, my0, cx0, my1});
                if (cx1 < p.x1) rest.push_back({cx1, my0, p.x1, my1});
                if (keepInside) rest.push_back({cx0, my0, cx1, my1, true});
            }
            pieces = std::move(rest);
        };
        for (const SDL_FRect& o : _hiddenUnder) cut(o, false);
        if (core) cut(*core, true);
        // Clamped: SDL drops a whole batch over a coordinate a rounding error outside 0..1.
        const auto uAt = [&](float x) {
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

    // One textured rectangle: corners of local rect [x0, x1] x [y0, y1] (about the pivot,
    // y up), turned and placed, with texture coordinates [u0, u1] x [vBottom, vTop].
    struct Placement {
        Vector2 position;
        float cosR = 1, sinR = 0;
        DrawSpace space = DrawSpace::Pixels;
        const Camera* camera = nullptr;
    };

    void EmitRect(const Placement& pl, SDL_Texture* tex, float x0, float x1, float y0, float y1,
                  float u0, float u1, float vBottom, float vTop, SDL_Color color) {
        if (x0 == x1 || y0 == y1) return;
        auto corner = [&](float x, float y, float u, float v) {
            const Vector2 w{pl.position.x + x * pl.cosR - y * pl.sinR,
                            pl.position.y + x * pl.sinR + y * pl.cosR};
            return SDL_Vertex{ToTarget(w, pl.space, pl.camera), color, {u, v}};
        };
        const SDL_Vertex v[4] = {corner(x0, y0, u0, vBottom), corner(x1, y0, u1, vBottom),
                                 corner(x1, y1, u1, vTop), corner(x0, y1, u0, vTop)};
        static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
        Emit(tex, v, 4, kQuad, 6);
    }

    // A whole textured rectangle through the renderer's copy: in SDL's software renderer this
    // is several times cheaper than the same rectangle as two triangles. Every space is a
    // similarity of the target's pixels, so a turned, mirrored rectangle stays one copy.
    void CopyQuad(const TexturePart& part, Vector2 position, Vector2 size, Vector2 pivot,
                  float rotation, bool mirrorX, bool mirrorY, DrawSpace space, const Camera* cam,
                  SDL_Color color) {
        const float ppu = PixelsPerUnit(space, cam);
        const float w = size.x * ppu, h = size.y * ppu;
        const SDL_FPoint at = ToTarget(position, space, cam);
        // The pivot in the target rectangle (y down); mirroring moves it to the other side.
        SDL_FPoint centre{(mirrorX ? 1 - pivot.x : pivot.x) * w,
                          (mirrorY ? pivot.y : 1 - pivot.y) * h};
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
        const SDL_Rect src{static_cast<int>(std::lround(part.u0 * tw)),
                           static_cast<int>(std::lround(part.vTop * th)),
                           static_cast<int>(std::lround((part.u1 - part.u0) * tw)),
                           static_cast<int>(std::lround((part.vBottom - part.vTop) * th))};
        const int flip = (mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (mirrorY ? SDL_FLIP_VERTICAL : 0);
        // SDL turns clockwise on a y-down target; ours is counter-clockwise, y up.
        _frameCache.AddCopy(part.texture, src, dst, -rotation, centre,
                            static_cast<SDL_RendererFlip>(flip), color, corners, covered);
    }

    // A sprite counts as drawn when some of it reached the target.
    void DrawQuad(const Quad& q) {
        if (!_drawing) return;
        const double before = _pixelsRecorded;
        EmitQuad(q);
        if (_pixelsRecorded > before) ++_current.spritesDrawn;
    }

    // The GPU copy a quad's sprite is drawn from, rasterised for the size it is drawn at.
    TexturePart AcquireFor(const Quad& q) {
        const float ppu = PixelsPerUnit(q.space, q.camera);
        const Vector2 ss = q.sprite->size();
        const float w = std::fabs(q.size.x), h = std::fabs(q.size.y);
        const float pxScale =
            q.sliced ? q.borderUnitsPerPixel * ppu
                     : std::max(w * ppu / std::max(ss.x, 1.f), h * ppu / std::max(ss.y, 1.f));
        return Acquire(*q.sprite, pxScale);
    }

    void EmitQuad(const Quad& q) {
        const float w = std::fabs(q.size.x), h = std::fabs(q.size.y);
        if (w <= 0 || h <= 0) return;
        // A negative size or a flip mirrors about the pivot.
        const float sx = ((q.size.x < 0) != q.flipX) ? -1.f : 1.f;
        const float sy = ((q.size.y < 0) != q.flipY) ? -1.f : 1.f;
        TexturePart part;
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
            for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i)
                indices.insert(indices.end(), {0, i, i + 1});
            Emit(part.texture, fan.data(), static_cast<int>(fan.size()), indices.data(),
                 static_cast<int>(indices.size()));
            return;
        }
        auto shown = entry && !_software && q.rotation == 0 ? entry->Shown()
                                                            : std::span<const rd::PixelRect>();
        // Upright, it may lie under opaque pictures drawn later, or be opaque itself in part;
        // then it is cut even when it shows whole.
        const bool upright = entry && !_software && q.rotation == 0;
        const bool hasCore = upright && c.a == 255 && entry->core.width > 0;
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
                const float u0 = r.x / pw, u1 = (r.x + r.width) / pw;
                const float vTop = r.y / ph, vBottom = (r.y + r.height) / ph;
                if (!upright) {
                    EmitRect(pl, part.texture, sx * (left + w * u0), sx * (left + w * u1),
                             sy * (bottom + h * (1 - vBottom)), sy * (bottom + h * (1 - vTop)), u0,
                             u1, vBottom, vTop, color);
                    continue;
                }
                // Upright: the part is a rectangle on the target too.
                const SDL_FPoint a = ToTarget(
                    q.position + Vector2{sx * (left + w * u0), sy * (bottom + h * (1 - vBottom))},
                    q.space, q.camera);
                const SDL_FPoint b = ToTarget(
                    q.position + Vector2{sx * (left + w * u1), sy * (bottom + h * (1 - vTop))},
                    q.space, q.camera);
                EmitUncovered(part.texture, a, b, {u0, vBottom}, {u1, vTop}, color,
                              core ? &*core : nullptr);
            }
            return;
        }
        if (!sliced) {
            if (part.texture)
                CopyQuad(part, q.position, {w, h}, q.pivot, q.rotation, sx < 0, sy < 0, q.space,
                         q.camera, color);
            else
                EmitRect(pl, nullptr, sx * left, sx * (left + w), sy * bottom, sy * (bottom + h), 0,
                         1, 1, 0, color);
            return;
        }
        // 9-slice: borders keep their size (shrunk together when the rectangle is smaller).
        const Vector2 ss = q.sprite->size();
        float bl = b.left * q.borderUnitsPerPixel, br = b.right * q.borderUnitsPerPixel;
        float bb = b.bottom * q.borderUnitsPerPixel, bt = b.top * q.borderUnitsPerPixel;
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
        const float us[4] = {part.u0, part.u0 + du * (b.left / ss.x),
                             part.u1 - du * (b.right / ss.x), part.u1};
        const float vs[4] = {part.vBottom, part.vBottom + dv * (b.bottom / ss.y),
                             part.vTop - dv * (b.top / ss.y), part.vTop};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                EmitRect(pl, part.texture, sx * xs[i], sx * xs[i + 1], sy * ys[j], sy * ys[j + 1],
                         us[i], us[i + 1], vs[j], vs[j + 1], color);
    }

    void DrawText(std::string_view utf8, const TextStyle& style, Vector2 position, Color color,
                  Vector2 pivot, float rotation, DrawSpace space, const Camera* cam) {
        if (!_drawing || utf8.empty()) return;
        const float ppu = PixelsPerUnit(space, cam);
        if (ppu <= 0) return;
        const rd::TextKey key = rd::MakeTextKey(utf8, style, ppu);
        rd::TextBlock* block = rd::GetTextBlock(key);
        if (!block) return;
        block->lastUsed = Time::frameCount();
        SDL_Texture* tex = rd::GetTextTexture(_renderer, key, *block);
        if (!tex) return;
        const Color32 c = Color32::From(color);
        if (c.a == 0) return;
        const double before = _pixelsRecorded;
        CopyQuad({tex, 0, 1, 0, 1, true}, position, {block->width / ppu, block->height / ppu},
                 pivot, rotation, false, false, space, cam, {c.r, c.g, c.b, c.a});
        if (_pixelsRecorded > before) ++_current.spritesDrawn;
    }

    void DrawTriangles(const Sprite* sprite, std::span<const Vertex> vertices,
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
            part = Acquire(*sprite, std::max((maxX - minX) / std::max(ss.x, 1.f),
                                             (maxY - minY) / std::max(ss.y, 1.f)));
            if (!part.ok) return;
            for (SDL_Vertex& v : out)
                v.tex_coord = {part.u0 + v.tex_coord.x * (part.u1 - part.u0),
                               part.vBottom + v.tex_coord.y * (part.vTop - part.vBottom)};
        }
        std::vector<int> idx;
        idx.reserve(indices.size() - indices.size() % 3);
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

    std::optional<Texture2D> Capture() {
        if (_drawing) {  // from inside a painter: the frame is half drawn
            rd::ReportOnce("capture-nested", "The screen cannot be captured while it is drawn");
            return std::nullopt;
        }
        if (!EnsureTarget()) {
            rd::ReportOnce("capture", "The screen cannot be captured: no drawing target");
            return std::nullopt;
        }
        DrawFrame();
        // The picture only, without the bars: with no rectangle SDL reads the viewport, which
        // DrawFrame left on the picture.
        const SDL_Rect picture = PictureViewport();
        const int w = picture.w, h = picture.h;
        if (w <= 0 || h <= 0) return std::nullopt;
        // Read straight into the picture's pixels (RGBA32 bytes are Color32's layout), then
        // turn the rows bottom-up in place: one screen-sized buffer, not three.
        std::vector<Color32> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        if (SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, px.data(), w * 4) !=
            0) {
            rd::ReportOnce("capture-read",
                           std::string("Could not read the screen: ") + SDL_GetError());
            return std::nullopt;
        }
        const auto row = [&](int r) { return px.begin() + static_cast<std::ptrdiff_t>(r) * w; };
        for (int r = 0; r < h / 2; ++r) std::swap_ranges(row(r), row(r) + w, row(h - 1 - r));
        for (Color32& c : px) c.a = 255;  // the screen is opaque
        return Texture2D(w, h, std::move(px));
    }

    // ---- registries

    std::vector<SpriteRenderer*> _spriteRenderers;
    std::vector<Camera*> _cameras;
    std::vector<std::pair<WorldDrawer*, std::uint64_t>> _worldDrawers;
    std::vector<OverlayPainter> _overlay;
    int _nextPainterId = 1;
    std::uint64_t _sequence = 0;
    Color _clearColor = Color::Black();
    RenderStats _current, _last;
    bool _installed = false;

  private:
    RenderSystem() = default;

    SDL_Window* _window = nullptr;
    int _windowedWidth = 0, _windowedHeight = 0;  // restored on leaving full screen
    SDL_Renderer* _renderer = nullptr;
    SDL_Surface* _target = nullptr;
    bool _software = false;
    bool _drawing = false;
    const Camera* _camera = nullptr;
    std::unordered_map<GpuKey, GpuEntry, GpuKeyHash> _gpu;
    rd::FrameCache _frameCache;
    std::optional<bool> _keepingChoice;  // empty: by the renderer
    void (*_glFlush)() = nullptr;
    bool _drawnUnshown = false;  // drawn and flushed, shown at the next frame's start
    double _pixelsRecorded = 0;  // by the calls recorded this frame
    std::vector<SDL_FRect> _occluders;       // opaque areas of the camera's items, latest first
    std::span<const SDL_FRect> _hiddenUnder;  // those of items drawn after the current one
};

namespace {
RenderSystem& System() {
    RenderSystem& s = RenderSystem::Get();
    if (!s._installed) {
        s._installed = true;
        Engine::AddSystem(&s);
    }
    return s;
}
}  // namespace

void rd::ForgetTexture(SDL_Texture* texture) { RenderSystem::Get().ForgetTexture(texture); }

// ---------------------------------------------------------------- Renderer

void Renderer::Install() { System(); }
bool Renderer::Open(const WindowOptions& options) { return System().Open(options); }
void Renderer::Close() { System().Close(); }
bool Renderer::isOpen() { return System().isOpen(); }

std::string Renderer::rendererName() {
    SDL_RendererInfo info;
    SDL_Renderer* r = System().renderer();
    if (!r || SDL_GetRendererInfo(r, &info) != 0) return "";
    return info.name ? info.name : "";
}

int Renderer::AddOverlayPainter(std::function<void()> paint, int order) {
    auto& s = System();
    const int id = s._nextPainterId++;
    s._overlay.push_back({id, order, std::move(paint)});
    return id;
}

void Renderer::RemoveOverlayPainter(int id) {
    std::erase_if(System()._overlay, [id](const OverlayPainter& p) { return p.id == id; });
}

void Renderer::AddWorldDrawer(WorldDrawer* drawer) {
    auto& s = System();
    if (!drawer) return;
    for (auto& [d, seq] : s._worldDrawers)
        if (d == drawer) return;
    s._worldDrawers.emplace_back(drawer, s._sequence++);
}

void Renderer::RemoveWorldDrawer(WorldDrawer* drawer) {
    std::erase_if(System()._worldDrawers, [drawer](const auto& p) { return p.first == drawer; });
}

void Renderer::SetClearColor(Color c) { System()._clearColor = c; }
void Renderer::SetDefaultFont(std::string pattern) { rd::SetDefaultFont(std::move(pattern)); }

float Renderer::pixelsPerDesignUnit() { return Screen::height() / kDesignHeight; }
RenderStats Renderer::stats() { return System()._last; }
std::optional<Texture2D> Renderer::CaptureScreen() { return System().Capture(); }
void Renderer::SetKeepingStill(std::optional<bool> on) { System().SetKeepingStill(on); }

// ---------------------------------------------------------------- Draw

namespace Draw {

void DrawQuad(const Quad& quad) { System().DrawQuad(quad); }

void DrawText(std::string_view utf8, const TextStyle& style, Vector2 position, Color color,
              Vector2 pivot, float rotation, DrawSpace space, const Camera* camera) {
    System().DrawText(utf8, style, position, color, pivot, rotation, space, camera);
}

void DrawTriangles(const Sprite* sprite, std::span<const Vertex> vertices,
                   std::span<const int> indices, DrawSpace space, const Camera* camera) {
    System().DrawTriangles(sprite, vertices, indices, space, camera);
}

Vector2 MeasureText(std::string_view utf8, const TextStyle& style, DrawSpace space,
                    const Camera* camera) {
    const float ppu = System().PixelsPerUnit(space, camera);
    if (ppu <= 0 || utf8.empty()) return {};
    rd::TextBlock* block = rd::GetTextBlock(rd::MakeTextKey(utf8, style, ppu));
    if (!block) return {};
    block->lastUsed = Time::frameCount();
    return {block->width / ppu, block->height / ppu};
}

FontMetrics GetFontMetrics(const TextStyle& style, DrawSpace space, const Camera* camera) {
    const float ppu = System().PixelsPerUnit(space, camera);
    if (ppu <= 0) return {};
    const rd::TextKey key = rd::MakeTextKey("", style, ppu);
    FontMetrics m;
    if (!rd::GetFontPixelMetrics(key.font, key.pixelSize, key.bold, m)) return {};
    return {m.ascent / ppu, m.descent / ppu, m.lineHeight / ppu};
}

}  // namespace Draw

// ---------------------------------------------------------------- Camera

Camera::Camera() { System()._cameras.push_back(this); }
Camera::~Camera() { std::erase(System()._cameras, this); }

const std::vector<Camera*>& Camera::allCameras() { return System()._cameras; }

Camera* Camera::main() {
    Camera* first = nullptr;
    for (Camera* c : System()._cameras) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->gameObject().tag() == "MainCamera") return c;
        if (!first) first = c;
    }
    return first;
}

float Camera::pixelsPerUnit() const {
    return Screen::height() / (2 * std::max(_orthographicSize, 1e-6f));
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Vector3 c = transform().position();
    const float k = pixelsPerUnit();
    return {(world.x - c.x) * k + Screen::width() * 0.5f,
            (world.y - c.y) * k + Screen::height() * 0.5f, world.z - c.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Vector3 c = transform().position();
    const float k = pixelsPerUnit();
    return {(screen.x - Screen::width() * 0.5f) / k + c.x,
            (screen.y - Screen::height() * 0.5f) / k + c.y, c.z + screen.z};
}

Rect Camera::ViewRect() const {
    const Vector3 c = transform().position();
    const float h = _orthographicSize;
    const float w =
        Screen::height() > 0 ? h * Screen::width() / static_cast<float>(Screen::height()) : h;
    return {c.x - w, c.y - h, 2 * w, 2 * h};
}

// ---------------------------------------------------------------- SpriteRenderer

SpriteRenderer::SpriteRenderer() {
    auto& s = System();
    _sequence = s._sequence++;
    s._spriteRenderers.push_back(this);
}

SpriteRenderer::~SpriteRenderer() { std::erase(System()._spriteRenderers, this); }

Material& SpriteRenderer::material() {
    if (!_ownCopy) {
        _material = _material ? _material->Clone() : Material::Create("Material");
        _ownCopy = true;
    }
    return *_material;
}

const Sprite* SpriteRenderer::drawnSprite() const {
    if (_material && _material->sprite()) return _material->sprite().get();
    return _sprite.get();
}

Rect SpriteRenderer::bounds() const {
    const Vector3 p = transform().position();
    const Sprite* s = drawnSprite();
    if (!s) return {p.x, p.y, 0, 0};
    const Vector3 scale = transform().lossyScale();
    // Signed like the drawing: a negative scale or a flip mirrors about the pivot.
    const float w = s->worldSize().x * std::fabs(scale.x) * ((scale.x < 0) != _flipX ? -1.f : 1.f);
    const float h = s->worldSize().y * std::fabs(scale.y) * ((scale.y < 0) != _flipY ? -1.f : 1.f);
    const Vector2 pivot = s->pivot();
    const float rad = transform().rotation() * Mathf::PI / 180.f;
    const float c = std::cos(rad), sn = std::sin(rad);
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    for (float fx : {0.f, 1.f})
        for (float fy : {0.f, 1.f}) {
            const float x = (fx - pivot.x) * w, y = (fy - pivot.y) * h;
            const float wx = p.x + x * c - y * sn, wy = p.y + x * sn + y * c;
            minX = std::min(minX, wx), maxX = std::max(maxX, wx);
            minY = std::min(minY, wy), maxY = std::max(maxY, wy);
        }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace engine
