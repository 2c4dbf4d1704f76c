// The score book keeps the largest values its records can hold inside their boxes, as drawn.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "engine/l10n/l10n.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "game/score_display.h"
#include "globals/save_data.h"
#include "support/live_server.h"
#include "title/score_dialog.h"
#include "ui/sprite_no.h"

using engine::GameObject;
using engine::Rect;

namespace {

// Corners 0 and 2 are taken as opposite ends of the diagonal, so the box must not be rotated:
// (100, 50) and (300, 90) give {100, 50, 200, 40}.
Rect ScreenRect(GameObject& o) {
    std::array<engine::Vector3, 4> k;
    engine::RectTransform::Of(o).GetWorldCorners(k);
    return {k[0].x, k[0].y, k[2].x - k[0].x, k[2].y - k[0].y};
}
// Each side has half a unit of slack for rounding: against a right edge of 500, a box ending at
// 500.4 passes and one ending at 500.6 fails.
bool Inside(const Rect& a, const Rect& b) {
    return a.x >= b.x - 0.5f && a.y >= b.y - 0.5f && a.x + a.width <= b.x + b.width + 0.5f &&
           a.y + a.height <= b.y + b.height + 0.5f;
}

class ScoreBookFitTest : public OnlineFixture {};

TEST_F(ScoreBookFitTest, TheLargestRecordsAndTopScoresStayInsideTheirBoxes) {
    engine::Screen::SetMetrics(1920, 1080);
    engine::StringTables::Configure({GAME_ASSET_DIR "/l10n", {"ja", "en", "zh"}, {"en", "ja"}, "ja"});
    Bridge::server = "http://127.0.0.1:1/php/";
    constexpr auto kLong = std::numeric_limits<std::int64_t>::max();
    constexpr auto kInt = std::numeric_limits<std::int32_t>::max();
    SaveDataUnit u;
    u.year = "2026";
    u.month = "12";
    u.day = "31";
    u.time = "23:59:59";
    u.blockKind = 3;
    u.score = kInt;  // the display shows 32-bit scores
    u.playtime = kLong;
    u.maxCombo = u.eraseBlockCount = u.shakeCount = u.cucumberCount = kInt;
    // The record is stored before the scene loads, so that it is already there when the SaveData
    // component is created.
    engine::SaveStore::SaveList(SaveData::kRecordsKey, nlohmann::json::array({u}));
    LoadScene("1_Title", [] {
        GameObject::Create("SaveData").AddComponent<SaveData>();
        GameObject::Create("EventSystem").AddComponent<engine::EventSystem>();
        GameObject& canvas = GameObject::Create("Canvas");
        canvas.AddComponent<engine::Canvas>();
        BuildScoreDialog(canvas);
    });
    ScoreDialog* book = GameObject::Find("ScoreDialog")->GetComponent<ScoreDialog>();
    book->OpenDialog();
    Frames(30);
    // 9223372036854775807, 19 digits, written straight into both fields so that no server has to
    // hold such a score.
    const std::string top = std::to_string(kLong);
    book->weekTopScoreText->SetData(top);
    book->monthTopScoreText->SetData(top);
    // The capture comes after the last text change and before any measuring, so the sizes read
    // below belong to the final strings.
    ASSERT_TRUE(engine::Renderer::CaptureScreen());

    GameObject& window = GameObject::Find("ScoreDialog")->transform().Find("Frame")->gameObject();
    const Rect w = ScreenRect(window);
    // The best score has a tighter limit than the other fields: its digits must stay in the left
    // half of the frame.
    const Rect left{w.x, w.y, w.width / 2, w.height};
    GameObject& best = *GameObject::Find("BestScore");
    // 2147483647 has ten digits; a shortened number would make the digit loop below pass too
    // easily.
    EXPECT_EQ(best.GetComponent<ImageNo>()->text().size(), 10u) << "a 32-bit score";
    for (const auto& digit : best.GetComponent<ImageNo>()->components())
        EXPECT_TRUE(Inside(ScreenRect(digit->gameObject()), left)) << "best score digit";
    for (const char* name : {"TotalTime", "MaxCombo", "CatCount", "ShakeCount", "CucumberCount",
                             "BestScoreDate", "WeekScore", "MonthScore"}) {
        GameObject* o = GameObject::Find(name);
        ASSERT_NE(o, nullptr) << name;
        const engine::Text& t = *o->GetComponent<engine::Text>();
        const Rect own = ScreenRect(*o);
        // An undrawn text has no width and would pass the overflow check that follows, so a
        // positive width is required first.
        EXPECT_GT(t.drawnSize().x, 0) << name;
        EXPECT_LE(t.drawnSize().x, engine::RectTransform::Of(*o).rect().width + 0.5f)
            << name << " \"" << t.text() << "\" overflows";
        EXPECT_TRUE(Inside(own, w)) << name;
    }
}

}  // namespace
