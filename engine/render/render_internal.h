#pragma once
// Private helpers shared by the render module's .cpp files. SDL, cairo and librsvg types live
// here, never in render.h.
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/render.h"

namespace engine::render_detail {

// `texture` is about to be destroyed: forgotten by the drawing that keeps what stays the same.
void ForgetTexture(SDL_Texture* texture);

// Reports `message` on stderr the first time `key` is seen.
void ReportOnce(const std::string& key, const std::string& message);

// A texture's pixels as a new RGBA32 surface, rows top-down (SDL's order). Null on failure.
SDL_Surface* ToSurface(const Texture2D& texture);
// Any surface into a texture (rows flipped to bottom-up).
std::optional<Texture2D> FromSurface(SDL_Surface* surface);

// An SVG document, kept open to rasterise at any size; its intrinsic size in pixels.
std::shared_ptr<const Sprite::Source> OpenSvg(const std::string& path, float& width, float& height);
// The document drawn into a new RGBA32 surface of width x height pixels (straight alpha).
SDL_Surface* RasteriseSvg(const Sprite::Source& source, int width, int height);
// The same into caller-owned pixels, `pitch` bytes a row: RGBA32 bytes, or else ARGB8888 (one
// native 32-bit word a pixel, alpha in the top byte). False (reported once) on failure.
bool RasteriseSvgInto(const Sprite::Source& source, int width, int height, void* pixels, int pitch,
                      bool rgbaBytes);

// Text set in pixels at an integer size.
struct TextKey {
    std::string font;  // fontconfig pattern, never empty
    std::string text;
    int pixelSize = 0;
    bool bold = false;
    int wrapPixels = 0;  // 0: no wrapping
    TextAlign align = TextAlign::Left;
    int spacingPermille = 1000;
    bool operator==(const TextKey&) const = default;
};
struct TextKeyHash {
    std::size_t operator()(const TextKey& k) const;
};
TextKey MakeTextKey(std::string_view utf8, const TextStyle& style, float pixelsPerUnit);

struct FontFile {
    std::string path;
    int index = 0;
    bool operator==(const FontFile&) const = default;
};

struct TextBlock {
    // A stretch of a line set in one face and one script (its ISO 15924 tag as HarfBuzz holds
    // it; 0: none), the pieces left to right; x and y from the line's top left.
    struct Piece {
        FontFile font;
        std::string text;
        std::uint32_t script = 0;
        int x = 0, y = 0;
    };
    struct Line {
        std::vector<Piece> pieces;
        int width = 0, height = 0;
    };
    int width = 0, height = 0;  // pixels
    std::vector<Line> lines;
    int lineStep = 0;                // pixels from one line's top to the next one's
    SDL_Texture* texture = nullptr;  // made on first draw
    SDL_Renderer* owner = nullptr;   // the renderer the texture belongs to
    std::int64_t lastUsed = 0;       // frame count
};

// The cached layout of `key` (made when missing). Null when no font could be opened.
TextBlock* GetTextBlock(const TextKey& key);
// The block's texture for `renderer` (rasterised when missing). Null for an empty text.
SDL_Texture* GetTextTexture(SDL_Renderer* renderer, const TextKey& key, TextBlock& block);
// Font metrics in pixels; false when no font could be opened.
bool GetFontPixelMetrics(const std::string& font, int pixelSize, bool bold, FontMetrics& out);
// Drops blocks unused since `olderThan`; `all` drops every block and texture.
void EvictText(std::int64_t olderThan, bool all);
void SetDefaultFont(std::string pattern);
int TextTextureCount();

}  // namespace engine::render_detail
