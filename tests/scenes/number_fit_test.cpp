// The largest values each number can hold stay inside their panels, as drawn: the play screen's
// score, best, week and month tops and combo count, the pause menu's time and the result
// window's score, time and tops.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/render/render.h"
#include "game/game_over.h"
#include "game/score_display.h"
#include "scenes/game_scene_fixture.h"

namespace {

using engine::GameObject;
using engine::Rect;

// The largest 32-bit value, 2147483647, has ten digits and the largest 64-bit one,
// 9223372036854775807, has nineteen. The second is kept as a string because the text labels and
// the week and month displays are handed text, while the digit displays take a number.
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
const std::string kMaxLong = std::to_string(std::numeric_limits<std::int64_t>::max());

// Screen pixels of an element under an overlay canvas.
Rect ScreenRect(const GameObject& o) {
    // Corners 0 and 2 are opposite ends of a diagonal, so their difference gives the width and
    // height, and corner 0 becomes the rectangle's origin. The const_cast is there because
    // RectTransform::Of takes a non-const object; the corners are only read.
    std::array<engine::Vector3, 4> k;
    engine::RectTransform::Of(const_cast<GameObject&>(o)).GetWorldCorners(k);
    return {k[0].x, k[0].y, k[2].x - k[0].x, k[2].y - k[0].y};
}
bool Inside(const Rect& inner, const Rect& outer) {
    // Half a pixel of slack on each side absorbs rounding: against a panel ending at 100, an
    // element ending at 100.4 counts as inside and one ending at 101 does not.
    constexpr float e = 0.5f;
    return inner.x >= outer.x - e && inner.y >= outer.y - e &&
           inner.x + inner.width <= outer.x + outer.width + e &&
           inner.y + inner.height <= outer.y + outer.height + e;
}
std::string Show(const Rect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
           " x " + std::to_string(r.height) + ")";
}

GameObject& Named(const std::string& path) {
    GameObject* o = GameObject::Find(path);
    if (!o) ADD_FAILURE() << path << " is missing";
    return *o;
}

// Every digit picture of the display under `name` lies inside `panel`.
void DigitsInside(GameObject& digits, const Rect& panel, const std::string& what) {
    const auto& images = digits.GetComponent<ImageNo>()->components();
    // With no digit pictures the loop below would check nothing and pass. The assertion leaves
    // only this helper, so the calling test goes on to its next display.
    ASSERT_FALSE(images.empty()) << what;
    for (const auto& image : images) {
        const Rect r = ScreenRect(image->gameObject());
        EXPECT_TRUE(Inside(r, panel))
            << what << ": digit " << Show(r) << " outside " << Show(panel);
    }
}

// The label's text as drawn lies inside the label's own rectangle and that inside `panel`.
void TextInside(const GameObject& label, const Rect& panel, const std::string& what) {
    const engine::Text& text = *label.GetComponent<engine::Text>();
    const Rect own = ScreenRect(label);
    const engine::Vector2 drawn = text.drawnSize();
    // The drawn size is in the label's own units and the rectangle in screen pixels. A label 200
    // units wide that covers 100 pixels gives 0.5, so text 180 units wide takes 90 pixels and
    // fits. The one factor serves for the height as well.
    const float scale =
        own.width / engine::RectTransform::Of(const_cast<GameObject&>(label)).rect().width;
    // Text that was never drawn has size 0 and would meet both limits below, so this check must
    // stand beside them.
    EXPECT_GT(drawn.x, 0) << what << " was not drawn";
    EXPECT_LE(drawn.x * scale, own.width + 0.5f) << what << " \"" << text.text() << "\" overflows";
    EXPECT_LE(drawn.y * scale, own.height + 0.5f) << what << " \"" << text.text() << "\" overflows";
    EXPECT_TRUE(Inside(own, panel)) << what << " " << Show(own) << " outside " << Show(panel);
}

using NumberFitTest = GameSceneFixture;

TEST_F(NumberFitTest, ThePlayScreensLargestNumbersStayInTheirPanels) {
    UntilRunning();
    Named("Score").GetComponent<Score>()->SetData(kMaxInt);
    Named("BestScore").GetComponent<engine::Text>()->SetText(kMaxLong);
    Named("WeekTop").GetComponent<WeekMonthScore>()->SetData(kMaxLong);
    Named("MonthTop").GetComponent<WeekMonthScore>()->SetData(kMaxLong);
    GameObject& combo = Named("Combo");
    // The count is looked up under Combo, not by a scene-wide name, and is measured against its
    // sibling Badge instead of the score panel.
    combo.transform().Find("Count")->gameObject().GetComponent<Score>()->SetData(kMaxInt);
    // The capture must come after the values are set and before anything is measured, because
    // TextInside reads the size the text had when it was drawn.
    ASSERT_TRUE(engine::Renderer::CaptureScreen());

    const Rect panel = ScreenRect(Named("ScorePanel"));
    DigitsInside(Named("Score"), panel, "score");
    for (const char* name : {"BestScore", "WeekTop", "MonthTop"})
        TextInside(Named(name), panel, name);
    const Rect badge = ScreenRect(combo.transform().Find("Badge")->gameObject());
    DigitsInside(combo.transform().Find("Count")->gameObject(), badge, "combo count");
}

TEST_F(NumberFitTest, TheResultWindowsAndThePauseMenusLargestNumbersStayInside) {
    GameOver* result = Named("GameOver").GetComponent<GameOver>();
    ASSERT_NE(result, nullptr);
    // The window is made opaque by hand, so no game has to be played to its end before the numbers
    // can be drawn and measured.
    Named("GameOver").GetComponent<engine::CanvasGroup>()->SetAlpha(1);
    result->scoreStr->SetData(kMaxInt);
    result->_timeStr->SetResult("2562047788015215:07");  // the longest play time in seconds
    result->_weekTopScore->SetData(kMaxLong);
    result->_monthTopScore->SetData(kMaxLong);
    GameObject* menu = GameObject::Find("MenuDialog");
    ASSERT_NE(menu, nullptr);
    // The menu is shown along with the result window, so the single capture below draws both.
    menu->GetComponent<engine::CanvasGroup>()->SetAlpha(1);
    GameObject& playTime = menu->transform().Find("Frame")->Find("PlayTime")->gameObject();
    playTime.GetComponent<engine::Text>()->SetText("2562047788015215:07");
    ASSERT_TRUE(engine::Renderer::CaptureScreen());

    GameObject& frame = result->transform().Find("Frame")->gameObject();
    // The window's frame is split in the middle: one at x 100 and 600 wide gives a right half from
    // 400 to 700.
    const Rect window = ScreenRect(frame);
    // The right half of the window holds the numbers, left of it stands the last screen.
    const Rect right{window.x + window.width / 2, window.y, window.width / 2, window.height};
    DigitsInside(result->scoreStr->gameObject(), right, "result score");
    TextInside(result->_timeStr->gameObject(), right, "result time");
    TextInside(result->_weekTopScore->gameObject(), right, "result week top");
    TextInside(result->_monthTopScore->gameObject(), right, "result month top");
    // The pause time is held to the menu's whole frame, not to half of it as the results are.
    TextInside(playTime, ScreenRect(menu->transform().Find("Frame")->gameObject()), "pause time");
}

}  // namespace
