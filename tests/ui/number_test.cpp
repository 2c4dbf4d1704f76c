// Numbers from digit pictures: child reuse and names, layouts, pictures, and refusals.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "support/ui_fixture.h"
#include "ui/sprite_no.h"

using namespace engine;

// Gives every test an ImageNo with ten digit sprites, and helpers that read its children's names,
// x positions and digits back in row order.
class NumberTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Digit d is (20 + d) x 50 pixels, so pictures can be told apart by their size.
        for (int d = 0; d < 10; ++d) {
            auto tex = std::make_shared<Texture2D>(20 + d, 50);
            digits.push_back(Sprite::Create(tex, {0, 0, 20.0f + d, 50}));
        }
        auto& o = MakeRect("Score", *canvasObject, {0, 0}, {400, 100});
        display = &o.AddComponent<ImageNo>();
        display->SetSpriteList(digits);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (auto& c : display->components()) n.push_back(c->gameObject().name());
        return n;
    }
    std::vector<float> Xs() const {
        std::vector<float> x;
        for (auto& c : display->components()) x.push_back(c->transform().localPosition().x);
        return x;
    }
    // Turns a picture's width back into its digit: 27 pixels wide gives 7. A child without a
    // sprite gives -1.
    std::vector<int> Pictures() const {
        std::vector<int> p;
        for (auto& c : display->components())
            p.push_back(c->sprite() ? static_cast<int>(c->sprite()->size().x) - 20 : -1);
        return p;
    }

    std::vector<SpritePtr> digits;
    ImageNo* display = nullptr;
};

// A step starts from the children the previous one left. Going from 12345 to 7 drops "0" to "3"
// and keeps "4"; 98 then needs one more, which is named "1" after its place in the row. Names
// therefore show which children were reused and are not in sequence.
TEST_F(NumberTest, ChildrenAreReusedAddedAtTheBackAndDroppedFromTheFront) {
    display->ChangeSpan(40);
    struct Step {
        int no;
        std::vector<std::string> names;
        std::vector<float> xs;
        std::vector<int> pictures;
    };
    const std::vector<Step> steps = {
        {0, {"0"}, {0}, {0}},
        {12, {"0", "1"}, {-20, 20}, {1, 2}},
        {12345, {"0", "1", "2", "3", "4"}, {-80, -40, 0, 40, 80}, {1, 2, 3, 4, 5}},
        {7, {"4"}, {0}, {7}},
        {98, {"4", "1"}, {-20, 20}, {9, 8}},
    };
    for (const Step& s : steps) {
        display->SetNo(s.no);
        // Checked before the frame runs: components() shrinks as soon as SetNo returns, while the
        // dropped objects stay attached until the frame ends.
        EXPECT_EQ(Names(), s.names) << s.no;
        EXPECT_EQ(Xs(), s.xs) << s.no;
        EXPECT_EQ(Pictures(), s.pictures) << s.no;
        EXPECT_EQ(display->Length(), static_cast<int>(s.names.size()));
        Frames(1);
        EXPECT_EQ(display->transform().childCount(), s.names.size())
            << s.no << ": dropped children are gone at the end of the frame";
    }
}

// With three digits 30 apart, Center spreads them around 0, Left starts at 0 and Right ends at 0.
// A value outside the enum puts every digit at 0.
TEST_F(NumberTest, LayoutsPlaceTheRowAroundTheDisplaysPosition) {
    using L = SpriteNoBase::LayoutType;
    struct Case {
        L layout;
        std::vector<float> xs;
    };
    display->ChangeSpan(30);
    display->SetNo(456);
    for (const Case& c : {Case{L::Center, {-30, 0, 30}}, Case{L::Left, {0, 30, 60}},
                          Case{L::Right, {-60, -30, 0}}, Case{static_cast<L>(9), {0, 0, 0}}}) {
        display->ChangeLayout(c.layout);
        EXPECT_EQ(Xs(), c.xs) << static_cast<int>(c.layout);
        EXPECT_EQ(Pictures(), (std::vector<int>{4, 5, 6})) << "a layout change leaves the pictures";
    }
    display->ChangeLayout(L::Left);
    // A new span moves the existing children at once and keeps the layout chosen before, with no
    // need for another SetNo.
    display->ChangeSpan(10);
    EXPECT_EQ(Xs(), (std::vector<float>{0, 10, 20}));
}

TEST_F(NumberTest, PicturesTakeTheirNativeSizeAndTheColour) {
    display->SetNo(18);
    const Color tint{1, 0.5f, 0, 0.5f};
    display->ChangeColor(tint);
    std::vector<Vector3> before;
    for (auto& c : display->components()) {
        EXPECT_EQ(c->color(), tint);
        EXPECT_FALSE(c->raycastTarget()) << "digits catch no pointer input by default";
        before.push_back(c->transform().localPosition());
    }
    // The sizes follow from the fixture's widths: digit 1 is 20 + 1 = 21 wide and digit 8 is 20 +
    // 8 = 28. They are the texture's own pixels, not a share of the 400 x 100 display.
    EXPECT_EQ(display->components()[0]->rectTransform().size(), (Vector2{21, 50}));
    EXPECT_EQ(display->components()[1]->rectTransform().size(), (Vector2{28, 50}));
    // No span was set here, so the digits stand at the default distance of 1, centred at -0.5 and
    // 0.5.
    EXPECT_EQ(Xs(), (std::vector<float>{-0.5f, 0.5f})) << "the colour change moved nothing";
    display->ChangeRaycastTarget(true);
    for (auto& c : display->components()) EXPECT_TRUE(c->raycastTarget());
}

TEST_F(NumberTest, NegativeNumbersAreRefusedAndRepeatsDoNothing) {
    display->SetNo(42);
    auto first = display->components()[0].get();
    // Capturing covers just the refused call, so the message found must come from it. The refusal
    // leaves both the text and the pictures of 42 in place.
    testing::internal::CaptureStderr();
    display->SetNo(-1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("-1は0以上にする必要があります"), std::string::npos) << err;
    EXPECT_EQ(display->text(), "42");
    EXPECT_EQ(Pictures(), (std::vector<int>{4, 2}));

    first->SetColor({0, 0, 0, 1});  // repainting would undo this
    display->SetNo(42);
    EXPECT_EQ(first->color(), (Color{0, 0, 0, 1})) << "the same text touches no child";
}

// The number after D is a minimum count of digits: 1234 with "d2" is not cut. The sign is not
// counted in it, so -5 with "D3" becomes "-005".
TEST_F(NumberTest, FormattedNumbers) {
    struct Case {
        int no;
        const char* format;
        const char* text;
    };
    for (Case c : {Case{7, "D3", "007"}, Case{1234, "d2", "1234"}, Case{5, "0000", "0005"},
                   Case{5, "", "5"}, Case{5, "#,##0", "5"}, Case{-5, "D3", "-005"}}) {
        EXPECT_EQ(SpriteNoBase::Format(c.no, c.format), c.text) << c.format;
    }
    display->SetNo(3, "D4");
    EXPECT_EQ(Pictures(), (std::vector<int>{0, 0, 0, 3}));
    // The overload with a format accepts negatives, unlike the plain one. The text is "-03", and
    // the sign takes a child of its own with no sprite, read back as -1.
    display->SetNo(-3, "D2");
    EXPECT_EQ(Pictures(), (std::vector<int>{-1, 0, 3})) << "no sign test; the sign has no picture";
}

// The layer name is set while there are no children, so it must be remembered for those SetNo
// creates; the order is set afterwards and must reach children that already exist.
TEST_F(NumberTest, WorldSpaceVariantSetsSortingOnEveryChild) {
    auto& o = GameObject::Create("WorldScore");
    auto& world = o.AddComponent<SpriteRendererNo>();
    world.SetSpriteList(digits);
    world.ChangeSortingLayerName("Front");
    world.SetNo(305);
    world.ChangeSortingOrder(4);
    world.ChangeSpan(0.5f);
    ASSERT_EQ(world.components().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const SpriteRenderer& r = *world.components()[i].get();
        EXPECT_EQ(r.sortingLayerName(), "Front");
        EXPECT_EQ(r.sortingOrder(), 4);
        EXPECT_NEAR(r.transform().localPosition().x, (i - 1) * 0.5f, 1e-6);
    }
    // The middle digit of 305 is 0, and the child must hold the very sprite from the list, not a
    // copy.
    EXPECT_EQ(world.components()[1]->sprite(), digits[0]);
}
