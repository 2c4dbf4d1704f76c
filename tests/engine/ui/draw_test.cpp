// What the interface draws, read back from a captured frame.
#include "engine/render/render.h"
#include "support/ui_fixture.h"

using namespace engine;

class DrawTest : public UiFixture {
  protected:
    // A failed capture is reported here, and the empty texture lets the caller go on without
    // reading an empty optional.
    static Texture2D Capture() {
        auto shot = Renderer::CaptureScreen();
        EXPECT_TRUE(shot.has_value());
        return shot ? *shot : Texture2D(0, 0);
    }
    // Allows 8 levels of difference per channel for blending and rounding. Alpha is not compared.
    static bool Near(Color32 a, Color32 b) {
        auto d = [](int x, int y) { return std::abs(x - y) <= 8; };
        return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b);
    }
    // Adds a plain coloured rectangle under `parent`, or directly under the canvas when none is
    // given. Creation order is sibling order, which decides what is drawn on top.
    Image& Box(const std::string& name, Vector2 pos, Vector2 size, Color c,
               GameObject* parent = nullptr) {
        auto& img =
            MakeRect(name, parent ? *parent : *canvasObject, pos, size).AddComponent<Image>();
        img.SetColor(c);
        return img;
    }
};

TEST_F(DrawTest, OverlayImagesDrawInHierarchyOrderScaledToTheScreen) {
    Screen::SetMetrics(1280, 720);  // design units are 2/3 of a pixel
    // On this screen red is 200 x 100 px and spans x 540 to 740; green sits 100 px further right
    // and spans 640 to 840. They overlap from 640 to 740, so the sample at 700 tests the order and
    // the one at 580 sees red alone.
    Box("red", {0, 0}, {300, 150}, {1, 0, 0, 1});
    Box("green", {150, 0}, {300, 150}, {0, 1, 0, 1});
    Frames(1);
    const Texture2D shot = Capture();
    ASSERT_EQ(shot.width(), 1280);
    EXPECT_TRUE(Near(shot.GetPixel(640 - 60, 360), {255, 0, 0, 255})) << "red only";
    EXPECT_TRUE(Near(shot.GetPixel(640 + 60, 360), {0, 255, 0, 255})) << "the later sibling on top";
    EXPECT_TRUE(Near(shot.GetPixel(640 - 110, 360), {0, 0, 0, 255}))
        << "left of red's 100 px half width";
    EXPECT_TRUE(Near(shot.GetPixel(640, 360 + 55), {0, 0, 0, 255}))
        << "above its 50 px half height";
}

TEST_F(DrawTest, CanvasGroupAlphaFadesTheSubtree) {
    auto& panel = MakeRect("panel", *canvasObject, {0, 0}, {400, 400});
    auto& group = panel.AddComponent<CanvasGroup>();
    Box("white", {0, 0}, {200, 200}, {1, 1, 1, 1}, &panel);
    // Set on the parent's group, not on the image, so a change in the pixel proves that the alpha
    // is passed down.
    group.SetAlpha(0.5f);
    Frames(1);
    Color32 half = Capture().GetPixel(960, 540);
    // White at half alpha over black gives 255 * 0.5, about 128.
    EXPECT_NEAR(half.r, 128, 10);
    group.SetAlpha(0);
    Frames(1);
    EXPECT_TRUE(Near(Capture().GetPixel(960, 540), {0, 0, 0, 255}));
}

TEST_F(DrawTest, TextAndWorldCanvasesDraw) {
    auto& label = MakeRect("label", *canvasObject, {-400, 0}, {400, 200}).AddComponent<Text>();
    label.SetText("ねこ <b>Cat</b>");
    label.SetFontSize(80);
    auto& camObject = GameObject::Create("Main Camera");
    camObject.SetTag("MainCamera");
    // Without any red in the background, the red channel alone can tell glyph pixels from it
    // further down. Blue 0.5 reads back as 128.
    camObject.AddComponent<Camera>().SetBackgroundColor({0, 0, 0.5f, 1});
    auto& worldRoot = GameObject::Create("WorldCanvas");
    worldRoot.AddComponent<Canvas>(Canvas::RenderMode::WorldSpace);
    // Covers 250 to 350 px right of the centre, so the sample at 360 is just outside and shows the
    // camera's background.
    Box("card", {300, 200}, {100, 100}, {1, 1, 0, 1}, &worldRoot);
    Frames(1);
    const Texture2D shot = Capture();
    EXPECT_TRUE(Near(shot.GetPixel(960 + 300, 540 + 200), {255, 255, 0, 255})) << "the world card";
    EXPECT_TRUE(Near(shot.GetPixel(960 + 360, 540 + 200), {0, 0, 128, 255})) << "beside it";
    int lit = 0;
    // Scans the label's 400 px width in a band of 120 rows around its middle. Counting bright
    // pixels avoids depending on exact glyph shapes.
    for (int y = 540 - 60; y < 540 + 60; ++y)
        for (int x = 960 - 600; x < 960 - 200; ++x) lit += shot.GetPixel(x, y).r > 128 ? 1 : 0;
    EXPECT_GT(lit, 500) << "the label's glyphs";
}
