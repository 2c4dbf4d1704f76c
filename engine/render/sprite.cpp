// Sprites, the named sprite cache, SVG documents, materials and sorting layers.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "engine/render/render_internal.h"

namespace engine {

// Owns one reference to the librsvg handle and drops it in the destructor. Copying is deleted
// because two copies would release the same reference twice; sprites share one Source through a
// shared_ptr instead. The path is kept for error reports.
struct Sprite::Source {
    RsvgHandle* handle = nullptr;
    std::string path;
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (handle) g_object_unref(handle);
    }
};

namespace render_detail {

// Writes `width` and `height` only on success; when the document can't be read they keep the
// caller's values and the result is null.
std::shared_ptr<const Sprite::Source> OpenSvg(const std::string& path, float& width,
                                              float& height) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        ReportOnce("svg:" + path, "Could not read the picture " + path + ": " +
                                      (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return nullptr;
    }
    auto source = std::make_shared<Sprite::Source>();
    source->handle = handle;
    source->path = path;
    double w = 0, h = 0;
    // Fails for documents sized in percentages, for instance. The viewBox then gives the size, so
    // one of 64 x 32 units yields 64 x 32 pixels, and 100 x 100 is the last resort, which keeps
    // both sides above zero.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
        gboolean hasW = false, hasH = false, hasBox = false;
        RsvgLength lw, lh;
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasBox, &box);
        if (hasBox && box.width > 0 && box.height > 0) {
            w = box.width;
            h = box.height;
        } else {
            ReportOnce("svgsize:" + path,
                       "The picture " + path + " has no size; drawn at 100 x 100");
            w = h = 100;
        }
    }
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    return source;
}

// `pixels` must hold `height` rows of `pitch` bytes, with a pitch that cairo accepts as a stride
// for this width. After a false result the buffer may already be cleared or partly drawn, so its
// content must not be used.
bool RasteriseSvgInto(const Sprite::Source& source, int width, int height, void* pixels, int pitch,
                      bool rgbaBytes) {
    if (width <= 0 || height <= 0 || !pixels) return false;
    auto* bytes = static_cast<unsigned char*>(pixels);
    // Cairo draws over what the buffer holds, so old pixels would show through transparent areas.
    // Clearing by row leaves any padding between rows untouched.
    for (int y = 0; y < height; ++y)
        std::memset(bytes + static_cast<std::size_t>(y) * pitch, 0,
                    static_cast<std::size_t>(width) * 4);
    cairo_surface_t* cs =
        cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, width, height, pitch);
    // Cairo reports failure through the status of a surface object, not a null pointer, and that
    // object is still destroyed.
    if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cs);
        return false;
    }
    cairo_t* cr = cairo_create(cs);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(source.handle, cr, &viewport, &error);
    cairo_destroy(cr);
    // Flushing makes cairo finish its writes before the loop below reads the bytes. Destroying the
    // surface leaves the buffer alone, since the caller owns it.
    cairo_surface_flush(cs);
    cairo_surface_destroy(cs);
    if (!drawn) {
        ReportOnce("svgdraw:" + source.path, "Could not draw the picture " + source.path + ": " +
                                                 (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return false;
    }
    for (int y = 0; y < height; ++y) {
        auto* row = bytes + static_cast<std::size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            // Cairo keeps premultiplied native-endian ARGB; SDL wants straight alpha, or edges
            // darken when blended.
            std::uint32_t p;
            std::memcpy(&p, row + x * 4, 4);
            const std::uint32_t a = p >> 24;
            std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Alpha 0 would divide by zero and 255 needs no change. Half the alpha is added to
            // round to nearest: red 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap
            // matters only if a colour exceeds its alpha.
            if (a != 0 && a != 255) {
                r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
            }
            // Either the bytes R, G, B, A in memory order on any machine, or one native-endian
            // ARGB word.
            if (rgbaBytes) {
                const std::uint8_t out[4] = {
                    static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                    static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
                std::memcpy(row + x * 4, out, 4);
            } else {
                p = (a << 24) | (r << 16) | (g << 8) | b;
                std::memcpy(row + x * 4, &p, 4);
            }
        }
    }
    return true;
}

// The caller owns the surface and frees it with SDL_FreeSurface. SDL's RGBA32 names a byte order,
// which is why `rgbaBytes` is true here.
SDL_Surface* RasteriseSvg(const Sprite::Source& source, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (out && !RasteriseSvgInto(source, width, height, out->pixels, out->pitch, true)) {
        SDL_FreeSurface(out);
        out = nullptr;
    }
    return out;
}

}  // namespace render_detail

using namespace render_detail;

// ---------------------------------------------------------------- Sprite

SpritePtr Sprite::Create(std::shared_ptr<const Texture2D> texture, Rect rect, Vector2 pivot,
                         float pixelsPerUnit, SpriteBorder border) {
    if (!texture || texture->empty() || rect.width <= 0 || rect.height <= 0) return nullptr;
    auto s = std::shared_ptr<Sprite>(new Sprite());
    s->_name = "Texture";
    s->_rect = rect;
    s->_pivot = pivot;
    // Zero or a negative scale falls back to 100.
    s->_pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    s->_border = border;
    s->_texture = std::move(texture);
    return s;
}

// An SVG sprite keeps its document in `_source` and gets no texture here, so it can be rasterised
// at whatever size is wanted; other files are loaded as pixels covering the whole picture. Null
// when the file gives no usable picture.
SpritePtr Sprite::FromFile(const std::string& path, Vector2 pivot, float pixelsPerUnit,
                           SpriteBorder border) {
    const std::string ext = std::filesystem::path(path).extension().string();
    const std::string name = std::filesystem::path(path).stem().string();
    if (ext == ".svg" || ext == ".SVG") {
        float w = 0, h = 0;
        auto source = OpenSvg(path, w, h);
        if (!source) return nullptr;
        auto s = std::shared_ptr<Sprite>(new Sprite());
        s->_name = name;
        s->_rect = {0, 0, w, h};
        s->_pivot = pivot;
        s->_pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
        s->_border = border;
        s->_source = std::move(source);
        return s;
    }
    auto pixels = Texture2D::Load(path);
    if (!pixels) return nullptr;
    if (pixels->empty()) return nullptr;
    auto s = std::shared_ptr<Sprite>(new Sprite());
    s->_name = name;
    s->_rect = {0, 0, static_cast<float>(pixels->width()), static_cast<float>(pixels->height())};
    s->_pivot = pivot;
    s->_pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    s->_border = border;
    // Moves the pixels out, so the rect above has to read their size first.
    s->_texture = std::make_shared<const Texture2D>(std::move(*pixels));
    return s;
}

// Changes a copy, so a sprite others hold, such as one from the named cache, keeps its pivot.
SpritePtr Sprite::WithPivot(Vector2 pivot) const {
    auto s = std::shared_ptr<Sprite>(new Sprite(*this));
    s->_pivot = pivot;
    return s;
}

SpritePtr Sprite::WithBorder(SpriteBorder border) const {
    auto s = std::shared_ptr<Sprite>(new Sprite(*this));
    s->_border = border;
    return s;
}

// ---------------------------------------------------------------- Sprites

namespace {
// A null sprite in `byName` means the name was looked for without success.
struct NamedSprites {
    std::string folder = "assets/art";
    std::map<std::string, SpritePtr, std::less<>> byName;
};
NamedSprites& Named() {
    static NamedSprites n;
    return n;
}
}  // namespace

// Affects only names not yet asked for: cached sprites and misses stay as they are.
void Sprites::SetFolder(std::string folder) { Named().folder = std::move(folder); }
const std::string& Sprites::folder() { return Named().folder; }

// Tries the SVG first, so "hero" gives hero.svg even where hero.png exists too. An SVG that exists
// but can't be read ends the search as well. Callers must expect null.
SpritePtr Sprites::Get(const std::string& name) {
    auto& n = Named();
    if (auto it = n.byName.find(name); it != n.byName.end()) return it->second;
    namespace fs = std::filesystem;
    SpritePtr sprite;
    for (const char* ext : {".svg", ".png"}) {
        const fs::path p = fs::path(n.folder) / (name + ext);
        std::error_code ec;
        // The error_code overload keeps a file system error from throwing; it counts as not found.
        if (fs::exists(p, ec)) {
            sprite = Sprite::FromFile(p.string());
            break;
        }
    }
    if (!sprite) ReportOnce("sprite:" + name, "Missing picture \"" + name + "\" in " + n.folder);
    // A miss is remembered too, so it is looked for (and reported) only once.
    n.byName.emplace(name, sprite);
    return sprite;
}

// ---------------------------------------------------------------- Material

float Material::GetFloat(const std::string& property) const {
    auto it = _floats.find(property);
    return it == _floats.end() ? 0.f : it->second;
}

// ---------------------------------------------------------------- SortingLayer

namespace {
// A layer's value is its position here, so "Stage" is 2. "Default" has to stay first, because
// unknown names resolve to 0.
std::vector<std::string> DefaultLayers() {
    return {"Default", "Background", "Stage", "Block", "Effect", "Front"};
}
std::vector<std::string>& Layers() {
    static std::vector<std::string> layers = DefaultLayers();
    return layers;
}
}  // namespace

// Adding a known name returns its present value, so names stay unique. The first new name after
// the defaults gets 6.
int SortingLayer::Add(const std::string& name) {
    auto& l = Layers();
    auto it = std::find(l.begin(), l.end(), name);
    if (it != l.end()) return static_cast<int>(it - l.begin());
    l.push_back(name);
    return static_cast<int>(l.size()) - 1;
}

int SortingLayer::GetLayerValueFromName(std::string_view name) {
    const auto& l = Layers();
    auto it = std::find(l.begin(), l.end(), name);
    return it == l.end() ? 0 : static_cast<int>(it - l.begin());
}

// Refers to the live list: a later Add or reset can invalidate iterators and references to its
// elements.
const std::vector<std::string>& SortingLayer::layers() { return Layers(); }
// Values handed out for added layers lose their meaning here, and the next new name takes 6 again.
void SortingLayer::ResetToDefaults() { Layers() = DefaultLayers(); }

}  // namespace engine
