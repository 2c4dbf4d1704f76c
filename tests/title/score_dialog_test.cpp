// The score book: totals and the best game from the stored records, the cats at their levels,
// the week's and month's top scores from the server, the pad button that closes it, and the
// largest values kept inside their boxes.
#include "title/score_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>

#include "engine/input/input.h"
#include "engine/l10n/l10n.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "game/game_over.h"
#include "game/score_display.h"
#include "globals/save_data.h"
#include "scenes/title_windows.h"
#include "support/live_server.h"
#include "ui/sprite_no.h"

using engine::GameObject;
using engine::Rect;
using engine::SaveStore;

namespace {

// Corner 0 is the bottom left and corner 2 the top right; on an overlay canvas they are screen
// pixels. Corners (960, 540) and (1160, 640) give a rectangle at 960, 540 of 200 x 100.
Rect ScreenRect(GameObject& o) {
    std::array<engine::Vector3, 4> k;
    engine::RectTransform::Of(o).GetWorldCorners(k);
    return {k[0].x, k[0].y, k[2].x - k[0].x, k[2].y - k[0].y};
}
// Half a pixel of slack on each side takes up rounding: with b starting at 100, a may start at
// 99.6 but not at 99.4.
bool Inside(const Rect& a, const Rect& b) {
    return a.x >= b.x - 0.5f && a.y >= b.y - 0.5f && a.x + a.width <= b.x + b.width + 0.5f &&
           a.y + a.height <= b.y + b.height + 0.5f;
}

// A record whose date differs only by its day. `playtime` is in seconds; the counts are left for
// the test to set.
SaveDataUnit Game(std::int64_t score, std::int64_t playtime, const std::string& day) {
    SaveDataUnit u;
    u.year = "2026";
    u.month = "12";
    u.day = day;
    u.time = "10:20:30";
    u.blockKind = 3;
    u.score = score;
    u.playtime = playtime;
    return u;
}

// Tests prepare the store and any server first, then call Load, which brings up the book closed.
// Its texts can be read at once; tests that look at the drawn book or close it call OpenDialog as
// well.
class ScoreDialogTest : public OnlineFixture {
  protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        engine::Screen::SetMetrics(1920, 1080);
        engine::StringTables::Configure(
            {GAME_ASSET_DIR "/l10n", {"ja", "en", "zh"}, {"en", "ja"}, "ja"});
        // The levels live in static fields, so those an earlier test loaded would otherwise carry
        // over.
        for (int kind = 1; kind <= 9; ++kind) *Bridge::CatLevelField(kind) = 0;
        Bridge::server = "http://127.0.0.1:1/php/";  // unless a test starts a server
    }

    // Stores `games`, then loads the title scene with the book, as a return to the title does.
    void Load(const std::vector<SaveDataUnit>& games) {
        // The records must be in the store before the scene loads, since SaveData reads it as the
        // scene comes up. With no games an empty list is stored, which also replaces any earlier
        // one.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& g : games) list.push_back(g);
        SaveStore::SaveList(SaveData::kRecordsKey, list);
        LoadScene("1_Title", [] {
            GameObject::Create("SaveData").AddComponent<SaveData>();
            GameObject::Create("EventSystem").AddComponent<engine::EventSystem>();
            GameObject& canvas = GameObject::Create("Canvas");
            canvas.AddComponent<engine::Canvas>();
            BuildScoreDialog(canvas);
        });
        book = GameObject::Find("ScoreDialog")->GetComponent<ScoreDialog>();
        book->FixDialog = [this](Dialog::DialogResult r) { results.push_back(r); };
        Frames(1);
    }
    static std::string Shown(const std::string& name) {
        return GameObject::Find(name)->GetComponent<engine::Text>()->text();
    }
    // The best score is drawn as digit pictures, so its value comes from ImageNo and not from a
    // Text as in Shown.
    static std::string BestDigits() {
        return GameObject::Find("BestScore")->GetComponent<ImageNo>()->text();
    }
    static engine::Image& Look(int kind) {
        return *GameObject::Find("Cat" + std::to_string(kind))->GetComponent<engine::Image>();
    }
    // The screen pixels under `cat`, as drawn in `shot`.
    static std::vector<engine::Color32> DrawnAt(const engine::Texture2D& shot,
                                                const engine::Image& cat) {
        // Corners are cut to whole pixels the same way for every shot, so two shots of one cat
        // cover the same pixels and can be compared directly.
        std::array<engine::Vector3, 4> corners;  // screen pixels under an overlay canvas
        cat.rectTransform().GetWorldCorners(corners);
        const int x = static_cast<int>(corners[0].x), y = static_cast<int>(corners[0].y);
        return shot.GetPixels(x, y, static_cast<int>(corners[2].x) - x,
                              static_cast<int>(corners[2].y) - y);
    }

    ScoreDialog* book = nullptr;
    std::vector<Dialog::DialogResult> results;
};

// Seconds always take two digits and minutes never turn into hours: 125 is 2 x 60 + 5, so "2:05",
// and 3600 is "60:00".
TEST_F(ScoreDialogTest, TotalTimeIsMinutesAndSeconds) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00"},     {59, "0:59"},    {60, "1:00"},     {125, "2:05"},
        {3599, "59:59"}, {3600, "60:00"}, {6000, "100:00"}, {600000, "10000:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ScoreDialog::TotalTimeText(seconds), text) << seconds;
}

TEST_F(ScoreDialogTest, WithoutStoredGamesEverythingIsZero) {
    Load({});
    EXPECT_EQ(BestDigits(), "0");
    EXPECT_EQ(Shown("BestScoreDate"), "");
    EXPECT_EQ(Shown("TotalTime"), "0:00");
    for (const char* count : {"MaxCombo", "CatCount", "ShakeCount", "CucumberCount"})
        EXPECT_EQ(Shown(count), "0") << count;
}

// The best game stands in the middle of the list, so picking the first or the last would fail, and
// the date shown must be that game's own.
TEST_F(ScoreDialogTest, TheBestGameAndTheTotalsOfTheStoredGames) {
    SaveDataUnit a = Game(1200, 1500, "03");
    a.maxCombo = 4;
    a.eraseBlockCount = 30;
    a.shakeCount = 2;
    a.cucumberCount = 1;
    SaveDataUnit b = Game(3400, 2099, "24");
    b.maxCombo = 9;
    b.eraseBlockCount = 12;
    b.shakeCount = 5;
    b.cucumberCount = 0;
    SaveDataUnit c = Game(800, 0, "25");
    c.maxCombo = 1;
    Load({a, b, c});
    EXPECT_EQ(BestDigits(), "3400");
    EXPECT_EQ(Shown("BestScoreDate"), "2026-12-24 10:20:30");
    // 1500 + 2099 + 0 = 3599 seconds. The cat, shake and cucumber counts are sums too (30 + 12 =
    // 42 cats), but the combo is the largest of any game, 9, and not the sum 14.
    EXPECT_EQ(Shown("TotalTime"), "59:59");
    EXPECT_EQ(Shown("MaxCombo"), "9");
    EXPECT_EQ(Shown("CatCount"), "42");
    EXPECT_EQ(Shown("ShakeCount"), "7");
    EXPECT_EQ(Shown("CucumberCount"), "1");
}

TEST_F(ScoreDialogTest, EachCatShowsTheLookOfItsHighestLevel) {
    const std::pair<int, int> levels[] = {{1, 0}, {2, 1}, {3, 2}, {5, 5}, {9, 9}};
    // Stored, since the save data loads the levels into Bridge when the scene comes up.
    for (auto [kind, lv] : levels) SaveStore::SaveInt("cat" + std::to_string(kind) + "_Lv", lv);
    Load({});
    book->OpenDialog();
    // Lets the fade-in finish, so both shots show the book at full strength.
    Frames(30);
    const auto shown = engine::Renderer::CaptureScreen();
    ASSERT_TRUE(shown);
    // The same book with every cat picture gone: what a cat never erased must look like.
    std::map<int, engine::Image*> cats;
    // The pictures are looked up before they are hidden, and the pointers serve again in the
    // comparison below.
    for (auto [kind, lv] : levels) cats[kind] = &Look(kind);
    for (auto& [kind, cat] : cats) cat->gameObject().SetActive(false);
    // No frame runs between the two shots, so nothing but the hidden cats can make them differ.
    const auto bare = engine::Renderer::CaptureScreen();
    ASSERT_TRUE(bare);
    for (auto [kind, lv] : levels) {
        SCOPED_TRACE(kind);
        const engine::Image& cat = *cats[kind];
        // Levels 0 and 1 draw nothing, so those cats match the bare book; from level 2 on there is
        // a picture, and its material carries the level, such as "ScoreBookLv5" for level 5.
        EXPECT_EQ(DrawnAt(*shown, cat) != DrawnAt(*bare, cat), lv >= 2);
        if (lv >= 2) {
            ASSERT_TRUE(cat.material());
            EXPECT_EQ(cat.material()->name(), "ScoreBookLv" + std::to_string(lv));
        }
    }
}

TEST_F(ScoreDialogTest, TopScoresComeFromOurServer) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('s');
    RankingData result;
    result.playerID = std::to_string(Bridge::playerID);
    result.block = "3";
    result.score_data = "4321";
    // The remaining counts only have to be filled in; the test looks at the score alone.
    for (auto* field : {&result.play_time, &result.max_combo, &result.create_block,
                        &result.erase_block, &result.cucumber, &result.shake})
        *field = "1";
    result.ver = "1";
    bool uploaded = false;
    ServerRequest::SendOutlivingScene(result, [&](const auto&) { uploaded = true; });
    // The upload must be done before Load, because the book asks for the top scores as its scene
    // comes up. The wait also keeps `uploaded` alive until the callback has written to it.
    ASSERT_TRUE(FramesUntil([&] { return uploaded; }));

    Load({});
    ASSERT_TRUE(FramesUntilIdle());
    Frames(1);
    // It is the one score sent, so it tops both the week and the month.
    EXPECT_EQ(Shown("WeekScore"), "4321");
    EXPECT_EQ(Shown("MonthScore"), "4321");
    // The dates depend on the day the test runs, so only the separator between them is checked.
    EXPECT_NE(Shown("WeekBetween").find(" - "), std::string::npos);
    EXPECT_NE(Shown("MonthBetween").find(" - "), std::string::npos);
}

TEST_F(ScoreDialogTest, AFailedTopScoreRequestLeavesTheFieldsAsTheSceneMadeThem) {
    struct Case {
        const char* name;
        ScriptedServer::Answer answer;
        bool filled;
    };
    // The last case answers 200 with a body that is not JSON: here the status alone is not enough,
    // and the fields stay as they were.
    const Case cases[] = {
        {"answered",
         {200, R"({"weekBetween":"w","weekScore":7,"monthBetween":"m","monthScore":8})"},
         true},
        {"status 400", {400, "{}"}, false},
        {"status 503", {503, "{}"}, false},
        {"unreadable body", {200, "<html>"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer web;
        web.Script("getRanking.php", {c.answer});
        Bridge::playerID = 0;  // before the account flow has stored an id
        Load({});
        ASSERT_TRUE(FramesUntilIdle());
        Frames(1);
        // One request even after a failure: the book does not ask again. The id goes out as a
        // string, "0", before there is an account.
        ASSERT_EQ(web.seen().size(), 1u);
        EXPECT_EQ(web.seen()[0].body, R"({"playerID":"0"})");
        EXPECT_EQ(Shown("WeekScore"), c.filled ? "7" : "-");
        EXPECT_EQ(Shown("MonthScore"), c.filled ? "8" : "-");
        EXPECT_EQ(Shown("WeekBetween"), c.filled ? "w" : "");
        EXPECT_EQ(Shown("MonthBetween"), c.filled ? "m" : "");
    }
}

TEST_F(ScoreDialogTest, APadsSouthButtonClosesTheOpenBookOnly) {
    Load({});
    const int pad = engine::ScriptedInput::PlugPad(engine::PadFamily::Xbox);
    // Gives the input a frame with the pad plugged in before any of its buttons are used.
    Frames(1);
    book->OpenDialog();
    Frames(5);  // still fading in
    engine::ScriptedInput::PressPadButton(pad, engine::PadButton::South);
    Frames(1);
    engine::ScriptedInput::ReleasePadButton(pad, engine::PadButton::South);
    // Long enough for the fade-in to end and for a close to show, so the early press is neither
    // obeyed nor kept for later.
    Frames(30);
    EXPECT_TRUE(book->GetDialogOpen());
    EXPECT_TRUE(results.empty());

    // The same press on the fully open book closes it, and the one Cancel below shows that the
    // first press reported nothing.
    engine::ScriptedInput::PressPadButton(pad, engine::PadButton::South);
    Frames(1);
    engine::ScriptedInput::ReleasePadButton(pad, engine::PadButton::South);
    Frames(30);
    EXPECT_FALSE(book->GetDialogOpen());
    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::Cancel});
}

// The largest values its records can hold stay inside their boxes, as drawn.
TEST_F(ScoreDialogTest, TheLargestRecordsAndTopScoresStayInsideTheirBoxes) {
    constexpr auto kLong = std::numeric_limits<std::int64_t>::max();
    constexpr auto kInt = std::numeric_limits<std::int32_t>::max();
    SaveDataUnit u;
    u.year = "2026";
    u.month = "12";
    u.day = "31";
    u.time = "23:59:59";
    u.blockKind = 3;
    u.score = kInt;  // the display shows 32-bit scores
    // This makes 153722867280912930 minutes and 7 seconds. Only one game is stored, since the
    // total adds up the games and any second playtime would overflow 64 bits.
    u.playtime = kLong;
    u.maxCombo = u.eraseBlockCount = u.shakeCount = u.cucumberCount = kInt;
    Load({u});
    book->OpenDialog();
    Frames(30);
    const std::string top = std::to_string(kLong);
    // Set straight into the fields, as no server runs here: 19 digits, the longest a 64-bit score
    // can be.
    book->weekTopScoreText->SetData(top);
    book->monthTopScoreText->SetData(top);
    ASSERT_TRUE(engine::Renderer::CaptureScreen());

    GameObject& window = GameObject::Find("ScoreDialog")->transform().Find("Frame")->gameObject();
    const Rect w = ScreenRect(window);
    // The best score has to keep to the left half of the window, a tighter limit than the whole
    // frame the other boxes are held to.
    const Rect left{w.x, w.y, w.width / 2, w.height};
    GameObject& best = *GameObject::Find("BestScore");
    EXPECT_EQ(best.GetComponent<ImageNo>()->text().size(), 10u) << "a 32-bit score";
    // Each digit is an object of its own, so each one is checked: 2147483647 makes ten.
    for (const auto& digit : best.GetComponent<ImageNo>()->components())
        EXPECT_TRUE(Inside(ScreenRect(digit->gameObject()), left)) << "best score digit";
    for (const char* name : {"TotalTime", "MaxCombo", "CatCount", "ShakeCount", "CucumberCount",
                             "BestScoreDate", "WeekScore", "MonthScore"}) {
        GameObject* o = GameObject::Find(name);
        ASSERT_NE(o, nullptr) << name;
        const engine::Text& t = *o->GetComponent<engine::Text>();
        const Rect own = ScreenRect(*o);
        // A text that was never drawn has no width and would pass the next check unseen, so it
        // must have some first.
        EXPECT_GT(t.drawnSize().x, 0) << name;
        EXPECT_LE(t.drawnSize().x, engine::RectTransform::Of(*o).rect().width + 0.5f)
            << name << " \"" << t.text() << "\" overflows";
        // The check before keeps the words within their box; this one keeps the box within the
        // window. Both are needed for the words to stay inside.
        EXPECT_TRUE(Inside(own, w)) << name;
    }
}

}  // namespace
