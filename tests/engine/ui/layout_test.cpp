// Rectangles, canvases and canvas groups.
#include <array>

#include "engine/render/render.h"
#include "support/ui_fixture.h"

using namespace engine;

// Needs nothing beyond the shared UI fixture; each test builds its own rectangles and compares
// numbers.
class LayoutTest : public UiFixture {};

TEST_F(LayoutTest, OverlayCanvasMatchesHeightAndAnchorsFollowTheScreen) {
    struct Case {
        int w, h;
    };
    // Wide, small and upright screens. Only the height sets the scale: at 1080 x 2400 it is 2.22,
    // so the root is still 1080 units high but just 486 wide.
    for (Case c : {Case{1920, 1080}, Case{2400, 1080}, Case{1280, 720}, Case{1080, 2400}}) {
        Screen::SetMetrics(c.w, c.h);
        Frames(1);
        const float s = c.h / 1080.0f;
        EXPECT_FLOAT_EQ(canvas->scaleFactor(), s) << c.w << "x" << c.h;
        const Vector2 root = RectTransform::Of(*canvasObject).size();
        EXPECT_NEAR(root.x, c.w / s, 1e-2) << c.w << "x" << c.h;
        EXPECT_NEAR(root.y, 1080, 1e-3);

        // Pinned 10 and 20 design units inside the top-right corner.
        auto& o = GameObject::Create("corner", canvasObject);
        auto& r = o.AddComponent<RectTransform>();
        // Anchor and pivot in the same corner make the anchored position the offset from corner to
        // corner; negative values point inwards.
        r.SetAnchors({1, 1});
        r.SetPivot({1, 1});
        r.SetSizeDelta({100, 50});
        r.SetAnchoredPosition({-10, -20});
        // The corners run clockwise from the bottom left: bottom left, top left, top right, bottom
        // right.
        std::array<Vector3, 4> k;
        r.GetWorldCorners(k);
        EXPECT_NEAR(k[2].x, c.w - 10 * s, 1e-2) << "top right, screen pixels";
        EXPECT_NEAR(k[2].y, c.h - 20 * s, 1e-2);
        // The margins plus the rectangle itself: 10 + 100 across and 20 + 50 down, times the
        // scale.
        EXPECT_NEAR(k[0].x, c.w - 110 * s, 1e-2) << "bottom left";
        EXPECT_NEAR(k[0].y, c.h - 70 * s, 1e-2);
        EXPECT_NEAR(k[1].x, k[0].x, 1e-3) << "top left is above bottom left";
        EXPECT_NEAR(k[3].y, k[0].y, 1e-3) << "bottom right beside bottom left";
        Destroy(o);
        // Lets the removal finish before the next screen size builds a new corner.
        Frames(1);
    }
}

TEST_F(LayoutTest, StretchedAnchorsAndAnchoredPositionAgainstLocalPosition) {
    auto& parent = MakeRect("parent", *canvasObject, {0, 0}, {400, 300});
    RectTransform::Of(parent).SetPivot({0, 0});  // parent rect now runs 0..400 x 0..300
    auto& child = GameObject::Create("child", &parent);
    auto& r = child.AddComponent<RectTransform>();
    r.SetAnchorMin({0, 0});
    r.SetAnchorMax({1, 1});
    // With stretched anchors the size delta is added to the parent's size: 400 - 20 and 300 - 40
    // give 380 x 260.
    r.SetSizeDelta({-20, -40});
    r.SetAnchoredPosition({5, 0});
    EXPECT_EQ(r.size(), (Vector2{380, 260}));
    // Pivot centred: the anchor reference is the parent's centre (200, 150) from its pivot.
    EXPECT_EQ(child.transform().localPosition(), (Vector3{205, 150, 0}));
    // The other direction: setting the local position updates the anchored one, (200, 100) minus
    // the reference (200, 150).
    child.transform().SetLocalPosition({200, 100, 0});
    EXPECT_EQ(r.anchoredPosition(), (Vector2{0, -50}));

    // With both anchors in one point there is no span to add to, so size and size delta are equal.
    r.SetAnchors({0.5f, 0.5f});
    r.SetSize({50, 60});
    EXPECT_EQ(r.sizeDelta(), (Vector2{50, 60}));
    // The rectangle is given relative to the pivot, hence minus half the size for a centred one.
    EXPECT_EQ(r.rect(), (Rect{-25, -30, 50, 60}));
}

TEST_F(LayoutTest, WorldCanvasIsHundredDesignUnitsPerWorldUnitSeenThroughTheCamera) {
    auto& camObject = GameObject::Create("Main Camera");
    camObject.SetTag("MainCamera");
    camObject.AddComponent<Camera>();
    auto& worldRoot = GameObject::Create("WorldCanvas");
    worldRoot.AddComponent<Canvas>(Canvas::RenderMode::WorldSpace);
    EXPECT_EQ(RectTransform::Of(worldRoot).size(), (Vector2{1920, 1080}));

    auto& page = MakeRect("page", worldRoot, {1800, -50}, {100, 100});
    // 1800 design units at 100 per world unit.
    EXPECT_NEAR(page.transform().position().x, 18, 1e-4);
    EXPECT_NEAR(page.transform().position().y, -0.5f, 1e-4);

    auto& target = MakeRect("target", worldRoot, {100, 50}, {40, 40});
    target.AddComponent<Image>();
    Frames(1);
    // World (1, 0.5) is 100 and 50 pixels off the centre of a 1920 x 1080 view of height 10.8.
    const auto hits = eventSystem->RaycastAll({1060, 590});
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().gameObject, &target);
    EXPECT_EQ(hits.front().camera, Camera::main());
    // The target ends 20 px from its centre, so 25 px to the side hits nothing.
    EXPECT_TRUE(eventSystem->RaycastAll({1060 + 25, 590}).empty())
        << "outside its 20 px half width";
}

TEST_F(LayoutTest, CanvasGroupsCombineDownTheTree) {
    auto& a = GameObject::Create("a", canvasObject);
    auto& b = GameObject::Create("b", &a);
    auto& c = GameObject::Create("c", &b);
    auto& ga = a.AddComponent<CanvasGroup>();
    auto& gc = c.AddComponent<CanvasGroup>();
    ga.SetAlpha(0.5f);
    gc.SetAlpha(0.5f);
    // `b` has no group of its own and takes the 0.5 of `a`; `c` multiplies in its own, 0.5 * 0.5.
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(b), 0.5f);
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(c), 0.25f);

    ga.SetBlocksRaycasts(false);
    ga.SetInteractable(false);
    EXPECT_FALSE(CanvasGroup::AllowsRaycasts(c));
    EXPECT_FALSE(CanvasGroup::AllowsInteraction(c));
    // Both answers for `c` now depend on its own group alone, and its alpha goes from 0.25 back to
    // 0.5.
    gc.SetIgnoreParentGroups(true);
    EXPECT_TRUE(CanvasGroup::AllowsRaycasts(c)) << "the walk stops at an ignoring group";
    EXPECT_TRUE(CanvasGroup::AllowsInteraction(c));
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(c), 0.5f);
    // `b` is checked because it depends on the group of `a` only.
    ga.SetEnabled(false);
    EXPECT_TRUE(CanvasGroup::AllowsRaycasts(b)) << "a disabled group has no effect";
}
