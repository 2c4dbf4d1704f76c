#include "engine/render/shown_parts.h"

#include <algorithm>
#include <cstddef>

namespace engine::render_detail {

std::vector<PixelRect> ShownParts(std::span<const std::uint8_t> rgba, int width, int height,
                                  int pitch, int cell, int margin) {
    std::vector<PixelRect> out;
    if (pitch == 0) pitch = width * 4;
    if (width <= 0 || height <= 0 || cell <= 0 || pitch < width * 4 ||
        rgba.size() < static_cast<std::size_t>(height - 1) * pitch + static_cast<std::size_t>(width) * 4)
        return out;
    auto shows = [&](int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, width), y1 = std::min(y1, height);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = &rgba[static_cast<std::size_t>(y) * pitch + 3];
            for (int x = x0; x < x1; ++x)
                if (row[static_cast<std::size_t>(x) * 4] != 0) return true;
        }
        return false;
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

}  // namespace engine::render_detail
