// Headless drawing: frames are drawn by the software renderer into a target of the Screen's
// size and read back through the capture, then checked pixel by pixel.
#include "engine/render/render.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/screen.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The scale is 100 pixels to a unit, so the default 100 x 100 picture is 1 x 1 units and 200 x 50
// is 2 x 0.5. The pivot is the middle, so a sprite put at a point reaches half its size to each
// side of it.
SpritePtr Solid(Color32 c, int w = 100, int h = 100, SpriteBorder border = {}) {
    auto tex = std::make_shared<Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) tex->SetPixel(x, y, c);
    return Sprite::Create(tex, {0, 0, static_cast<float>(w), static_cast<float>(h)}, {0.5f, 0.5f},
                          100, border);
}

constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
constexpr Color32 kBack{20, 20, 20, 255};

// Alpha is left out of the comparison. Each of the other channels is compared on its own, so one
// channel off by more than the tolerance is enough to fail.
bool Near(Color32 a, Color32 b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string Show(Color32 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// Pixels in a block that differ from the background.
int Inked(const Texture2D& t, int x, int y, int w, int h) {
    int n = 0;
    // The tolerance of 30 is wider than the default, so the faintest smoothed edges of a glyph
    // count as background and the total leans towards solid strokes.
    for (Color32 c : t.GetPixels(x, y, w, h)) n += Near(c, kBack, 30) ? 0 : 1;
    return n;
}

class RenderTest : public EngineFixture {
  protected:
    Camera* camera = nullptr;
    // Ids of painters that stay registered until the test ends. Their lambdas hold references to
    // locals of the test body, so no frame may be drawn between the end of the body and their
    // removal in TearDown.
    std::vector<int> painters;
    // Must be declared before tmp, which is initialised from it; members are built in the order of
    // declaration.
    TempFolder folder{"render-test"};
    const fs::path tmp = folder.path();

    void SetUp() override {
        EngineFixture::SetUp();
        // Fixes the scale the tests count on: with the default camera, 1080 rows show 10.8 units,
        // which makes 100 pixels to a unit.
        Screen::SetMetrics(1920, 1080);
        LoadScene("render", [this] {
            auto& cam = GameObject::Create("Main Camera");
            cam.SetTag("MainCamera");
            // The tests use this pointer without checking it, so the scene callback has to have
            // run by the time SetUp returns.
            camera = &cam.AddComponent<Camera>();
            camera->SetBackgroundColor(kBack.ToColor());
        });
    }
    void TearDown() override {
        // Painters go before the base fixture is torn down, so nothing it does can call a lambda
        // whose captured locals are gone.
        for (int id : painters) Renderer::RemoveOverlayPainter(id);
        // Several tests change the metrics, and this puts the common size back for whatever runs
        // next.
        Screen::SetMetrics(1920, 1080);
        EngineFixture::TearDown();
    }

    // The returned renderer belongs to the new object, so the reference is good only until that
    // object is destroyed. Position is set on the transform, while layer and order alone decide
    // what covers what.
    SpriteRenderer& Put(SpritePtr sprite, Vector3 at, std::string layer = "Default",
                        int order = 0) {
        auto& o = GameObject::Create("sprite");
        o.transform().SetPosition(at);
        auto& r = o.AddComponent<SpriteRenderer>();
        r.SetSprite(std::move(sprite));
        r.SetSortingLayerName(std::move(layer));
        r.SetSortingOrder(order);
        return r;
    }

    // Converts with the camera and Screen as they are now, so call it before either changes after
    // the capture. Rows count upwards from the bottom: with the default view, world (-5, 2)
    // becomes pixel (960 - 500, 540 + 200) = (460, 740).
    Color32 At(const Texture2D& t, Vector3 world) const {
        const Vector3 s = camera->WorldToScreenPoint(world);
        return t.GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
    }

    std::string WriteSvg(const std::string& name, const std::string& body, int w = 100,
                         int h = 100) {
        const fs::path p = tmp / (name + ".svg");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can load it. The attributes use single quotes, and bodies
        // passed in do the same to avoid escaping.
        std::ofstream(p) << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "' height='"
                         << h << "'>" << body << "</svg>";
        return p.string();
    }

    // An ASSERT cannot be used in a function that returns a value, so a failed capture is recorded
    // with EXPECT and an empty 0 x 0 texture is returned. The test then carries on and its pixel
    // checks fail too.
    Texture2D Capture() {
        auto t = Renderer::CaptureScreen();
        EXPECT_TRUE(t.has_value());
        return t ? std::move(*t) : Texture2D(0, 0);
    }
};

// Captures the frame from a routine resumed at the end of the frame, as the game does.
struct EndOfFrameCapture : Component {
    // Stays empty if the routine is never resumed or the capture fails, which is what the test
    // asserts on before reading pixels.
    std::optional<Texture2D> shot;
    Routine Take() {
        co_await EndOfFrame();
        shot = Renderer::CaptureScreen();
    }
};

}  // namespace

TEST_F(RenderTest, CapturedFrameHasSpritesAndLabelsAtTheirPlaces) {
    Put(Solid(kRed), {-5, 2, 0});
    Put(Solid(kGreen), {0, 0, 0});
    // 2 x 0.5 units, turned a quarter: it stands upright.
    Put(Solid(kBlue, 200, 50), {5, -2, 0}).transform().SetRotation(90);
    auto& tinted = Put(Solid({255, 255, 255, 255}), {-5, -3, 0});
    // The tint multiplies the picture's colour: white times (1, 1, 0) gives (255, 255, 0), the
    // yellow the probe expects.
    tinted.SetColor({1, 1, 0, 1});
    auto svg = Sprite::FromFile(WriteSvg("dot", "<circle cx='50' cy='50' r='50' fill='#ff00ff'/>"));
    ASSERT_TRUE(svg);
    // Twice the scale makes the circle's box 2 x 2 units, from (4, 3 - 1) to (6, 3 + 1), with a
    // radius of 1 unit.
    Put(svg, {5, 3, 0}).transform().SetLocalScale({2, 2, 1});
    // Pivot at the lower-left corner: a flip mirrors about it, a turn swings about it.
    Put(Solid(kGreen)->WithPivot({0, 0}), {-8, -4, 0}).SetFlipX(true);
    // A quarter turn anticlockwise about the lower-left corner sends the square from x 8..9 to x
    // 7..8, with y still 0..1. A turn about the centre would leave it where it was.
    Put(Solid(kRed)->WithPivot({0, 0}), {8, 0, 0}).transform().SetRotation(90);

    TextStyle style;
    style.size = 80;
    // Registered before the frame runs, as the routine captures at the end of that same frame.
    // Design positions are measured from the middle of the screen, and the pivot {0, 0} puts the
    // lower-left corner of the text there.
    painters.push_back(Renderer::AddOverlayPainter([&] {
        Draw::DrawText("日本語", style, {-600, -300}, Color::White(), {0, 0}, 0, DrawSpace::Design);
        Draw::DrawText("中国語", style, {200, -300}, Color::White(), {0, 0}, 0, DrawSpace::Design);
    }));

    auto& taker = GameObject::Create("taker").AddComponent<EndOfFrameCapture>();
    taker.StartCoroutine(taker.Take());
    // The routine is suspended at EndOfFrame until this frame finishes; without a frame the shot
    // would stay empty.
    Frames(1);
    ASSERT_TRUE(taker.shot.has_value());
    const Texture2D& shot = *taker.shot;
    ASSERT_EQ(shot.width(), 1920);
    ASSERT_EQ(shot.height(), 1080);

    struct Probe {
        const char* what;
        Vector3 world;
        Color32 expected;
    };
    // The points sit just inside or outside an edge so that a small error in place or size shows.
    // The red square spans x -5.5 to -4.5: -5.45 is 5 pixels inside and -5.6 is 10 outside. The
    // blue one covers x 4.75..5.25 and y -3..-1 once turned; unturned, both of its probes would
    // give the opposite result. The svg corner probe is about 1.34 units from the circle's centre,
    // beyond its radius of 1.
    const Probe probes[] = {
        {"red centre", {-5, 2, 0}, kRed},
        {"red edge inside", {-5.45f, 2.45f, 0}, kRed},
        {"outside red", {-5.6f, 2, 0}, kBack},
        {"green centre", {0, 0, 0}, kGreen},
        {"blue, turned upright: above its centre", {5, -2.9f, 0}, kBlue},
        {"blue, turned: no longer to the side", {5.8f, -2, 0}, kBack},
        {"colour tint", {-5, -3, 0}, {255, 255, 0, 255}},
        {"svg circle scaled x2", {5, 3.9f, 0}, {255, 0, 255, 255}},
        {"svg corner is transparent", {5.95f, 3.95f, 0}, kBack},
        {"flipped about its corner pivot", {-8.5f, -3.5f, 0}, kGreen},
        {"flipped: nothing right of the pivot", {-7.5f, -3.5f, 0}, kBack},
        {"turned about its corner pivot", {7.5f, 0.5f, 0}, kRed},
        {"turned: nothing right of the pivot", {8.5f, 0.5f, 0}, kBack},
        {"empty world", {-2, 4, 0}, kBack},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(Near(At(shot, p.world), p.expected))
            << p.what << ": got " << Show(At(shot, p.world)) << " want " << Show(p.expected);

    // The labels stand where they were put. Design (-600, -300) is pixel (360, 240).
    EXPECT_GT(Inked(shot, 360, 240, 400, 100), 1500);
    // The second label starts at design x 200, so its block begins at pixel 960 + 200 = 1160.
    EXPECT_GT(Inked(shot, 1160, 240, 400, 100), 1500);
    EXPECT_EQ(Inked(shot, 360, 400, 400, 100), 0) << "nothing above the labels";
}

TEST_F(RenderTest, LabelsDrawGlyphsNotMissingGlyphBoxes) {
    TextStyle style;
    style.size = 80;
    // Draws one text alone and returns the 400 x 100 block it starts in. The painter is removed
    // again before returning, so texts from earlier calls never overlap the next one. All blocks
    // have the same size and corner, which lets them be compared index by index.
    auto label = [&](const std::string& text) {
        const int id = Renderer::AddOverlayPainter([&] {
            Draw::DrawText(text, style, {100, 100}, Color::White(), {0, 0});
        });
        Texture2D shot = Capture();
        Renderer::RemoveOverlayPainter(id);
        return shot.GetPixels(100, 100, 400, 100);
    };
    // Private-use code points: no font has them, so they come out as the missing-glyph box.
    const auto boxes = label("\U000F0001\U000F0002\U000F0003");
    // The last one is simplified Chinese, which the Japanese font lacks: another font sets it.
    for (const std::string text : {"日本語", "中国語", "设语择"}) {
        const auto drawn = label(text);
        int ink = 0, differing = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            ink += Near(drawn[i], kBack, 30) ? 0 : 1;
            differing += Near(drawn[i], boxes[i], 30) ? 0 : 1;
        }
        // Both counts are needed. A label that draws nothing would also differ from the boxes, so
        // the ink check rules out blank output and the next one rules out boxes.
        EXPECT_GT(ink, 1500) << text;
        EXPECT_GT(differing, 1000) << text << " is drawn like three missing glyphs";
    }
}

TEST_F(RenderTest, CameraWorldAndScreenPointsRoundTrip) {
    struct Case {
        int screenW, screenH;
        Vector3 cameraAt;
        float size;
        Vector3 world;
        Vector2 expectedScreen;
    };
    // Pixels per unit are the screen height divided by twice the camera size; the width only moves
    // the centre. For 2400 x 1080 and 5.4 that is 100, so x 6.1 lands on 1200 + 610 = 1810. For
    // 1280 x 720 and 2.5 it is 144, so one unit right of the camera is 640 + 144.
    const Case cases[] = {
        {1920, 1080, {0, 0, -10}, 5.4f, {0, 0, 0}, {960, 540}},
        {1920, 1080, {0, 0, -10}, 5.4f, {0, 5.4f, 0}, {960, 1080}},
        {1920, 1080, {0, 0, -10}, 5.4f, {-9.6f, -5.4f, 0}, {0, 0}},
        {2400, 1080, {0, 0, -10}, 5.4f, {6.1f, 0, 0}, {1810, 540}},
        {1024, 768, {1, 2, -10}, 7.2f, {1, 2, 0}, {512, 384}},
        {1080, 2400, {0, 0, -10}, 17.0667f, {0, 17.0667f, 0}, {540, 2400}},
        {1280, 720, {3, -1, 0}, 2.5f, {4, -1, 0}, {640 + 144, 360}},
    };
    for (const auto& c : cases) {
        Screen::SetMetrics(c.screenW, c.screenH);
        camera->transform().SetPosition(c.cameraAt);
        camera->SetOrthographicSize(c.size);
        const Vector3 s = camera->WorldToScreenPoint(c.world);
        EXPECT_NEAR(s.x, c.expectedScreen.x, 0.05f) << c.screenW << "x" << c.screenH;
        EXPECT_NEAR(s.y, c.expectedScreen.y, 0.05f) << c.screenW << "x" << c.screenH;
        // The screen point's z is the distance in front of the camera: 0 - (-10) = 10 in most
        // rows. It has to be carried along, as ScreenToWorldPoint uses it to restore the world z.
        EXPECT_NEAR(s.z, c.world.z - c.cameraAt.z, 1e-4f);
        const Vector3 back = camera->ScreenToWorldPoint(s);
        EXPECT_NEAR(back.x, c.world.x, 1e-3f);
        EXPECT_NEAR(back.y, c.world.y, 1e-3f);
        EXPECT_NEAR(back.z, c.world.z, 1e-4f);
    }
}

TEST_F(RenderTest, SpritesDrawByLayerThenOrderThenCreation) {
    struct Case {
        const char* what;
        std::string firstLayer;
        int firstOrder;
        std::string secondLayer;
        int secondOrder;
        Color32 expectedOnTop;  // first is red, second green
    };
    // Both squares cover the same spot, so the centre pixel shows which was drawn last. Red is
    // created first in each case, which means red on top can only come from its layer or order.
    const Case cases[] = {
        {"same place: the later one on top", "Default", 0, "Default", 0, kGreen},
        {"higher order wins", "Default", 5, "Default", 1, kRed},
        {"later layer wins over order", "Front", -100, "Block", 100, kRed},
        {"Background above Default", "Default", 50, "Background", 0, kGreen},
        {"unknown layer sorts as Default", "NoSuchLayer", 1, "Default", 0, kRed},
    };
    for (const auto& c : cases) {
        auto& first = Put(Solid(kRed), {0, 0, 0}, c.firstLayer, c.firstOrder);
        auto& second = Put(Solid(kGreen), {0, 0, 0}, c.secondLayer, c.secondOrder);
        const Texture2D shot = Capture();
        EXPECT_TRUE(Near(At(shot, {0, 0, 0}), c.expectedOnTop)) << c.what;
        Destroy(first.gameObject());
        Destroy(second.gameObject());
        // Runs a frame after the Destroy calls so that the next case starts without this pair; a
        // leftover square could cover the new ones.
        Frames(1);
    }

    // A layer added by the game sorts after the built-in ones, and a world drawer takes part.
    SortingLayer::Add("UI Over");
    struct BlueSquare : WorldDrawer {
        // A plain field, so the test can move the drawer to another layer between two captures
        // without registering it again.
        std::string layer = "UI Over";
        const std::string& sortingLayerName() const override { return layer; }
        int sortingOrder() const override { return 0; }
        void DrawWorld(const Camera& cam) override {
            Quad q;
            // With no sprite the quad is filled with its plain colour. The position is left at its
            // default, the origin, where the pixel is read.
            q.sprite = nullptr;
            q.size = {1, 1};
            q.color = {0, 0, 1, 1};
            q.space = DrawSpace::World;
            Draw::DrawQuad(q);
        }
    } drawer;
    // The renderer is given the address of a local, so the drawer must be removed before the
    // function ends.
    Renderer::AddWorldDrawer(&drawer);
    // An order of 1000 in Front still loses to order 0 in the added layer, since layers are
    // compared first.
    Put(Solid(kRed), {0, 0, 0}, "Front", 1000);
    EXPECT_TRUE(Near(At(Capture(), {0, 0, 0}), kBlue));
    // The red square was not touched, so it can only come out on top now if the drawer's layer is
    // asked for again at each capture.
    drawer.layer = "Background";
    EXPECT_TRUE(Near(At(Capture(), {0, 0, 0}), kRed));
    Renderer::RemoveWorldDrawer(&drawer);
}

TEST_F(RenderTest, MaterialTintsAndReplacesTheSprite) {
    auto shared = Material::Create("level look");
    shared->SetColor({0, 1, 0, 1});
    auto& a = Put(Solid({255, 255, 255, 255}), {-3, 0, 0});
    auto& b = Put(Solid({255, 255, 255, 255}), {3, 0, 0});
    a.SetSharedMaterial(shared);
    b.SetSharedMaterial(shared);
    // b's own copy: changing it leaves a and the shared material alone.
    b.material().SetColor({0, 0, 1, 1});
    // Repeated calls to material() must give the same copy: the colour set just before and this
    // value are both expected to remain on b.
    b.material().SetFloat("_RainbowFade", 0.5f);
    EXPECT_FALSE(shared->HasProperty("_RainbowFade"));
    EXPECT_EQ(b.material().GetFloat("_RainbowFade"), 0.5f);
    Texture2D shot = Capture();
    EXPECT_TRUE(Near(At(shot, {-3, 0, 0}), kGreen)) << Show(At(shot, {-3, 0, 0}));
    EXPECT_TRUE(Near(At(shot, {3, 0, 0}), kBlue)) << Show(At(shot, {3, 0, 0}));

    // A sprite override: a 2-unit-wide red picture in place of the 1-unit white one.
    shared->SetSprite(Solid(kRed, 200, 100));
    // The green tint has to go, because red times (0, 1, 0) would come out black.
    shared->SetColor(Color::White());
    shot = Capture();
    // The white picture covered x -3.5 to -2.5 and the override covers -4 to -2. Reading at -3.9
    // shows that the size follows the new picture as well as its colours.
    EXPECT_TRUE(Near(At(shot, {-3.9f, 0, 0}), kRed)) << Show(At(shot, {-3.9f, 0, 0}));
}

TEST_F(RenderTest, SvgEdgesAreNotDarkenedAndSlicedBordersKeepTheirSize) {
    // Half-transparent white over black must come out mid-grey; drawing cairo's premultiplied
    // pixels as straight alpha would give about a quarter.
    camera->SetBackgroundColor(Color::Black());
    auto veil = Sprite::FromFile(
        WriteSvg("veil", "<rect width='100' height='100' fill='#ffffff' fill-opacity='0.5'/>"));
    ASSERT_TRUE(veil);
    Put(veil, {0, 0, 0});
    Texture2D shot = Capture();
    const Color32 grey = At(shot, {0, 0, 0});
    // Straight alpha gives 255 x 0.5, about 128. Premultiplied white is already stored as 128, and
    // applying the alpha a second time would give about 64.
    EXPECT_NEAR(grey.r, 128, 6) << Show(grey);

    // 30 x 30 picture: a 10-pixel red frame round a green middle, stretched to 300 x 90 pixels.
    auto framed = std::make_shared<Texture2D>(30, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            framed->SetPixel(x, y, (x < 10 || x >= 20 || y < 10 || y >= 20) ? kRed : kGreen);
    // The border is 10 pixels on each side, matching the red frame exactly, so the middle slice is
    // the 10 x 10 green part.
    auto panel = Sprite::Create(framed, {0, 0, 30, 30}, {0, 0}, 100, {10, 10, 10, 10});
    struct Row {
        bool sliced;
        int x, y;
        Color32 expected;
    };
    // Offsets from the panel's lower-left corner. Sliced, the frame stays 10 pixels wide, so (20,
    // 45) is already green. Stretched, the picture grows 10 times across and 3 times up, so the
    // same point comes from source pixel (2, 15), still in the frame, and is red.
    const Row rows[] = {
        {true, 5, 5, kRed},       {true, 20, 45, kGreen},  {true, 295, 45, kRed},
        {true, 150, 85, kRed},    {true, 150, 45, kGreen}, {false, 20, 45, kRed},
        {false, 150, 45, kGreen},
    };
    for (bool sliced : {true, false}) {
        const int id = Renderer::AddOverlayPainter([&] {
            Quad q;
            // The quad holds a raw pointer, so panel has to live until the painter has been
            // removed.
            q.sprite = panel.get();
            q.position = {100, 100};
            q.size = {300, 90};
            q.pivot = {0, 0};
            q.sliced = sliced;
            Draw::DrawQuad(q);
        });
        shot = Capture();
        Renderer::RemoveOverlayPainter(id);
        for (const auto& r : rows) {
            // Each row belongs to one of the two modes, and the other mode's rows are passed over.
            if (r.sliced != sliced) continue;
            const Color32 got = shot.GetPixel(100 + r.x, 100 + r.y);
            EXPECT_TRUE(Near(got, r.expected, 40)) << (sliced ? "sliced" : "stretched") << " at "
                                                   << r.x << "," << r.y << ": " << Show(got);
        }
    }
}

TEST_F(RenderTest, MeshesMapTheirSpriteAndSkipBadTriangles) {
    // Left half red, right half green; the mesh shows only the right half, stretched.
    auto tex = std::make_shared<Texture2D>(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) tex->SetPixel(x, y, x < 10 ? kRed : kGreen);
    auto sprite = Sprite::Create(tex, {0, 0, 20, 10});
    // Each vertex is a position in world units followed by a texture coordinate. The u values run
    // from 0.5 to 1, which is the right half of the picture.
    const std::vector<Vertex> v = {
        {{-1, -1}, {0.5f, 0}}, {{1, -1}, {1, 0}}, {{1, 1}, {1, 1}}, {{-1, 1}, {0.5f, 1}}};
    const std::vector<int> indices = {0, 1, 2, 0, 2, 3, 0, 2, 9};  // the last one is broken
    struct Mesh : WorldDrawer {
        // These point at locals of the test, which must outlive the registration of the drawer.
        const Sprite* sprite;
        const std::vector<Vertex>* v;
        const std::vector<int>* indices;
        std::string layer = "Default";
        const std::string& sortingLayerName() const override { return layer; }
        int sortingOrder() const override { return 0; }
        void DrawWorld(const Camera&) override { Draw::DrawTriangles(sprite, *v, *indices); }
    } mesh;
    mesh.sprite = sprite.get();
    mesh.v = &v;
    mesh.indices = &indices;
    Renderer::AddWorldDrawer(&mesh);
    const Texture2D shot = Capture();
    Renderer::RemoveWorldDrawer(&mesh);
    // Here u is 0.5 + 0.05 x 0.5 = 0.525, column 10 of 20, so green. If the coordinates were
    // ignored and the whole picture shown, this point would be in the red half.
    EXPECT_TRUE(Near(At(shot, {-0.9f, 0.9f, 0}), kGreen)) << Show(At(shot, {-0.9f, 0.9f, 0}));
    EXPECT_TRUE(Near(At(shot, {0.9f, -0.9f, 0}), kGreen));
    EXPECT_TRUE(Near(At(shot, {1.1f, 0, 0}), kBack));
    // Index 9 is beyond the four vertices, so that triangle is left out while the two good ones
    // are still drawn. The counters still describe the last capture, although the drawer is
    // already removed.
    EXPECT_EQ(Renderer::stats().triangles, 2);
}

TEST_F(RenderTest, CullingAndCountersFollowWhatIsDrawn) {
    auto& inside = Put(Solid(kRed), {0, 0, 0});
    // The default view reaches 9.6 units to each side, so x = 30 is well outside it.
    auto& outside = Put(Solid(kRed), {30, 0, 0});
    auto& hidden = Put(Solid(kRed), {1, 1, 0});
    hidden.SetEnabled(false);
    Frames(1);
    EXPECT_EQ(Renderer::stats().spritesDrawn, 0) << "headless frames draw nothing unasked";
    Capture();
    // A copy, so the numbers checked below belong to this capture whatever is drawn later. One
    // sprite is one quad: four vertices and two triangles.
    const RenderStats s = Renderer::stats();
    EXPECT_EQ(s.spritesDrawn, 1);
    EXPECT_EQ(s.triangles, 2);
    EXPECT_EQ(s.vertices, 4);
    EXPECT_GE(s.drawCalls, 1);
    EXPECT_GE(s.textures, 1);
    EXPECT_TRUE(inside.isVisible());
    EXPECT_FALSE(outside.isVisible());
    EXPECT_FALSE(hidden.isVisible());
    // 100 x 100 sprite pixels at the default camera: 100 x 100 target pixels.
    EXPECT_NEAR(s.pixelsDrawn, 100 * 100, 1);
}

// What nobody sees is not drawn: a fully transparent sprite (still counted visible, as it is in
// view), a fully transparent picture, and an interface quad off the target. Half a quad past the
// edge counts only its half on the target.
TEST_F(RenderTest, WhatCannotShowIsNotDrawn) {
    auto& clear = Put(Solid(kRed), {0, 0, 0});
    clear.SetColor({1, 1, 1, 0});
    Put(Sprite::FromFile(WriteSvg("empty", "<rect width='100' height='100' fill-opacity='0'/>")),
        {2, 0, 0});
    const SpritePtr blue = Solid(kBlue);
    // Quads are centred on their position by default. The first spans x -550 to -450 and misses
    // the target; the second spans 1870 to 1970, so 50 of its 100 columns land on the 1920-wide
    // target, giving 50 x 100 pixels.
    painters.push_back(Renderer::AddOverlayPainter([&] {
        Draw::DrawQuad({.sprite = blue.get(), .position = {-500, 300}, .size = {100, 100}});
        Draw::DrawQuad({.sprite = blue.get(), .position = {1920, 300}, .size = {100, 100}});
        Draw::DrawText("off", {}, {3000, 3000}, Color::White());
    }));
    const Texture2D frame = Capture();
    const RenderStats s = Renderer::stats();
    EXPECT_EQ(s.spritesDrawn, 1) << "only the quad across the right edge";
    EXPECT_NEAR(s.pixelsDrawn, 50 * 100, 1);
    EXPECT_TRUE(clear.isVisible());
    EXPECT_TRUE(Near(At(frame, {0, 0, 0}), kBack)) << Show(At(frame, {0, 0, 0}));
    EXPECT_TRUE(Near(frame.GetPixel(1900, 300), kBlue)) << Show(frame.GetPixel(1900, 300));
}

// Descenders that reach below the font's stated descent ("g" in many fonts) are drawn whole:
// on the last line, and on a line with another one below it.
TEST_F(RenderTest, DescendersAreNotCutOff) {
    TextStyle style;
    style.size = 27;
    style.align = TextAlign::Left;
    const float one = Draw::MeasureText("a", style, DrawSpace::Pixels).y;
    // Two lines minus one gives the distance from line to line. The 4 extra pixels take in
    // descenders that reach past it.
    const int band =
        static_cast<int>(Draw::MeasureText("a\nb", style, DrawSpace::Pixels).y - one) + 4;
    auto inkOfFirstLine = [&](const std::string& text) {
        const int id = Renderer::AddOverlayPainter([&] {
            // The pivot {0, 1} puts the top of the text at y 800, so the first line hangs down
            // into the rows from 800 - band to 800 that are counted below.
            Draw::DrawText(text, style, {100, 800}, Color::White(), {0, 1}, 0, DrawSpace::Pixels);
        });
        Texture2D shot = Capture();
        Renderer::RemoveOverlayPainter(id);
        int ink = 0;
        for (const Color32& c : shot.GetPixels(100, 800 - band, 500, band))
            ink += Near(c, kBack, 30) ? 0 : 1;
        return ink;
    };
    // An empty last line leaves room below and draws nothing over the first.
    const int roomy = inkOfFirstLine("gjpqy\n");
    ASSERT_GT(roomy, 100);
    // The same glyphs in the same place must give exactly the same count, so even one row cut off
    // the descenders fails.
    EXPECT_EQ(inkOfFirstLine("gjpqy"), roomy) << "the last line";
    // Dots sit low in their line, below the counted band, so they add no ink of their own. A
    // difference would come from the second line cutting into the first.
    EXPECT_EQ(inkOfFirstLine("gjpqy\n ....."), roomy) << "a line below";
}

TEST_F(RenderTest, TextMeasuresAndWraps) {
    TextStyle style;
    style.size = 40;
    const Vector2 one = Draw::MeasureText("aaa", style);
    const Vector2 two = Draw::MeasureText("aaa bbb", style);
    ASSERT_GT(one.x, 0);
    // Wide enough for "aaa" with 5 to spare but too narrow for "aaa bbb", which forces a break at
    // the space.
    style.wrapWidth = one.x + 5;
    const Vector2 wrapped = Draw::MeasureText("aaa bbb", style);
    EXPECT_LE(wrapped.x, style.wrapWidth);
    EXPECT_GT(wrapped.y, one.y * 1.5f) << "two lines";
    EXPECT_GT(two.x, wrapped.x);

    // Text without spaces breaks between characters.
    style.wrapWidth = 130;
    const Vector2 ja = Draw::MeasureText("日本語日本語日本語", style);
    EXPECT_LE(ja.x, 130);
    EXPECT_GT(ja.y, one.y * 2.5f) << "at least three lines";

    // "\n" breaks too, and line spacing stretches the block.
    style.wrapWidth = 0;
    const Vector2 lines = Draw::MeasureText("a\nb", style);
    style.lineSpacing = 2;
    // Even if only the step between the two lines doubles, a height of about h + h becomes h + 2h,
    // a ratio of 1.5 and still above the bound.
    EXPECT_GT(Draw::MeasureText("a\nb", style).y, lines.y * 1.4f);

    // Design units scale with the screen height.
    style.lineSpacing = 1;
    // A design unit now covers two pixels. Both widths are still expected to match the one taken
    // at height 1080, because each is given in the units of its own space.
    Screen::SetMetrics(3840, 2160);
    const Vector2 px = Draw::MeasureText("aaa", style, DrawSpace::Pixels);
    const Vector2 design = Draw::MeasureText("aaa", style, DrawSpace::Design);
    EXPECT_NEAR(design.x, one.x, 2.f);
    EXPECT_NEAR(px.x, one.x, 2.f);
}

TEST_F(RenderTest, CaptureEncodesToJpegAndPng) {
    Put(Solid(kRed, 400, 400), {0, 0, 0});
    // The camera size is unchanged, so a unit is now 600 / 10.8, about 55.6 pixels. The 4-unit
    // square covers roughly x 289..511 and y 189..411.
    Screen::SetMetrics(800, 600);
    const Texture2D shot = Capture();
    ASSERT_EQ(shot.width(), 800);
    ASSERT_EQ(shot.height(), 600);

    const auto jpg = shot.EncodeToJPG(75);
    ASSERT_TRUE(jpg.has_value());
    // A JPEG stream begins with the two bytes FF D8.
    EXPECT_EQ((*jpg)[0], 0xFF);
    EXPECT_EQ((*jpg)[1], 0xD8);
    const auto decoded = Texture2D::Decode(*jpg);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width(), 800);
    EXPECT_EQ(decoded->height(), 600);
    // The format is lossy, so the tolerance is wider than the default; the PNG further down must
    // match exactly.
    EXPECT_TRUE(Near(decoded->GetPixel(400, 300), kRed, 12)) << Show(decoded->GetPixel(400, 300));
    EXPECT_TRUE(Near(decoded->GetPixel(20, 20), kBack, 12));
    // Rows keep their order: an off-centre block stays where it was.
    const Texture2D crop = shot.Crop(0, 0, 800, 400);
    const auto cropped = Texture2D::Decode(*crop.EncodeToJPG());
    ASSERT_TRUE(cropped.has_value());
    EXPECT_EQ(cropped->height(), 400);
    // The full frame is symmetric about its middle and would look right upside down. In the
    // 400-row crop a flip would swap row 350 with row 49, turning this pixel into background.
    EXPECT_TRUE(Near(cropped->GetPixel(400, 350), kRed, 12));
    EXPECT_TRUE(Near(cropped->GetPixel(400, 20), kBack, 12));

    const std::string file = (tmp / "shot.png").string();
    ASSERT_TRUE(shot.WritePNG(file));
    const auto png = Texture2D::Load(file);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->GetPixel(400, 300), shot.GetPixel(400, 300));
    // The folder is not created on demand; a file that cannot be opened gives false.
    EXPECT_FALSE(shot.WriteJPG((tmp / "no such folder" / "x.jpg").string()));
    EXPECT_FALSE(Texture2D::Decode(std::vector<std::uint8_t>{1, 2, 3}).has_value());
}

TEST_F(RenderTest, TexturePixelBlocksClipAtTheEdges) {
    Texture2D t(4, 3);
    t.SetPixel(0, 0, kRed);
    t.SetPixel(3, 2, kBlue);
    t.SetPixel(9, 9, kGreen);  // ignored
    EXPECT_EQ(t.GetPixel(-1, 0), Color32{});
    // Only the first of the four positions is on the texture. The block keeps its requested size,
    // and positions outside are filled with the default colour.
    EXPECT_EQ(t.GetPixels(3, 2, 2, 2), (std::vector<Color32>{kBlue, {}, {}, {}}));
    EXPECT_FALSE(t.SetPixels(0, 0, 2, 2, std::vector<Color32>(3, kGreen))) << "wrong count";
    // Only the block's last pixel, at offset (1, 1), falls on the texture, at (0, 0). A block that
    // is partly outside still counts as a success, unlike one with the wrong number of pixels.
    EXPECT_TRUE(t.SetPixels(-1, -1, 2, 2, std::vector<Color32>(4, kGreen)));
    EXPECT_EQ(t.GetPixel(0, 0), kGreen);
    EXPECT_EQ(t.GetPixel(1, 0), Color32{});

    struct Case {
        int x, y, w, h, outW, outH;
    };
    // Unlike GetPixels, Crop shrinks to the part that overlaps the texture. From x = -2 with width
    // 3 only column 0 remains, so the result is 1 x 3. A block wholly outside or with a negative
    // size gives 0 x 0.
    const Case cases[] = {{0, 0, 4, 3, 4, 3},  {1, 1, 2, 1, 2, 1}, {3, 2, 5, 5, 1, 1},
                          {-2, 0, 3, 3, 1, 3}, {5, 0, 2, 2, 0, 0}, {0, 0, -1, 2, 0, 0}};
    for (const auto& c : cases) {
        const Texture2D crop = t.Crop(c.x, c.y, c.w, c.h);
        EXPECT_EQ(crop.width(), c.outW) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(crop.height(), c.outH);
    }
    EXPECT_EQ(t.Crop(3, 2, 5, 5).GetPixel(0, 0), kBlue);
    // A texture without pixels yields a null sprite, so callers have to check the result.
    EXPECT_FALSE(Sprite::Create(std::make_shared<Texture2D>(0, 0), {0, 0, 1, 1}));
}

TEST_F(RenderTest, EveryArtSvgParsesAndDraws) {
    // Found from this source file's own path: three folders up from tests/engine/render, then
    // assets/art.
    const fs::path art = fs::path(__FILE__).parent_path() / "../../../assets/art";
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code passed in, a folder that does not exist simply gives false and the list
    // stays empty.
    if (fs::is_directory(art, ec))
        for (const auto& e : fs::recursive_directory_iterator(art, ec))
            if (e.path().extension() == ".svg") files.push_back(e.path());
    // Until the art lands, a picture of our own stands in, so the path is still exercised.
    if (files.empty())
        files.push_back(
            WriteSvg("standin", "<rect x='10' y='10' width='80' height='80' fill='#3080ff'/>"));

    Screen::SetMetrics(512, 512);
    // Magenta serves as the key colour: every pixel that still has it, within 4 per channel,
    // counts as not drawn.
    camera->SetBackgroundColor({1, 0, 1, 1});
    for (const auto& f : files) {
        auto sprite = Sprite::FromFile(f.string());
        ASSERT_TRUE(sprite) << f;
        EXPECT_GT(sprite->size().x, 0) << f;
        EXPECT_GT(sprite->size().y, 0) << f;
        const int id = Renderer::AddOverlayPainter([&] {
            Quad q;
            q.sprite = sprite.get();
            q.position = {256, 256};
            // Fits the longer side to 500 of the 512 pixels and keeps the proportions: a 2 x 1
            // sprite gives k = 250 and a quad of 500 x 250.
            const float k = 500 / std::max(sprite->size().x, sprite->size().y);
            q.size = sprite->size() * k;
            Draw::DrawQuad(q);
        });
        const Texture2D shot = Capture();
        Renderer::RemoveOverlayPainter(id);
        int drawn = 0;
        for (Color32 c : shot.pixels()) drawn += Near(c, {255, 0, 255, 255}, 4) ? 0 : 1;
        EXPECT_GT(drawn, 0) << f << " draws nothing";
    }
}
