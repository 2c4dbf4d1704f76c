// The parts of a picture that show, which drawing keeps in place of the whole picture.
#include "engine/render/shown_parts.h"

#include <gtest/gtest.h>

#include <vector>

using engine::render_detail::OpaqueCore;
using engine::render_detail::PixelRect;
using engine::render_detail::ShownParts;

namespace {

struct Picture {
    int width, height;
    std::vector<std::uint8_t> rgba;
    Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
    // alpha over [x0, x1) x [y0, y1)
    void Show(int x0, int y0, int x1, int y1, std::uint8_t alpha = 255) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = alpha;
    }
};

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
    const std::vector<Case> cases = {
        {"nothing shows", 64, 64, {}, {}},
        {"all shows: one block", 40, 24, {{0, 0, 40, 24}}, {{0, 0, 40, 24}}},
        {"a frame: the hole's cells are left out, rows that match merge",
         64,
         64,
         {{0, 0, 64, 8}, {0, 56, 64, 64}, {0, 0, 8, 64}, {56, 0, 64, 64}},
         {{0, 0, 64, 16}, {0, 16, 16, 32}, {48, 16, 16, 32}, {0, 48, 64, 16}}},
        {"one pixel keeps its cell",
         64, 32, {{40, 20, 41, 21}}, {{32, 16, 16, 16}}},
        {"a pixel within the margin of the next cell keeps that cell too",
         64, 16, {{33, 3, 34, 4}}, {{16, 0, 32, 16}}},
        {"the last cells are cut at the picture's edge",
         20, 20, {{18, 18, 20, 20}}, {{16, 16, 4, 4}}},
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
    const std::vector<CoreCase> cases = {
        {"nothing opaque", {}, {}},
        {"cells on the picture's edge never count", {{0, 0, 96, 96}}, {16, 16, 64, 64}},
        {"a cell short of its margin does not count", {{14, 14, 82, 81}}, {16, 16, 64, 48}},
        {"the larger of two blocks", {{14, 14, 50, 82}, {46, 14, 82, 34}}, {16, 16, 32, 64}},
    };
    for (const CoreCase& c : cases) {
        Picture p(96, 96);
        p.Show(0, 0, 96, 96, 128);  // shows everywhere, translucent
        for (const Block& b : c.opaque) p.Show(b.x0, b.y0, b.x1, b.y1);
        EXPECT_EQ(OpaqueCore(p.rgba, 96, 96), c.core) << c.name;
    }
}

TEST(ShownParts, ABufferTooSmallForItsSizeShowsNothing) {
    std::vector<std::uint8_t> rgba(10 * 10 * 4 - 1, 255);
    EXPECT_TRUE(ShownParts(rgba, 10, 10).empty());
    EXPECT_EQ(OpaqueCore(rgba, 10, 10), PixelRect{});
}

}  // namespace
