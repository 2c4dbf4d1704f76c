// The render system's window and renderer, its frame loop (the world and overlay passes) and
// screen capture; the render module's public API: renderer, drawing, cameras, sprite renderers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/log/log.h"
#include "engine/platform/screen.h"
#include "engine/render/render_system.h"
#include "engine/time/time.h"

namespace engine {

namespace {

// Divided into the screen height by Renderer::pixelsPerDesignUnit, so a 1440 pixel high screen
// gives 1440 / 1080 = 1.33 pixels per design unit.
constexpr float kDesignHeight = 1080;
// Frames an unused GPU copy is kept: pictures are costly to rasterise, text is cheap.
constexpr std::int64_t kKeepPictureFrames = 600;
constexpr std::int64_t kKeepTextFrames = 120;

// Set by the event watch and consumed by BeginFrame. It is atomic because SDL may run a watch on
// whichever thread adds the event.
std::atomic<bool> g_closeRequested{false};

// A watch sees an event as it is queued without removing it, so the input layer still receives the
// close. SDL ignores the return value of a watch.
int WindowEventWatch(void*, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE)
        g_closeRequested = true;
    return 0;
}

}  // namespace

// The exchange reads and clears the flag in one step, so one close leads to one Quit. The frame
// drawn by the previous Render is shown here, before the window is measured, so a new size first
// affects the next drawing.
void RenderSystem::BeginFrame() {
    if (g_closeRequested.exchange(false)) Engine::Quit();
    ShowDrawnFrame();
    if (_window) UpdateWindowMetrics();
}

void RenderSystem::Render() {
    // Headless frames are drawn only on request (CaptureScreen), which keeps tests fast.
    if (Engine::headless() || !_window) return;
    if (!EnsureTarget()) return;
    DrawFrame();
    // SDL batches its commands, so they must be handed to the driver first; glFlush can only start
    // work that has already reached GL.
    SDL_RenderFlush(_renderer);
    if (_glFlush) _glFlush();
    _drawnUnshown = true;
}

// Presents a drawn frame once. SDL treats the back buffer as invalid after a present, so without
// the flag a loop turn that drew nothing would show undefined contents.
void RenderSystem::ShowDrawnFrame() {
    if (_drawnUnshown && _window && _renderer) SDL_RenderPresent(_renderer);
    _drawnUnshown = false;
}

void RenderSystem::EndFrame() {
    const std::int64_t now = Time::frameCount();
    // The sweep runs on every 60th frame, so a picture outlives its limit a little: one last used
    // in frame 1 passes it at frame 602 and is freed at frame 660.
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

// Returns settings to their defaults and frees textures, but leaves the registered cameras, sprite
// renderers, painters and world drawers in place. The keeping choice is cleared before
// ApplyKeeping so that the default is what gets applied.
void RenderSystem::Reset() {
    SortingLayer::ResetToDefaults();
    _clearColor = Color::Black();
    _last = {};
    DropTextures();
    _keepingChoice.reset();
    ApplyKeeping();
}

bool RenderSystem::Open(const WindowOptions& o) {
    if (Engine::headless()) return true;
    // An open window makes this a no-op that succeeds; the new options, size and title included,
    // are then ignored.
    if (_window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::UserError(std::string("Could not start the video system: ") + SDL_GetError());
        return false;
    }
    // 2D drawing needs no depth or stencil buffer; without one a software GL driver (Mesa
    // llvmpipe) draws stacked opaque pictures about twice as fast.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // GL attributes count only when the window and its context are created, so both are set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
    // Stored before WindowedPlace reads them, and kept so that leaving full screen can return to
    // the requested size.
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
        // A non-null _window is what marks the system as open, so it is cleared on failure;
        // otherwise the next Open would return true without a renderer.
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

// The order follows ownership: textures go before their renderer, and the renderer before the
// surface or window it draws into. After a headless run there is a target but no window, so the
// video subsystem is left alone.
void RenderSystem::Close() {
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

void RenderSystem::SetFullScreen(bool full) {
    if (!_window) return;
    if (full) {
        SDL_Rect bounds;
        // SDL returns a negative index when it cannot tell the display; the first display is used
        // then.
        const int display = std::max(0, SDL_GetWindowDisplayIndex(_window));
        if (SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowBordered(_window, SDL_FALSE);
            SDL_SetWindowPosition(_window, bounds.x, bounds.y);
            SDL_SetWindowSize(_window, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(_window, 0);
        // The border comes back before WindowedPlace is called, because that function measures the
        // border to work out how much room is left.
        SDL_SetWindowBordered(_window, SDL_TRUE);
        const SDL_Rect place = WindowedPlace(std::max(0, SDL_GetWindowDisplayIndex(_window)));
        SDL_SetWindowSize(_window, place.w, place.h);
        SDL_SetWindowPosition(_window, place.x, place.y);
    }
    Screen::SetFullScreenState(full);
    // Reads the window's actual size and flags back, so the state published just above is
    // corrected if the window did not change mode.
    UpdateWindowMetrics();
}

// Returns the position and size of the drawable area, not of the outer frame, hence the left and
// top border offsets in the result. If the usable bounds are unknown, the requested size is
// returned, centred by SDL.
SDL_Rect RenderSystem::WindowedPlace(int display) const {
    const int w = std::max(1, _windowedWidth), h = std::max(1, _windowedHeight);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h};
    int top = 0, left = 0, bottom = 0, right = 0;  // the frame a window manager adds
    // Open calls this before the window exists, so the border counts as zero then.
    if (!_window || SDL_GetWindowBordersSize(_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    const int roomW = std::max(1, usable.w - left - right);
    const int roomH = std::max(1, usable.h - top - bottom);
    // Whole steps of the shape keep it exact (16:9 in steps of 16 x 9).
    const int step = std::gcd(w, h), stepW = w / step, stepH = h / step;
    int fitW = w, fitH = h;
    // For 1280 x 720 the step is 80 and the shape 16 x 9. With 1280 x 650 of room, k = min(80, 80,
    // 72) = 72, which gives 1152 x 648. The requested size is never exceeded, since k cannot pass
    // step.
    if (const int k = std::min({step, roomW / stepW, roomH / stepH}); k >= 1) {
        fitW = stepW * k;
        fitH = stepH * k;
    } else {
        // Reached when not even one whole step fits. 1367 x 768 has no common divisor above 1, so
        // in 1280 x 650 of room it is scaled by about 0.846 to a width of 1156, and the shape is
        // only approximate.
        const double scale = std::min({1.0, double(roomW) / w, double(roomH) / h});
        fitW = std::max(1, static_cast<int>(w * scale));
        fitH = std::max(1, static_cast<int>(h * scale));
    }
    return {usable.x + left + (roomW - fitW) / 2, usable.y + top + (roomH - fitH) / 2, fitW, fitH};
}

// With a window this only checks that a renderer exists. Headless, it builds a software renderer
// over a surface of the output size and reuses both until that size changes. Textures belong to
// one renderer, so they are dropped before it is replaced.
bool RenderSystem::EnsureTarget() {
    if (!Engine::headless()) return _renderer != nullptr;
    const int w = std::max(1, Screen::outputWidth()), h = std::max(1, Screen::outputHeight());
    if (_renderer && _target && _target->w == w && _target->h == h) return true;
    DropTextures();
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_target) SDL_FreeSurface(_target);
    // Cleared at once so that a failed surface creation ends in the error branch below and not
    // with a pointer to the destroyed renderer.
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

void RenderSystem::PrepareRenderer() {
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    // Filtered scaling and rotation cost about five times more in SDL's software renderer;
    // pictures are rasterised near the size they are drawn at, so nearest looks right there.
    SDL_RendererInfo info;
    _software = SDL_GetRendererInfo(_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    // SDL reads this hint when a texture is created, so it must be set before this renderer gets
    // its first texture.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, _software ? "nearest" : "linear");
    // Drawing starts when GL is flushed; SDL flushes only when it shows the frame.
    _glFlush = nullptr;
    // The prefix also matches SDL's "opengles" and "opengles2" renderers. For others the pointer
    // stays null and Render skips the call.
    if (!_software && info.name && std::strncmp(info.name, "opengl", 6) == 0)
        _glFlush = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFlush"));
    ApplyKeeping();
}

// The choice is stored as well as applied, because PrepareRenderer applies it again to each new
// renderer.
void RenderSystem::SetKeepingStill(std::optional<bool> on) {
    _keepingChoice = on;
    ApplyKeeping();
}

void RenderSystem::UpdateWindowMetrics() {
    int w = 0, h = 0;
    // A failed query or an empty size keeps the last good metrics, so later divisions by the
    // screen size do not meet a zero from here.
    if (SDL_GetRendererOutputSize(_renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    if (w != Screen::outputWidth() || h != Screen::outputHeight()) Screen::SetOutputSize(w, h);
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(_window);
    // SDL reports a refresh rate of 0 when it is unspecified; 60 stands in for it.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
        Screen::SetCurrentResolution(
            {mode.w, mode.h, mode.refresh_rate > 0 ? mode.refresh_rate : 60});
    // The desktop full-screen flag contains this bit, so the test covers both full-screen modes.
    const bool full = (SDL_GetWindowFlags(_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (full != Screen::fullScreen()) Screen::SetFullScreenState(full);
}

// Shared by Render and Capture; it draws but does not present. Visibility is cleared once, before
// the first camera, so a sprite seen by one of several cameras is not reset by the next.
void RenderSystem::DrawFrame() {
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
    // The sort is stable, so cameras of equal depth keep the creation order of _cameras.
    std::stable_sort(cams.begin(), cams.end(),
                     [](const Camera* a, const Camera* b) { return a->depth() < b->depth(); });
    // Bars around the picture, then the picture as the viewport: every pass below draws in
    // picture pixels and is clipped to it.
    SDL_RenderSetViewport(_renderer, nullptr);
    SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
    // SDL_RenderClear ignores the viewport and fills the whole target, so it can only paint the
    // bars' black; the picture's own background goes to the frame cache.
    SDL_RenderClear(_renderer);
    const SDL_Rect picture = PictureViewport();
    SDL_RenderSetViewport(_renderer, &picture);
    const Color clear = cams.empty() ? _clearColor : cams.front()->backgroundColor();
    const Color32 c = Color32::From(clear);
    _frameCache.Begin(picture.w, picture.h, {c.r, c.g, c.b, 255});

    for (Camera* cam : cams) DrawCamera(*cam);
    // With no current camera, world-space calls made by overlay painters fall back to
    // Camera::main() and not to whichever camera drew last.
    _camera = nullptr;

    auto painters = _overlay;  // a painter may add or remove painters
    std::stable_sort(
        painters.begin(), painters.end(),
        [](const OverlayPainter& a, const OverlayPainter& b) { return a.order < b.order; });
    // The loop runs over the copy, so a painter removed by an earlier one still runs in this
    // frame, and one added now waits for the next.
    for (auto& p : painters)
        if (p.paint) p.paint();
    _frameCache.Draw(_renderer, picture, _current);
    _drawing = false;
    _current.textures = static_cast<int>(_gpu.size()) + rd::TextTextureCount();
    _current.frameTimeMs = static_cast<float>((SDL_GetPerformanceCounter() - start) * 1000.0 /
                                              static_cast<double>(SDL_GetPerformanceFrequency()));
    _last = _current;
    // Comes last so that the callbacks find the drawing flag cleared and the finished frame's
    // counters in place.
    NotifyBecameVisible();
}

SDL_Rect RenderSystem::PictureViewport() {
    const Rect p = Screen::pictureRect();
    return {static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.width),
            static_cast<int>(p.height)};
}

// References are gathered first and the callbacks run afterwards, because a callback may create or
// destroy sprite renderers, which would change the list being walked. An object destroyed by an
// earlier callback is skipped through its empty reference.
void RenderSystem::NotifyBecameVisible() {
    std::vector<ObjectRef> appeared;
    for (SpriteRenderer* r : _spriteRenderers)
        if (r->_visible && !r->_wasVisible) appeared.emplace_back(&r->gameObject());
    for (auto& ref : appeared) {
        GameObject* o = ref.get();
        if (!o) continue;
        for (auto& c : o->components()) c->OnBecameVisible();
    }
}

void RenderSystem::DrawCamera(const Camera& cam) {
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
        // The comparisons are strict, so a sprite that just touches the view's edge is still
        // drawn.
        if (b.x > view.x + view.width || b.x + b.width < view.x || b.y > view.y + view.height ||
            b.y + b.height < view.y)
            continue;
        items.push_back({SortingLayer::GetLayerValueFromName(r->sortingLayerName()),
                         r->sortingOrder(), r->_sequence, r, nullptr});
    }
    // World drawers report no bounds, so they are never culled here.
    for (auto& [drawer, sequence] : _worldDrawers)
        items.push_back({SortingLayer::GetLayerValueFromName(drawer->sortingLayerName()),
                         drawer->sortingOrder(), sequence, nullptr, drawer});
    // Sprite renderers and world drawers take their sequence from one shared counter, so no two
    // items tie and the plain sort gives the same order in each frame.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.order != b.order) return a.order < b.order;
        return a.sequence < b.sequence;
    });
    // Opaque areas of the items still to come, latest first: item i is hidden under the
    // first later[i] of them.
    _occluders.clear();
    std::vector<std::size_t> later(items.size());
    // For items A, B, C with B and C opaque, the walk stores later[C] = 0, later[B] = 1 and
    // later[A] = 2: A can be hidden by C and B, B by C only, and C by nothing.
    for (std::size_t i = items.size(); i-- > 0;) {
        later[i] = _occluders.size();
        if (items[i].sprite)
            if (auto area = OpaqueArea(*items[i].sprite, cam)) _occluders.push_back(*area);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The span points into _occluders, so that vector must not change until all items are
        // drawn.
        _hiddenUnder = std::span(_occluders.data(), later[i]);
        if (items[i].sprite)
            DrawSpriteRenderer(*items[i].sprite, cam);
        else
            items[i].drawer->DrawWorld(cam);
    }
    // Emptied so that later drawing, such as the overlay, is not hidden under areas of this
    // camera's sprites.
    _hiddenUnder = {};
}

std::optional<Texture2D> RenderSystem::Capture() {
    // DrawFrame resets the counters and restarts the frame cache, so a nested call would destroy
    // the frame in progress.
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
    if (SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, px.data(), w * 4) != 0) {
        rd::ReportOnce("capture-read", std::string("Could not read the screen: ") + SDL_GetError());
        return std::nullopt;
    }
    const auto row = [&](int r) { return px.begin() + static_cast<std::ptrdiff_t>(r) * w; };
    // SDL delivers the top row first, while Texture2D starts at the bottom. With h = 5, rows 0 and
    // 4 swap, then 1 and 3, and row 2 stays.
    for (int r = 0; r < h / 2; ++r) std::swap_ranges(row(r), row(r) + w, row(h - 1 - r));
    for (Color32& c : px) c.a = 255;  // the screen is opaque
    return Texture2D(w, h, std::move(px));
}

namespace {
RenderSystem& System() {
    RenderSystem& s = RenderSystem::Get();
    if (!s._installed) {
        // Set before AddSystem, so a call that came back here during registration would not
        // register the system twice.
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
    // Ids count upwards and are not handed out again after a removal, so removing an old id a
    // second time leaves other painters alone.
    const int id = s._nextPainterId++;
    s._overlay.push_back({id, order, std::move(paint)});
    return id;
}

void Renderer::RemoveOverlayPainter(int id) {
    std::erase_if(System()._overlay,
                  [id](const RenderSystem::OverlayPainter& p) { return p.id == id; });
}

void Renderer::AddWorldDrawer(WorldDrawer* drawer) {
    auto& s = System();
    if (!drawer) return;
    // Adding a drawer again keeps its first sequence number and so its place among ties; removing
    // and re-adding it moves it behind them.
    for (auto& [d, seq] : s._worldDrawers)
        if (d == drawer) return;
    s._worldDrawers.emplace_back(drawer, s._sequence++);
}

// DrawCamera copies the pointers before it draws, so a drawer removed during the world pass must
// stay alive until that pass ends.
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

// The text is laid out at its real pixel size and the result is divided back: a block 150 pixels
// wide at 1.5 pixels per unit measures 100 units. An empty text, or a space without a scale,
// measures zero.
Vector2 MeasureText(std::string_view utf8, const TextStyle& style, DrawSpace space,
                    const Camera* camera) {
    const float ppu = System().PixelsPerUnit(space, camera);
    if (ppu <= 0 || utf8.empty()) return {};
    rd::TextBlock* block = rd::GetTextBlock(rd::MakeTextKey(utf8, style, ppu));
    if (!block) return {};
    // Measuring counts as use, so a text that is measured each frame but not drawn keeps its
    // cached block.
    block->lastUsed = Time::frameCount();
    return {block->width / ppu, block->height / ppu};
}

FontMetrics GetFontMetrics(const TextStyle& style, DrawSpace space, const Camera* camera) {
    const float ppu = System().PixelsPerUnit(space, camera);
    if (ppu <= 0) return {};
    // The empty text is only there to form a key, which resolves the font, pixel size and weight.
    const rd::TextKey key = rd::MakeTextKey("", style, ppu);
    FontMetrics m;
    if (!rd::GetFontPixelMetrics(key.font, key.pixelSize, key.bold, m)) return {};
    return {m.ascent / ppu, m.descent / ppu, m.lineHeight / ppu};
}

}  // namespace Draw

// ---------------------------------------------------------------- Camera

Camera::Camera() { System()._cameras.push_back(this); }
Camera::~Camera() { std::erase(System()._cameras, this); }

// This is the live list: creating or destroying a camera while walking it invalidates the
// iteration.
const std::vector<Camera*>& Camera::allCameras() { return System()._cameras; }

Camera* Camera::main() {
    Camera* first = nullptr;
    for (Camera* c : System()._cameras) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->gameObject().tag() == "MainCamera") return c;
        if (!first) first = c;
    }
    // Without a tagged camera the earliest created active one is returned; depth plays no part.
    return first;
}

float Camera::pixelsPerUnit() const {
    // The floor keeps a zero or negative size from dividing by zero or mirroring the view. At the
    // default 5.4, a height of 1080 gives 100 pixels per unit.
    return Screen::height() / (2 * std::max(_orthographicSize, 1e-6f));
}

// With the default camera at the origin and a 1920 x 1080 screen, world (1, 2) lands on (960 +
// 100, 540 + 200) = (1060, 740). ScreenToWorldPoint inverts this, z included, so the two must
// change together.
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
    // Half the width: 5.4 * 1920 / 1080 = 9.6, so the default view is 19.2 x 10.8 units. A screen
    // without height gives a square view.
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
        // Cloned once; later changes to the shared material no longer reach this renderer until
        // SetSharedMaterial replaces the copy.
        _material = _material ? _material->Clone() : Material::Create("Material");
        _ownCopy = true;
    }
    return *_material;
}

// The raw pointer is owned by the material or by this renderer, so it should not be held across a
// change of sprite or material.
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
    // The comparison acts as an exclusive or: a negative scale and a flip on the same axis cancel
    // out.
    const float h = s->worldSize().y * std::fabs(scale.y) * ((scale.y < 0) != _flipY ? -1.f : 1.f);
    const Vector2 pivot = s->pivot();
    const float rad = transform().rotation() * Mathf::PI / 180.f;
    const float c = std::cos(rad), sn = std::sin(rad);
    // Starts inside out so that the first corner sets all four limits. A 2 x 1 sprite with a
    // centred pivot, turned by 90 degrees, ends up with bounds 1 wide and 2 high.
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
