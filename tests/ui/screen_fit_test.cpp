// Camera sizing for screen shapes and placement of elements against the safe area.
#include "ui/screen_fit.h"

#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "globals/bridge.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

class ScreenFitTest : public EngineFixture {
  protected:
    // Screen metrics and the Bridge sizes are global and outlast the scene, so they are put back
    // here; otherwise one test's screen shape would reach the next.
    void TearDown() override {
        Screen::SetMetrics(1920, 1080);
        Bridge::screenMinSize = {};
        Bridge::screenMaxSize = {};
        EngineFixture::TearDown();
    }
};

}  // namespace

TEST_F(ScreenFitTest, CameraSizeFollowsTheBaseTypeAndScreenShape) {
    using B = CameraSizeUpdater::BaseType;
    struct Case {
        B base;
        float baseW, baseH;
        int screenW, screenH;
        float expected;
    };
    const Case cases[] = {
        {B::Both, 1920, 1080, 1920, 1080, 5.4f},
        {B::Width, 1920, 1080, 1920, 1080, 5.4f},
        {B::Height, 1920, 1080, 1920, 1080, 5.4f},
        {B::Both, 1920, 1080, 2048, 1536, 7.2f},    // taller: the design width stays in view
        {B::Both, 1920, 1080, 2400, 1080, 5.4f},    // wider: the design height stays
        {B::Width, 1920, 1080, 2400, 1080, 4.32f},  // top and bottom cut
        {B::Height, 1920, 1080, 1080, 1920, 5.4f},
        {B::Both, 1920, 1080, 1080, 1920, 17.0667f},  // portrait
        {B::Both, 720, 1280, 1080, 2400, 8.0f},       // the component's own defaults
        {B::Both, 720, 1280, 1536, 2048, 6.4f},
    };
    for (const auto& c : cases) {
        // The screen shape has to be set before the load, because the updater sizes the camera as
        // the scene starts.
        Screen::SetMetrics(c.screenW, c.screenH);
        CameraSizeUpdater* updater = nullptr;
        LoadScene("fit", [&] {
            auto& o = GameObject::Create("Main Camera");
            // A starting size of 1 matches no expected value, so a camera the updater left alone
            // fails the check.
            o.AddComponent<Camera>().SetOrthographicSize(1);
            updater = &o.AddComponent<CameraSizeUpdater>();
            updater->SetBaseType(c.base);
            updater->SetBaseWidth(c.baseW);
            updater->SetBaseHeight(c.baseH);
        });
        EXPECT_NEAR(updater->GetComponent<Camera>()->orthographicSize(), c.expected, 1e-3f)
            << static_cast<int>(c.base) << " " << c.baseW << "x" << c.baseH << " on " << c.screenW
            << "x" << c.screenH;
    }
}

// The steps share one updater, and each depends on the aspect it last handled. The first two use
// the same screen: the shape ignored while updates are off must still count as new once they are
// on. At 2160 x 4800 the aspect is again 0.45, so the camera keeps the 1 it was given.
TEST_F(ScreenFitTest, CameraSizeUpdaterRecomputesOnlyForANewAspect) {
    struct Step {
        int screenW, screenH;
        bool always;
        float expected;  // the camera is set to 1 before each step
    };
    const Step steps[] = {
        {1080, 2400, false, 1},  // without every-frame updates a new shape is not followed
        {1080, 2400, true, 8},   // with them it is
        {2160, 4800, true, 1},   // same aspect at twice the resolution: nothing to do
        {1536, 2048, true, 6.4f},
    };
    CameraSizeUpdater* updater = nullptr;
    Screen::SetMetrics(720, 1280);
    // The object is created without a Camera on purpose, and the base size is left at the
    // component's defaults. At 720 x 1280 these give 1280 / 200 = 6.4.
    LoadScene("fit",
              [&] { updater = &GameObject::Create("cam").AddComponent<CameraSizeUpdater>(); });
    Camera* cam = updater->GetComponent<Camera>();
    ASSERT_NE(cam, nullptr) << "a camera is added when the object has none";
    EXPECT_NEAR(cam->orthographicSize(), 6.4f, 1e-4f);
    for (const auto& s : steps) {
        Screen::SetMetrics(s.screenW, s.screenH);
        updater->SetIsAlwaysUpdate(s.always);
        // Overwrites the camera behind the updater's back: a 1 after the frames means it did
        // nothing, any other value that it recomputed.
        cam->SetOrthographicSize(1);
        Frames(2);
        EXPECT_NEAR(cam->orthographicSize(), s.expected, 1e-4f) << s.screenW << "x" << s.screenH;
    }
}

// The start-up path uses the real platform, which is a desktop here, so the phone behaviour is
// reached by passing a platform to ApplyFor. The phone results equal those of CameraSizeUpdater
// with Both and a 1920 x 1080 base.
TEST_F(ScreenFitTest, CameraUpdaterActsOnPhonesOnly) {
    CameraUpdater* updater = nullptr;
    Camera* cam = nullptr;
    Screen::SetMetrics(2048, 1536);
    LoadScene("fit", [&] {
        auto& o = GameObject::Create("Main Camera");
        cam = &o.AddComponent<Camera>();
        cam->SetOrthographicSize(3);
        updater = &o.AddComponent<CameraUpdater>();
    });
    Frames(2);
    EXPECT_FLOAT_EQ(cam->orthographicSize(), 3) << "this desktop build leaves the scene's size";

    struct Case {
        PlayerPlatform platform;
        int screenW, screenH;
        float expected;
    };
    const Case cases[] = {
        {PlayerPlatform::Windows, 2048, 1536, 3},        {PlayerPlatform::MacOS, 2048, 1536, 3},
        {PlayerPlatform::Android, 2048, 1536, 7.2f},     {PlayerPlatform::IPhone, 2400, 1080, 5.4f},
        {PlayerPlatform::Android, 1080, 1920, 17.0667f}, {PlayerPlatform::IPhone, 1920, 1080, 5.4f},
    };
    for (const auto& c : cases) {
        Screen::SetMetrics(c.screenW, c.screenH);
        // Reset for every row, so that the 3 expected on Windows and MacOS means untouched and not
        // left over from the row before.
        cam->SetOrthographicSize(3);
        updater->ApplyFor(c.platform);
        EXPECT_NEAR(cam->orthographicSize(), c.expected, 1e-3f)
            << static_cast<int>(c.platform) << " " << c.screenW << "x" << c.screenH;
    }
}

// The permitted difference grows with the values: 0.5 is accepted at 1e6, a relative 5e-7, while
// 0.0001 is refused at 0.5625, a relative 1.8e-4. Nothing is added for values near zero, so even
// 1e-30 differs from 0.
TEST_F(ScreenFitTest, ApproximatelyEqualUsesARelativeTolerance) {
    struct Case {
        float a, b;
        bool equal;
    };
    const Case cases[] = {
        {0, 0, true},
        {0.5625f, 0.5625f, true},
        {0.5625f, 0.56250045f, true},
        {0.5625f, 0.5626f, false},
        {0, 1e-30f, false},
        {1e6f, 1e6f + 0.5f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApproximatelyEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// The element's distance from the edge of the design area, by default 720 x 1280 and so 360 and
// 640 from the centre, is carried over to the safe area's edge. In the first case x = -300 lies 60
// inside -360 and becomes -960 + 60 = -900; y = 600 lies 40 below 640 and becomes 540 - 40 = 500.
// z is left as it was.
TEST_F(ScreenFitTest, InterfaceElementKeepsItsDistanceFromTheSafeAreaEdge) {
    using A = InterfaceAdjustment;
    struct Case {
        const char* what;
        // Corners of the safe area, measured from the screen's centre, as they are stored in
        // Bridge.
        Vector2 min, max;
        Vector2 size;  // the element's rectangle
        A::PivotX pivotX;
        A::PivotY pivotY;
        // A non-zero basePivot.y is subtracted from y in place of half the height. offsetSize is
        // added at the end: in the last case x is -864 + 60 + 10 = -794 and y is -432 + 40 + 20 =
        // -372.
        Vector2 basePivot, offsetSize;
        A::Move move;
        A::FitX fitX;
        A::FitY fitY;
        Vector3 p;
        Vector3 expected;
    };
    const Vector2 min16x9{-960, -540}, max16x9{960, 540};
    const Vector2 minWide{-864, -432}, maxWide{864, 432};  // 2400 x 1080 with side insets
    // Expected values are written as safe edge, minus design edge, plus position, plus pivot
    // shift, so that each term can be followed. An axis whose fit is Nothing keeps its coordinate,
    // and Move::Nothing ignores the pivots and fits altogether.
    const Case cases[] = {
        {"left and top edges",
         min16x9,
         max16x9,
         {100, 100},
         A::PivotX::Center,
         A::PivotY::Center,
         {},
         {},
         A::Move::Distance,
         A::FitX::Left,
         A::FitY::Top,
         {-300, 600, 3},
         {-900, 500, 3}},
        {"move Nothing stays put",
         min16x9,
         max16x9,
         {100, 100},
         A::PivotX::Right,
         A::PivotY::Top,
         {5, 5},
         {},
         A::Move::Nothing,
         A::FitX::Left,
         A::FitY::Top,
         {-300, 600, 0},
         {-300, 600, 0}},
        {"right edge, centre pivot",
         maxWide * -1,
         maxWide,
         {100, 100},
         A::PivotX::Center,
         A::PivotY::Center,
         {},
         {},
         A::Move::Distance,
         A::FitX::Right,
         A::FitY::Nothing,
         {300, 7, 0},
         {864 - 360 + 300, 7, 0}},
        {"right edge, right pivot: 50 further right",
         maxWide * -1,
         maxWide,
         {100, 100},
         A::PivotX::Right,
         A::PivotY::Center,
         {},
         {},
         A::Move::Distance,
         A::FitX::Right,
         A::FitY::Nothing,
         {300, 7, 0},
         {864 - 360 + 300 + 50, 7, 0}},
        {"left edge, right pivot: 50 further right as well",
         minWide,
         maxWide,
         {100, 100},
         A::PivotX::Right,
         A::PivotY::Center,
         {},
         {},
         A::Move::Distance,
         A::FitX::Left,
         A::FitY::Nothing,
         {-300, 7, 0},
         {-864 + 360 - 300 + 50, 7, 0}},
        {"top pivot takes half the height off",
         min16x9,
         max16x9,
         {100, 80},
         A::PivotX::Center,
         A::PivotY::Top,
         {},
         {},
         A::Move::Distance,
         A::FitX::Nothing,
         A::FitY::Top,
         {1, 600, 0},
         {1, 540 - 640 + 600 - 40, 0}},
        {"basePivot.y replaces the half height, pivot Center too",
         min16x9,
         max16x9,
         {100, 80},
         A::PivotX::Center,
         A::PivotY::Center,
         {0, 25},
         {},
         A::Move::Distance,
         A::FitX::Nothing,
         A::FitY::Top,
         {1, 600, 0},
         {1, 540 - 640 + 600 - 25, 0}},
        {"bottom edge with the scene's own offset",
         minWide,
         maxWide,
         {100, 100},
         A::PivotX::Center,
         A::PivotY::Center,
         {},
         {10, 20},
         A::Move::Distance,
         A::FitX::Left,
         A::FitY::Bottom,
         {-300, -600, 0},
         {-864 + 360 - 300 + 10, -432 + 640 - 600 + 20, 0}},
    };
    for (const auto& c : cases) {
        // Bridge must hold the safe area before the load, since the element is placed once as the
        // scene starts.
        Bridge::screenMinSize = c.min;
        Bridge::screenMaxSize = c.max;
        GameObject* element = nullptr;
        LoadScene("fit", [&] {
            auto& o = GameObject::Create("element");
            RectTransform::Of(o).SetSizeDelta(c.size);
            // The position must be in place before the adjustment runs, because the distance to
            // keep is worked out from it.
            o.transform().SetLocalPosition(c.p);
            auto& a = o.AddComponent<InterfaceAdjustment>();
            a.pivotX = c.pivotX;
            a.pivotY = c.pivotY;
            a.basePivot = c.basePivot;
            a.offsetSize = c.offsetSize;
            a.move = c.move;
            a.fitX = c.fitX;
            a.fitY = c.fitY;
            element = &o;
        });
        const Vector3 got = element->transform().localPosition();
        EXPECT_NEAR(got.x, c.expected.x, 1e-3f) << c.what;
        EXPECT_NEAR(got.y, c.expected.y, 1e-3f) << c.what;
        EXPECT_FLOAT_EQ(got.z, c.expected.z) << c.what;
    }
}

// A sprite is measured in world units, so pixel values are divided by 100: the design area's half
// size becomes 9.6 x 5.4 and the safe area's 8.64 x 4.32. The expected position is therefore x =
// -8.64 + 0.6 + 0.5 = -7.54 and y = 4.32 - 0.4 = 3.92.
TEST_F(ScreenFitTest, WorldSpriteIsPlacedInWorldUnits) {
    // A 1-unit sprite 0.6 units in from the design screen's left edge and 0.4 below its top,
    // on a 2400 x 1080 screen whose safe area starts 0.96 units in from each side.
    Bridge::screenMinSize = {-864, -432};
    Bridge::screenMaxSize = {864, 432};
    auto tex = std::make_shared<Texture2D>(100, 100);
    GameObject* element = nullptr;
    InterfaceAdjustment* a = nullptr;
    LoadScene("fit", [&] {
        auto& o = GameObject::Create("sprite");
        o.transform().SetLocalPosition({-9.0f, 5.0f, 0});
        // A 100-pixel texture is one unit wide, which makes the half width added for the Left
        // pivot 0.5.
        o.AddComponent<SpriteRenderer>().SetSprite(Sprite::Create(tex, {0, 0, 100, 100}));
        a = &o.AddComponent<InterfaceAdjustment>();
        a->baseSize = {1920, 1080};
        a->pivotX = InterfaceAdjustment::PivotX::Left;
        a->move = InterfaceAdjustment::Move::Distance;
        a->fitX = InterfaceAdjustment::FitX::Left;
        a->fitY = InterfaceAdjustment::FitY::Top;
        element = &o;
    });
    const Vector3 got = element->transform().localPosition();
    EXPECT_NEAR(got.x, -8.64f + 0.6f + 0.5f, 1e-4f) << "kept distance plus half the sprite";
    EXPECT_NEAR(got.y, 4.32f - 0.4f, 1e-4f);
    // The component writes its working values back to its public fields: baseSize.x goes from 1920
    // to 19.2, and offsetSize.x, not set here, ends as the sprite's half width. Code reading them
    // after the start gets world units, not the pixels entered in the scene.
    EXPECT_NEAR(a->baseSize.x, 19.2f, 1e-4f) << "the field keeps the scaled value";
    EXPECT_NEAR(a->offsetSize.x, 0.5f, 1e-4f);
}
