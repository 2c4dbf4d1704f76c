#pragma once
// The render system: the one engine system that owns the window and renderer, the GPU copies of
// sprites and the frame's drawing. Private to the render module; its members are defined by
// concept in render.cpp (window, frame loop, capture and the public API), gpu_copies.cpp and
// geometry.cpp.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/frame_cache.h"
#include "engine/render/render_internal.h"
#include "engine/render/shown_parts.h"

namespace engine {

namespace rd = render_detail;

class RenderSystem final : public EngineSystem {
  public:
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

    struct OverlayPainter {
        int id = 0, order = 0;
        std::function<void()> paint;
    };

    static RenderSystem& Get() {
        // Never destroyed: SDL may be gone by the time statics die.
        static RenderSystem* system = new RenderSystem();
        return *system;
    }

    // ---- window, frame loop and capture (render.cpp)

    void BeginFrame() override;

    // The frame drawn last is shown at the start of the next one: a software GL driver
    // rasterises it on its own threads meanwhile (the wait for the next frame), instead of the
    // game waiting for it at the end of this one. It shows one frame later, as a GPU's would.
    void Render() override;
    void ShowDrawnFrame();
    void EndFrame() override;
    void Reset() override;
    bool Open(const WindowOptions& o);
    void Close();

    // A window manager makes a full-screen window cover its display; with none (a kiosk, Xvfb)
    // SDL still reports full screen while the window keeps its old size. So the window is
    // first made a borderless one covering the display, which holds either way, and then
    // asks for full screen, which a window manager honours.
    void SetFullScreen(bool full);

    // Where the window stands out of full screen: the largest size of the asked shape, no
    // larger than asked, whose frame fits the display's usable area (without panels and docks),
    // centred in it. A display SDL knows nothing of leaves the asked size.
    SDL_Rect WindowedPlace(int display) const;
    bool isOpen() const { return _window != nullptr; }
    SDL_Renderer* renderer() const { return _renderer; }

    // Headless: a software renderer on a surface of the Screen's size. Windowed: the window's.
    bool EnsureTarget();
    void PrepareRenderer();

    // By default not with the software renderer: headless runs draw its frames only when they
    // capture one, so little would stay the same from one drawing to the next.
    void ApplyKeeping() { _frameCache.SetKeeping(_keepingChoice.value_or(!_software)); }
    void SetKeepingStill(std::optional<bool> on);
    void UpdateWindowMetrics();
    void DrawFrame();
    static SDL_Rect PictureViewport();

    // Outside the drawing, since a handler may change what is drawn.
    void NotifyBecameVisible();
    void DrawCamera(const Camera& cam);
    std::optional<Texture2D> Capture();

    // ---- GPU copies of sprites (gpu_copies.cpp)

    // A texture about to be destroyed is forgotten by the frame cache first, so that a later
    // one at its address is not taken for the picture kept from before. (Text destroys its own.)
    void ForgetTexture(SDL_Texture* texture) { _frameCache.Forget(texture); }
    void DestroyTexture(SDL_Texture* texture);
    void DropTextures();
    TexturePart Acquire(const Sprite& s, float pixelsPerSpritePixel);

    // Finds what shows of a freshly rasterised picture (4 bytes a pixel, alpha last in memory,
    // as in RGBA32 and in little-endian ARGB8888).
    static void Trim(GpuEntry& e, const void* pixels, int width, int height, int pitch);

    // The GPU copy a quad's sprite is drawn from, rasterised for the size it is drawn at.
    TexturePart AcquireFor(const Quad& q);

    // ---- geometry: spaces, quads, text and meshes recorded for the frame (geometry.cpp)

    Quad QuadOf(const SpriteRenderer& r, const Camera& cam) const;

    // The target rectangle (x, y, w, h holding x0, y0, x1, y1, y down) where an upright quad
    // draws the block `r` of its picture's pixels.
    SDL_FRect TargetBlock(const Quad& q, const GpuEntry& e, const rd::PixelRect& r) const;

    // Where an upright sprite renderer's picture is wholly opaque, in target pixels (x0, y0,
    // x1, y1, y down) less a pixel all round, so that pixels on its edge are never left out;
    // nothing when it is turned, tinted translucent, small or without such a part.
    std::optional<SDL_FRect> OpaqueArea(const SpriteRenderer& r, const Camera& cam);
    void DrawSpriteRenderer(SpriteRenderer& r, const Camera& cam);
    const Camera* WorldCamera(const Camera* explicitCamera) const;
    float PixelsPerUnit(DrawSpace space, const Camera* cam) const;

    // A point of `space` in SDL's pixel coordinates (origin top-left, y down).
    SDL_FPoint ToTarget(Vector2 p, DrawSpace space, const Camera* cam) const;

    // Target pixels a convex polygon covers: its area, times the share of its bounding box that
    // lies on the target (exact for rectangles along the axes, close enough for the rest; 0 only
    // when it is wholly off the target).
    static double CoveredPixels(const SDL_FPoint* p, int count);

    // `opaque`: every pixel drawn is fully opaque, so it may overwrite instead of blending
    // (the same result, at less cost per pixel).
    void Emit(SDL_Texture* texture, const SDL_Vertex* v, int count, const int* indices,
              int indexCount, bool opaque = false);

    // The target rectangle with corners a and b (texture coordinates ta and tb there), less the
    // opaque areas it lies under; what falls in `core` (x, y, w, h holding x0, y0, x1, y1; the
    // picture's own opaque block, or null) is drawn without blending.
    void EmitUncovered(SDL_Texture* tex, SDL_FPoint a, SDL_FPoint b, SDL_FPoint ta, SDL_FPoint tb,
                       SDL_Color color, const SDL_FRect* core);

    // One textured rectangle: corners of local rect [x0, x1] x [y0, y1] (about the pivot,
    // y up), turned and placed, with texture coordinates [u0, u1] x [vBottom, vTop].
    struct Placement {
        Vector2 position;
        float cosR = 1, sinR = 0;
        DrawSpace space = DrawSpace::Pixels;
        const Camera* camera = nullptr;
    };

    void EmitRect(const Placement& pl, SDL_Texture* tex, float x0, float x1, float y0, float y1,
                  float u0, float u1, float vBottom, float vTop, SDL_Color color);

    // A whole textured rectangle through the renderer's copy: in SDL's software renderer this
    // is several times cheaper than the same rectangle as two triangles. Every space is a
    // similarity of the target's pixels, so a turned, mirrored rectangle stays one copy.
    void CopyQuad(const TexturePart& part, Vector2 position, Vector2 size, Vector2 pivot,
                  float rotation, bool mirrorX, bool mirrorY, DrawSpace space, const Camera* cam,
                  SDL_Color color);

    // A sprite counts as drawn when some of it reached the target.
    void DrawQuad(const Quad& q);
    void EmitQuad(const Quad& q);

    void DrawText(std::string_view utf8, const TextStyle& style, Vector2 position, Color color,
                  Vector2 pivot, float rotation, DrawSpace space, const Camera* cam);

    void DrawTriangles(const Sprite* sprite, std::span<const Vertex> vertices,
                       std::span<const int> indices, DrawSpace space, const Camera* cam);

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
    bool _drawnUnshown = false;               // drawn and flushed, shown at the next frame's start
    double _pixelsRecorded = 0;               // by the calls recorded this frame
    std::vector<SDL_FRect> _occluders;        // opaque areas of the camera's items, latest first
    std::span<const SDL_FRect> _hiddenUnder;  // those of items drawn after the current one
};

}  // namespace engine
