// No cat is drawn over the box's walls: a held cat of every kind at either cursor bound, and a
// fully grown cat pressed against a wall, leave every pixel of the wall art as it was.
#include <gtest/gtest.h>

#include <optional>

#include "engine/render/render.h"
#include "scenes/game_scene_fixture.h"

namespace {

using engine::Vector3;

constexpr float kInner = 6.74f, kOuter = 7.2f;  // the wall art's inner and outer faces, world x
constexpr float kWallTop = 3.94f, kFloorTop = -4.42f;

struct Columns {
    int x0, x1, y0, y1;  // texture pixels, rows from the bottom
};

// The pixels of the wall art on one side, a pixel in from its edges (edges are shared).
Columns Wall(int side) {
    const engine::Camera* cam = engine::Camera::main();
    const Vector3 a = cam->WorldToScreenPoint({side * kInner, kFloorTop, 0});
    const Vector3 b = cam->WorldToScreenPoint({side * kOuter, kWallTop, 0});
    return {static_cast<int>(std::min(a.x, b.x)) + 2, static_cast<int>(std::max(a.x, b.x)) - 2,
            static_cast<int>(a.y) + 2, static_cast<int>(b.y) - 2};
}

std::vector<engine::Color32> Pixels(const engine::Texture2D& shot, const Columns& c) {
    return shot.GetPixels(c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
}

// Draws the frame with and without `piece` and compares the wall art.
void ExpectWallsUntouched(engine::GameObject& piece, const std::string& what) {
    std::optional<engine::Texture2D> with = engine::Renderer::CaptureScreen();
    piece.SetActive(false);
    std::optional<engine::Texture2D> without = engine::Renderer::CaptureScreen();
    piece.SetActive(true);
    ASSERT_TRUE(with && without);
    for (int side : {-1, 1})
        EXPECT_TRUE(Pixels(*with, Wall(side)) == Pixels(*without, Wall(side)))
            << what << " is drawn over the " << (side < 0 ? "left" : "right") << " wall";
}

using BoxWallsTest = GameSceneFixture;

TEST_F(BoxWallsTest, AHeldCatOfEveryKindAtEitherCursorBoundStaysInside) {
    UntilRunning();
    for (int kind = 1; kind <= 9; ++kind)
        for (float x : {-6.1f, 6.1f}) {
            Block& cat = Piece(kind, {x, 4.3f, 0});
            cat.gameObject().GetComponent<engine::Rigidbody2D>()->SetBodyType(
                engine::RigidbodyType2D::Static);
            ExpectWallsUntouched(cat.gameObject(),
                                 "kind " + std::to_string(kind) + " at " + std::to_string(x));
            engine::Destroy(cat.gameObject());
            Frames(1);
        }
}

TEST_F(BoxWallsTest, AFullyGrownCatPressedAgainstAWallStaysInside) {
    UntilRunning();
    for (int side : {-1, 1}) {
        Block& cat = Piece(8, {side * 5.0f, -2.0f, 0});
        cat.SetDynamic();
        for (int hit = 0; hit < 24; ++hit) {  // to level 9 and its largest size
            cat.Growing();
            Frames(8);
        }
        // Against the wall's face, where the wall's collider stops its own (radius 0.82).
        const float r = 0.82f * cat.transform().localScale().x;
        ASSERT_GT(r, 1.5f) << "grown";
        cat.transform().SetPosition({side * (kInner - r), -2.0f, 0});
        ExpectWallsUntouched(cat.gameObject(),
                             side < 0 ? "a grown cat on the left" : "a grown cat on the right");
        engine::Destroy(cat.gameObject());
        Frames(1);
    }
}

}  // namespace
