#include "engine/render/shown_parts.h"

#include <algorithm>
#include <cstddef>

namespace engine::render_detail {

namespace {

// Whether every pixel (all) or any pixel (!all) of the block, clipped to the picture, has an
// alpha that passes.
template <class Pass>
bool Scan(std::span<const std::uint8_t> rgba, int width, int height, int pitch, int x0, int y0,
          int x1, int y1, bool all, Pass pass) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width), y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = &rgba[static_cast<std::size_t>(y) * pitch + 3];
        for (int x = x0; x < x1; ++x)
            if (pass(row[static_cast<std::size_t>(x) * 4]) != all) return !all;
    }
    return all;
}

bool Valid(std::span<const std::uint8_t> rgba, int width, int height, int& pitch, int cell) {
    if (pitch == 0) pitch = width * 4;
    return width > 0 && height > 0 && cell > 0 && pitch >= width * 4 &&
           rgba.size() >= static_cast<std::size_t>(height - 1) * pitch +
                              static_cast<std::size_t>(width) * 4;
}

}  // namespace

std::vector<PixelRect> ShownParts(std::span<const std::uint8_t> rgba, int width, int height,
                                  int pitch, int cell, int margin) {
    std::vector<PixelRect> out;
    if (!Valid(rgba, width, height, pitch, cell)) return out;
    auto shows = [&](int x0, int y0, int x1, int y1) {
        return Scan(rgba, width, height, pitch, x0, y0, x1, y1, false,
                    [](std::uint8_t a) { return a != 0; });
    };
    const int columns = (width + cell - 1) / cell, rows = (height + cell - 1) / cell;
    std::vector<char> kept(static_cast<std::size_t>(columns));
    std::vector<std::size_t> open;  // rects that reach down to the row of cells above
    for (int r = 0; r < rows; ++r) {
        const int y = r * cell, h = std::min(cell, height - y);
        for (int c = 0; c < columns; ++c)
            kept[static_cast<std::size_t>(c)] =
                shows(c * cell - margin, y - margin, (c + 1) * cell + margin, y + h + margin);
        std::vector<std::size_t> next;
        for (int c = 0; c < columns;) {
            if (!kept[static_cast<std::size_t>(c)]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < columns && kept[static_cast<std::size_t>(c)]) ++c;
            const int x = first * cell, w = std::min(c * cell, width) - x;
            const auto same = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                return out[i].x == x && out[i].width == w;
            });
            if (same != open.end()) {
                out[*same].height += h;
                next.push_back(*same);
            } else {
                out.push_back({x, y, w, h});
                next.push_back(out.size() - 1);
            }
        }
        open = std::move(next);
    }
    return out;
}

PixelRect OpaqueCore(std::span<const std::uint8_t> rgba, int width, int height, int pitch,
                     int cell, int margin) {
    if (!Valid(rgba, width, height, pitch, cell)) return {};
    const int columns = (width + cell - 1) / cell, rows = (height + cell - 1) / cell;
    // Largest rectangle of opaque cells: per row, the run of opaque cells above each column,
    // then the largest rectangle under that histogram (a stack of rising heights).
    std::vector<int> up(static_cast<std::size_t>(columns) + 1, 0);
    PixelRect best;
    long bestArea = 0;
    for (int r = 0; r < rows; ++r) {
        const int y = r * cell, h = std::min(cell, height - y);
        for (int c = 0; c < columns; ++c) {
            const bool opaque =
                Scan(rgba, width, height, pitch, c * cell - margin, y - margin,
                     (c + 1) * cell + margin, y + h + margin, true,
                     [](std::uint8_t a) { return a == 255; }) &&
                c * cell - margin >= 0 && y - margin >= 0 && (c + 1) * cell + margin <= width &&
                y + h + margin <= height;  // a cell at the edge borders on nothing
            up[static_cast<std::size_t>(c)] = opaque ? up[static_cast<std::size_t>(c)] + 1 : 0;
        }
        std::vector<int> stack;
        for (int c = 0; c <= columns; ++c) {
            while (!stack.empty() && up[static_cast<std::size_t>(stack.back())] >= up[static_cast<std::size_t>(c)]) {
                const int tall = up[static_cast<std::size_t>(stack.back())];
                stack.pop_back();
                const int first = stack.empty() ? 0 : stack.back() + 1;
                const PixelRect cand{first * cell, (r - tall + 1) * cell, (c - first) * cell,
                                     tall * cell};
                const long area = static_cast<long>(cand.width) * cand.height;
                if (tall > 0 && area > bestArea) bestArea = area, best = cand;
            }
            stack.push_back(c);
        }
    }
    return best;
}

}  // namespace engine::render_detail
