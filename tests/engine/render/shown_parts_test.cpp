// The parts of a picture that show, which drawing keeps in place of the whole picture.
#include "engine/render/shown_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using engine::render_detail::OpaqueCore;
using engine::render_detail::PixelPoint;
using engine::render_detail::PixelRect;
using engine::render_detail::ShownOutline;
using engine::render_detail::ShownParts;

namespace {

// The buffer starts at zero, so a new picture is wholly transparent until Show raises the alpha of
// some pixels.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> rgba;
    Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
    // alpha over [x0, x1) x [y0, y1)
    void Show(int x0, int y0, int x1, int y1, std::uint8_t alpha = 255) {
        // There is no bounds check, so a block must lie on the picture. Pixel (40, 20) of a
        // picture 64 wide has its alpha at byte (20 * 64 + 40) * 4 + 3 = 5283.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = alpha;
    }
};

// Corners, with x1 and y1 exclusive, unlike the expected PixelRects, which give a corner, a width
// and a height.
struct Block {
    int x0, y0, x1, y1;
};

struct Case {
    const char* name;
    int width, height;
    std::vector<Block> shown;      // made to show
    std::vector<PixelRect> parts;  // expected, cells of 16 pixels, margin 2
};

TEST(ShownParts, KeepEveryShownPixelAndLeaveOutTheRest) {
    // The parts are compared in order, from the top row down. The pixel at (33, 3) reaches 2
    // pixels left to column 31, which belongs to the cell starting at 16, so both cells are kept
    // as one part 32 wide.
    const std::vector<Case> cases = {
        {"nothing shows", 64, 64, {}, {}},
        {"all shows: one block", 40, 24, {{0, 0, 40, 24}}, {{0, 0, 40, 24}}},
        {"a frame: the hole's cells are left out, rows that match merge",
         64,
         64,
         {{0, 0, 64, 8}, {0, 56, 64, 64}, {0, 0, 8, 64}, {56, 0, 64, 64}},
         {{0, 0, 64, 16}, {0, 16, 16, 32}, {48, 16, 16, 32}, {0, 48, 64, 16}}},
        {"one pixel keeps its cell", 64, 32, {{40, 20, 41, 21}}, {{32, 16, 16, 16}}},
        {"a pixel within the margin of the next cell keeps that cell too",
         64,
         16,
         {{33, 3, 34, 4}},
         {{16, 0, 32, 16}}},
        {"the last cells are cut at the picture's edge",
         20,
         20,
         {{18, 18, 20, 20}},
         {{16, 16, 4, 4}}},
    };
    for (const Case& c : cases) {
        Picture p(c.width, c.height);
        for (const Block& b : c.shown) p.Show(b.x0, b.y0, b.x1, b.y1);
        EXPECT_EQ(ShownParts(p.rgba, c.width, c.height), c.parts) << c.name;
    }
}

// Cells of 16 pixels, margin 2: a cell is opaque when it and 2 pixels round it are.
TEST(ShownParts, TheOpaqueCoreIsTheLargestBlockOfOpaqueCells) {
    struct CoreCase {
        const char* name;
        std::vector<Block> opaque;
        PixelRect core;
    };
    // A cell at 64 to 80 needs opaque pixels up to 82, so a block that ends at 81 loses its last
    // row and the core is 48 high. In the last case the tall block holds 2 x 4 cells, and the
    // widest row across both blocks just 4.
    const std::vector<CoreCase> cases = {
        {"nothing opaque", {}, {}},
        {"cells on the picture's edge never count", {{0, 0, 96, 96}}, {16, 16, 64, 64}},
        {"a cell short of its margin does not count", {{14, 14, 82, 81}}, {16, 16, 64, 48}},
        {"the larger of two blocks", {{14, 14, 50, 82}, {46, 14, 82, 34}}, {16, 16, 32, 64}},
    };
    for (const CoreCase& c : cases) {
        Picture p(96, 96);
        // This goes first, because the opaque blocks then overwrite it. It proves that a pixel
        // which merely shows does not count as opaque.
        p.Show(0, 0, 96, 96, 128);  // shows everywhere, translucent
        for (const Block& b : c.opaque) p.Show(b.x0, b.y0, b.x1, b.y1);
        EXPECT_EQ(OpaqueCore(p.rgba, 96, 96), c.core) << c.name;
    }
}

// Twice the signed area, and whether p lies inside (or on) a convex outline.
double TwiceArea(const std::vector<PixelPoint>& o) {
    // The shoelace sum: its sign tells which way round the points run, and no points give 0.
    double a = 0;
    for (std::size_t i = 0; i < o.size(); ++i)
        a += static_cast<double>(o[i].x) * o[(i + 1) % o.size()].y -
             static_cast<double>(o[(i + 1) % o.size()].x) * o[i].y;
    return a;
}
bool Inside(const std::vector<PixelPoint>& o, float x, float y) {
    // The sign lets the edge test below work for either direction of the outline.
    const double sign = TwiceArea(o) > 0 ? 1 : -1;
    for (std::size_t i = 0; i < o.size(); ++i) {
        const PixelPoint a = o[i], b = o[(i + 1) % o.size()];
        // A cross product for one edge; the small tolerance accepts points on the edge despite
        // rounding.
        if (sign * ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) < -1e-3) return false;
    }
    return true;
}

// The outline keeps every shown pixel, with its margin, inside; stays on the picture; and
// leaves out the corners a round picture does not fill.
TEST(ShownParts, TheOutlineHoldsWhatShowsAndLeavesOutEmptyCorners) {
    Picture disc(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) < 24 * 24)
                disc.Show(x, y, x + 1, y + 1);
    const auto o = ShownOutline(disc.rgba, 64, 64);
    ASSERT_GE(o.size(), 3u);
    for (const PixelPoint p : o) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 64);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 64);
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (disc.rgba[(static_cast<std::size_t>(y) * 64 + x) * 4 + 3] != 0) {
                // Pixel x covers x to x + 1, so 2 pixels out means x - 2 to x + 3. The outline is
                // convex, so testing the four corners covers the whole square.
                for (float dx : {-2.f, 3.f})
                    for (float dy : {-2.f, 3.f}) {  // the pixel's square, 2 pixels out
                        EXPECT_TRUE(
                            Inside(o, std::clamp(x + dx, 0.f, 64.f), std::clamp(y + dy, 0.f, 64.f)))
                            << x << "," << y;
                    }
            }
    // The limit is 3686.4 of the picture's 4096 square pixels.
    EXPECT_LT(std::abs(TwiceArea(o)) / 2, 0.9 * 64 * 64);

    Picture full(20, 10);
    full.Show(0, 0, 20, 10);
    EXPECT_NEAR(std::abs(TwiceArea(ShownOutline(full.rgba, 20, 10))) / 2, 200, 1e-3)
        << "a full picture: the picture itself";
    EXPECT_TRUE(ShownOutline(Picture(8, 8).rgba, 8, 8).empty());
}

TEST(ShownParts, ABufferTooSmallForItsSizeShowsNothing) {
    // One byte short of the 400 needed, and opaque throughout, so an empty result can come only
    // from the size check.
    std::vector<std::uint8_t> rgba(10 * 10 * 4 - 1, 255);
    EXPECT_TRUE(ShownParts(rgba, 10, 10).empty());
    EXPECT_EQ(OpaqueCore(rgba, 10, 10), PixelRect{});
}

}  // namespace
