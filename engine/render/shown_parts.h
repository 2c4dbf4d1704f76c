#pragma once
// Which parts of a picture show: kept with a picture's GPU copy so that drawing skips the
// fully transparent rest (most of a frame's picture, a character part's canvas).
#include <cstdint>
#include <span>
#include <vector>

namespace engine::render_detail {

// A block of pixels; rows counted from the top.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const PixelRect&) const = default;
};

// Rectangles that together hold every pixel of a width x height picture whose alpha is not 0
// (`rgba`: 4 bytes a pixel, alpha last, rows from the top, `pitch` bytes apart; 0: packed), found
// on a grid of `cell`-pixel squares, merged along each row of cells and then down rows that match.
// A cell is kept when any pixel within `margin` pixels of it shows, so that filtering at a part's
// edge reads no more than the whole picture would. Empty when nothing shows.
std::vector<PixelRect> ShownParts(std::span<const std::uint8_t> rgba, int width, int height,
                                  int pitch = 0, int cell = 16, int margin = 2);

struct PixelPoint {
    float x = 0, y = 0;
};

// A convex outline (its corners in order, pixels with rows from the top; at most 16 corners,
// within the picture) around every pixel whose alpha is not 0, kept `margin` pixels off them
// like the parts. Drawn as one fan of triangles it leaves no cracks, turned or not. Empty when
// nothing shows.
std::vector<PixelPoint> ShownOutline(std::span<const std::uint8_t> rgba, int width, int height,
                                     int pitch = 0, int margin = 2);

// The largest block of the same grid's cells that is wholly opaque (every pixel within `margin`
// of the cell has alpha 255), so that what lies under it never shows. Empty when there is none.
PixelRect OpaqueCore(std::span<const std::uint8_t> rgba, int width, int height, int pitch = 0,
                     int cell = 16, int margin = 2);

}  // namespace engine::render_detail
