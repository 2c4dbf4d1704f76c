#pragma once
// Drawing: the window and renderer, cameras, sprites and sprite renderers, materials, sorting
// layers, screen-space and world-space drawing primitives for the interface layer, text, drawing
// counters, and capture of the drawn frame into a CPU texture (JPEG / PNG encoding).
//
// Units and coordinates.
//   - World: world units; 100 sprite pixels (design units) per world unit by default.
//   - Screen points: window pixels, origin at the lower-left corner, y up (like Screen).
//   - Design: the 1920 x 1080 design screen fitted to the window by height: origin at the
//     window's centre, y up, Renderer::pixelsPerDesignUnit() = screen height / 1080 pixels per
//     unit. At the default camera (size 5.4 at the origin) one design unit is 0.01 world units.
//   - Texture pixels: origin at the lower-left corner, rows from the bottom.
//
// The frame. The render system registers itself with the engine on first use of anything here.
// Its Render (phase 4 of the frame) draws every enabled camera in depth order (sprite renderers
// and world drawers, by sorting layer, then order, then creation), then the overlay painters in
// their order, then presents. Everything is drawn into Screen::pictureRect(), the centred 16:9
// picture; the bars around it stay black. Headless (Engine::headless()): no window and no video
// driver; a software renderer draws into a target of Screen::outputWidth() x outputHeight()
// (1920 x 1080 unless a test sets other metrics), and frames are drawn only when CaptureScreen
// asks, so headless runs stay fast. CaptureScreen returns the picture, without the bars.
//
// Window events (resize, close) are read from SDL's queue, which the input layer pumps; a close
// asks the engine to quit. Errors never throw: a missing picture or font is reported once on
// stderr and draws nothing (or a plain rectangle), a failed encode returns an empty optional.
// Everything here is main-thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/math.h"

namespace engine {

// ---------------------------------------------------------------- pixels

// 8-bit straight-alpha colour.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const Color32&) const = default;
    static Color32 From(Color c);
    Color ToColor() const;
};

// CPU pixels, RGBA with straight alpha. A value type: copies copy the pixels. A sprite made from
// a texture draws its pixels as of the last Apply().
class Texture2D {
  public:
    // Transparent black pixels; a non-positive size gives an empty texture.
    Texture2D(int width, int height);
    // Takes `pixels` (row by row from the bottom); a count other than width x height gives
    // transparent black pixels.
    Texture2D(int width, int height, std::vector<Color32> pixels);

    int width() const { return _width; }
    int height() const { return _height; }
    bool empty() const { return _width == 0 || _height == 0; }

    // Out-of-range reads give transparent black; out-of-range writes are ignored.
    Color32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color32 c);
    // A block, row by row from its bottom row; the block is clipped to the texture (pixels
    // outside read as transparent black).
    std::vector<Color32> GetPixels(int x, int y, int blockWidth, int blockHeight) const;
    // Writes a block of blockWidth x blockHeight pixels (row by row from the bottom); parts
    // outside the texture are dropped. A wrong pixel count writes nothing and returns false.
    bool SetPixels(int x, int y, int blockWidth, int blockHeight, std::span<const Color32> pixels);
    // A new texture holding the block (clipped to this texture).
    Texture2D Crop(int x, int y, int blockWidth, int blockHeight) const;
    // All pixels, row by row from the bottom.
    const std::vector<Color32>& pixels() const { return _pixels; }
    // Publishes pixel changes to the sprites made from this texture.
    void Apply() { ++_version; }
    std::uint64_t version() const { return _version; }

    // JPEG (quality 1..100, clamped) or PNG bytes; empty optional when encoding fails.
    std::optional<std::vector<std::uint8_t>> EncodeToJPG(int quality = 75) const;
    std::optional<std::vector<std::uint8_t>> EncodeToPNG() const;
    // Writes the encoded bytes to `path`; false (reported once) on failure.
    bool WriteJPG(const std::string& path, int quality = 75) const;
    bool WritePNG(const std::string& path) const;
    // Decodes PNG, JPEG and the other formats SDL_image reads; empty optional on failure.
    static std::optional<Texture2D> Decode(std::span<const std::uint8_t> bytes);
    static std::optional<Texture2D> Load(const std::string& path);

  private:
    int _width = 0, _height = 0;
    std::vector<Color32> _pixels;
    std::uint64_t _version = 1;
};

// ---------------------------------------------------------------- sprites

class Sprite;
// Borders for 9-slice drawing, in sprite pixels.
struct SpriteBorder {
    float left = 0, bottom = 0, right = 0, top = 0;
    constexpr bool operator==(const SpriteBorder&) const = default;
};
using SpritePtr = std::shared_ptr<const Sprite>;

// An immutable picture: an SVG (rasterised at the size it is drawn, cached per size bucket), a
// picture file, or a block of a Texture2D. Shared; the renderer keeps GPU copies per sprite
// and drops them when the sprite goes.
class Sprite {
  public:
    // A sprite over `rect` (texture pixels, origin lower-left) of `texture`. `pivot` is 0..1 of
    // the rect. Null or empty texture, or an empty rect: null.
    static SpritePtr Create(std::shared_ptr<const Texture2D> texture, Rect rect,
                            Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100,
                            SpriteBorder border = {});
    // An SVG or picture file on disk (".svg" is rasterised by librsvg, anything else by
    // SDL_image). Null (reported once per path) when it cannot be read.
    static SpritePtr FromFile(const std::string& path, Vector2 pivot = {0.5f, 0.5f},
                              float pixelsPerUnit = 100, SpriteBorder border = {});
    // The same picture with another pivot or border (shares the source).
    SpritePtr WithPivot(Vector2 pivot) const;
    SpritePtr WithBorder(SpriteBorder border) const;

    const std::string& name() const { return _name; }
    // Size in sprite pixels (an SVG's intrinsic size; a texture sprite's rect size).
    Vector2 size() const { return {_rect.width, _rect.height}; }
    Rect rect() const { return _rect; }
    Vector2 pivot() const { return _pivot; }
    float pixelsPerUnit() const { return _pixelsPerUnit; }
    SpriteBorder border() const { return _border; }
    // Size in world units: size() / pixelsPerUnit().
    Vector2 worldSize() const { return size() / _pixelsPerUnit; }
    // The texture of a texture sprite (null for SVG and file sprites).
    const std::shared_ptr<const Texture2D>& texture() const { return _texture; }

    // Renderer bookkeeping: the shared source (SVG document or decoded file) and its id.
    struct Source;
    const std::shared_ptr<const Source>& source() const { return _source; }

  private:
    Sprite() = default;
    std::string _name;
    Rect _rect;
    Vector2 _pivot{0.5f, 0.5f};
    float _pixelsPerUnit = 100;
    SpriteBorder _border;
    std::shared_ptr<const Texture2D> _texture;
    std::shared_ptr<const Source> _source;
};

// Named sprites: <folder>/<name>.svg, else <folder>/<name>.png. Loaded once and kept for the
// process, so the raw pointer of a named sprite never dangles.
class Sprites {
  public:
    // Default "assets/art" (relative to the working directory). Changing it keeps what is
    // loaded.
    static void SetFolder(std::string folder);
    static const std::string& folder();
    // The sprite by name with a centred pivot, or null (reported once per name).
    static SpritePtr Get(const std::string& name);
};

// ---------------------------------------------------------------- materials

// A named look: a colour multiplied into whatever uses it, an optional sprite that replaces the
// user's own, and named float properties for the game to read. Shared through shared_ptr.
class Material {
  public:
    explicit Material(std::string name = "Material") : _name(std::move(name)) {}
    static std::shared_ptr<Material> Create(std::string name) {
        return std::make_shared<Material>(std::move(name));
    }
    std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }

    const std::string& name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    Color color() const { return _color; }
    void SetColor(Color c) { _color = c; }
    // Null: no override.
    const SpritePtr& sprite() const { return _sprite; }
    void SetSprite(SpritePtr s) { _sprite = std::move(s); }
    // A glow drawn behind an interface image's own picture, over the same rectangle and in the
    // same colour (a look that keeps the picture). Null: none.
    const SpritePtr& backdrop() const { return _backdrop; }
    void SetBackdrop(SpritePtr s) { _backdrop = std::move(s); }

    void SetFloat(const std::string& property, float value) { _floats[property] = value; }
    // 0 when the property was never set.
    float GetFloat(const std::string& property) const;
    bool HasProperty(const std::string& property) const { return _floats.contains(property); }

  private:
    std::string _name;
    Color _color = Color::White();
    SpritePtr _sprite;
    SpritePtr _backdrop;
    std::unordered_map<std::string, float> _floats;
};

// ---------------------------------------------------------------- sorting layers

// The ordered list of sorting layers; earlier layers draw below later ones. Starts as
// "Default", "Background", "Stage", "Block", "Effect", "Front". An unknown name sorts as
// "Default".
class SortingLayer {
  public:
    // Appends a layer (no effect when it exists). Returns its value.
    static int Add(const std::string& name);
    // Position in the list; the value of "Default" (0) for an unknown name.
    static int GetLayerValueFromName(std::string_view name);
    static const std::vector<std::string>& layers();
    // Back to the starting list (tests).
    static void ResetToDefaults();
};

// ---------------------------------------------------------------- camera

// An orthographic camera at its transform's position, looking along +z. The visible height is
// 2 x orthographicSize world units; the width follows the window's aspect. Rotation and scale
// of the transform are not used. Active, enabled cameras draw in order of depth (then creation);
// the first one drawn clears the frame with its background colour.
class Camera : public Component {
  public:
    // The first enabled camera on an active object tagged "MainCamera", else the first enabled
    // camera; null when there is none.
    static Camera* main();
    // Every camera in order of creation, enabled or not.
    static const std::vector<Camera*>& allCameras();

    Camera();
    ~Camera() override;

    float orthographicSize() const { return _orthographicSize; }
    void SetOrthographicSize(float halfHeight) { _orthographicSize = halfHeight; }
    Color backgroundColor() const { return _backgroundColor; }
    void SetBackgroundColor(Color c) { _backgroundColor = c; }
    float depth() const { return _depth; }
    void SetDepth(float d) { _depth = d; }

    // Screen pixels per world unit now: Screen::height() / (2 x orthographicSize).
    float pixelsPerUnit() const;
    // World point to screen point (pixels, origin lower-left); z keeps the world z minus the
    // camera's z (the distance in front of the camera).
    Vector3 WorldToScreenPoint(Vector3 world) const;
    // Screen point to world point; the result's z is the camera's z plus screen.z.
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    // The visible world rectangle.
    Rect ViewRect() const;

  private:
    float _orthographicSize = 5.4f;
    Color _backgroundColor{0, 0, 0, 1};
    float _depth = 0;
};

// ---------------------------------------------------------------- sprite renderer

// Draws a sprite at its object's transform in the world pass: size = sprite world size x the
// transform's lossy scale, turned by its world rotation about the sprite's pivot. Colour =
// colour x material colour; the material's sprite, when set, replaces the own sprite.
class SpriteRenderer : public Component {
  public:
    SpriteRenderer();
    ~SpriteRenderer() override;

    const SpritePtr& sprite() const { return _sprite; }
    void SetSprite(SpritePtr s) { _sprite = std::move(s); }
    Color color() const { return _color; }
    void SetColor(Color c) { _color = c; }
    bool flipX() const { return _flipX; }
    void SetFlipX(bool v) { _flipX = v; }
    bool flipY() const { return _flipY; }
    void SetFlipY(bool v) { _flipY = v; }
    const std::string& sortingLayerName() const { return _sortingLayerName; }
    void SetSortingLayerName(std::string name) { _sortingLayerName = std::move(name); }
    int sortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

    // The shared material (null: none). Setting it drops a per-renderer copy.
    const std::shared_ptr<Material>& sharedMaterial() const { return _material; }
    void SetSharedMaterial(std::shared_ptr<Material> m) {
        _material = std::move(m);
        _ownCopy = false;
    }
    // The renderer's own copy of its material, made on first use, so changes touch no other
    // renderer. Never null (a plain material when none was set).
    Material& material();

    // The drawn sprite (the material's override, else the own one), or null.
    const Sprite* drawnSprite() const;
    // Axis-aligned world rectangle of the drawn sprite (empty at the position when none).
    Rect bounds() const;
    // Drawn in the last frame that was drawn (enabled, active, has a sprite, inside a view).
    // Coming into view calls OnBecameVisible on every component of the object, after drawing.
    bool isVisible() const { return _visible; }

  private:
    friend class RenderSystem;
    SpritePtr _sprite;
    Color _color = Color::White();
    bool _flipX = false, _flipY = false;
    std::string _sortingLayerName = "Default";
    int _sortingOrder = 0;
    std::shared_ptr<Material> _material;
    bool _ownCopy = false;
    bool _visible = false;
    bool _wasVisible = false;     // as of the frame drawn before, to tell when it comes into view
    std::uint64_t _sequence = 0;  // creation order, the last sorting key
};

// Anything besides sprite renderers that draws in the world pass (world-space canvases, meshes),
// interleaved with sprites by sorting layer and order. Not owned; remove it before it dies.
class WorldDrawer {
  public:
    virtual ~WorldDrawer() = default;
    virtual const std::string& sortingLayerName() const = 0;
    virtual int sortingOrder() const = 0;
    // Draw through Draw::* in DrawSpace::World (the camera drawing now is `camera`).
    virtual void DrawWorld(const Camera& camera) = 0;
};

// ---------------------------------------------------------------- drawing primitives

enum class DrawSpace {
    Pixels,  // screen points (pixels, origin lower-left)
    Design,  // design units, origin at the window's centre
    World,   // world units through a camera
};

// A sprite (or, without one, a plain rectangle) on a rectangle of `size` units whose `pivot`
// point (0..1 of the rectangle) stands at `position`, turned by `rotation` degrees
// counter-clockwise about that point.
struct Quad {
    const Sprite* sprite = nullptr;
    Vector2 position;
    Vector2 size;
    Vector2 pivot{0.5f, 0.5f};
    float rotation = 0;
    Color color = Color::White();
    bool flipX = false, flipY = false;
    // 9-slice: keep the sprite's borders at `borderUnitsPerPixel` units per sprite pixel and
    // stretch the middle (borders larger than the rectangle shrink to fit).
    bool sliced = false;
    float borderUnitsPerPixel = 1;
    DrawSpace space = DrawSpace::Pixels;
    // World space only: null = the camera drawing now (else Camera::main()).
    const Camera* camera = nullptr;
};

enum class TextAlign { Left, Center, Right };

// How a text is set. Sizes are in the units of the space it is drawn in.
struct TextStyle {
    // A fontconfig pattern; empty = the default font (Renderer::SetDefaultFont).
    std::string font;
    float size = 36;
    bool bold = false;
    TextAlign align = TextAlign::Left;
    // Lines break at "\n" and, when wrapWidth > 0, before a word (or character, for text
    // without spaces) that would pass it.
    float wrapWidth = 0;
    float lineSpacing = 1;
};

struct FontMetrics {
    float ascent = 0, descent = 0, lineHeight = 0;  // units of the space; descent is positive
};

// A triangle-mesh vertex: position in the space's units, uv 0..1 over the sprite (v up).
struct Vertex {
    Vector2 position;
    Vector2 uv;
    Color color = Color::White();
};

// Drawing calls. Allowed only while the render system draws: inside an overlay painter or a
// world drawer (other calls are ignored). Every call is tinted by its colour with alpha.
namespace Draw {
void DrawQuad(const Quad& quad);
// The text block's pivot point (0..1 of its measured size) stands at `position`.
void DrawText(std::string_view utf8, const TextStyle& style, Vector2 position, Color color,
              Vector2 pivot = {0, 1}, float rotation = 0, DrawSpace space = DrawSpace::Pixels,
              const Camera* camera = nullptr);
// Triangles over `sprite` (null: plain colour); three indices per triangle.
void DrawTriangles(const Sprite* sprite, std::span<const Vertex> vertices,
                   std::span<const int> indices, DrawSpace space = DrawSpace::World,
                   const Camera* camera = nullptr);

// Measuring works at any time (it loads the font when needed). Results are in the units of
// `space` (World measures through `camera`, else Camera::main()).
Vector2 MeasureText(std::string_view utf8, const TextStyle& style,
                    DrawSpace space = DrawSpace::Pixels, const Camera* camera = nullptr);
FontMetrics GetFontMetrics(const TextStyle& style, DrawSpace space = DrawSpace::Pixels,
                           const Camera* camera = nullptr);
}  // namespace Draw

// ---------------------------------------------------------------- renderer

struct WindowOptions {
    std::string title = "Game";
    // The windowed size in pixels; on a display too small for it, the largest of its shape that
    // fits the display's usable area. The window opens centred in that area.
    int width = 1280, height = 720;
    bool fullScreen = false;  // desktop full screen
    bool resizable = true;
};

// Counts of one drawn frame: submitted geometry batches, texture changes, sprites, triangles,
// vertices, live GPU textures, the time the drawing took, and the target pixels that drawn
// quads and triangles cover (the parts on the target, each drawing again, the clear not
// counted): against Screen::width() x Screen::height() it tells how often each pixel is drawn.
struct RenderStats {
    int drawCalls = 0;
    int setPassCalls = 0;
    int spritesDrawn = 0;
    int triangles = 0;
    int vertices = 0;
    int textures = 0;
    float frameTimeMs = 0;
    double pixelsDrawn = 0;     // target pixels drawn (a copy of what stayed the same included)
    int recordedDrawCalls = 0;  // the frame's drawing calls
    int keptDrawCalls = 0;      // of those, the ones drawn from what stayed the same
};

class Renderer {
  public:
    // Registers the render system with the engine (any use of this header does it too).
    static void Install();
    // Opens the window (not in headless runs, where it returns true at once). Prefers the
    // accelerated renderer, falls back to the software one. False (reported) when SDL cannot
    // open a window.
    static bool Open(const WindowOptions& options);
    // Closes the window and frees every GPU texture.
    static void Close();
    static bool isOpen();
    // "opengl", "software", ... or "" before anything was drawn.
    static std::string rendererName();
    // The fontconfig pattern of texts that name no font (default ":lang=ja"); a text the face
    // lacks glyphs for is drawn in the next face of fontconfig's order that has them all.
    static void SetDefaultFont(std::string pattern);

    // Painters of the overlay pass run after the world, lowest order first (then in order of
    // adding). They draw with Draw::*. Returns an id for removal.
    static int AddOverlayPainter(std::function<void()> paint, int order = 0);
    static void RemoveOverlayPainter(int id);
    static void AddWorldDrawer(WorldDrawer* drawer);
    static void RemoveWorldDrawer(WorldDrawer* drawer);

    // Colour of the window where no camera draws (also the clear colour without a camera).
    static void SetClearColor(Color c);

    // Screen pixels per design unit: Screen::height() / 1080.
    static float pixelsPerDesignUnit();

    // The counters of the last drawn frame.
    static RenderStats stats();

    // The frame as drawn now, Screen::width() x Screen::height(). Meant for the end of a frame
    // (a routine resumed by EndOfFrame): it draws the current state of the scene into the back
    // buffer and reads it, so it works on every renderer and in headless runs. Empty optional
    // when nothing can be drawn or when called from inside a painter (reported once).
    static std::optional<Texture2D> CaptureScreen();

    // Whether drawing keeps what stayed the same for a while as a picture of its own, copied
    // each frame with only the rest drawn over it. Empty: the default, on except with SDL's
    // software renderer. Frames drawn while it is off leave what is kept alone, so a test can
    // capture each frame both ways and compare them.
    static void SetKeepingStill(std::optional<bool> on);
};

}  // namespace engine
