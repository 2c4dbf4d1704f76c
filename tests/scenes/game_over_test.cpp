// The end of play, the pause menu and screenshots on the real play screen.
#include "game/game_over.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/net/http.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/routine/routine.h"
#include "engine/time/time.h"
#include "engine/transition/transition.h"
#include "game/menu_dialog.h"
#include "game/move_screenshot.h"
#include "game/score_display.h"
#include "scenes/game_scene_fixture.h"
#include "support/live_server.h"
#include "ui/button_action.h"

using engine::GameObject;
using engine::Key;
using engine::ScriptedInput;

namespace {

using Answer = ScriptedServer::Answer;
// The two scores turn up again as the label texts "1234" and "5678", which shows that a label was
// filled from this body.
const char* kTopScores =
    R"({"weekBetween":"w","weekScore":1234,"monthBetween":"m","monthScore":5678})";

// Loads the list from the store on each call, so a test sees what has been saved and not what the
// game holds in memory.
nlohmann::json StoredRecords() {
    return engine::SaveStore::LoadList(SaveData::kRecordsKey).records;
}

// An absent object or one without a Text gives "<missing>", so the comparison fails with a
// readable value instead of a null dereference.
std::string TextOf(const char* objectName) {
    GameObject* o = GameObject::Find(objectName);
    engine::Text* t = o ? o->GetComponent<engine::Text>() : nullptr;
    return t ? t->text() : "<missing>";
}

// Gives "" both when there is no event system and when nothing is selected.
std::string SelectedName() {
    engine::EventSystem* es = engine::EventSystem::current();
    GameObject* o = es ? es->currentSelectedGameObject() : nullptr;
    return o ? o->name() : "";
}

// Leaving for the title needs a registered scene of that name. An almost empty one will do, and
// one that is already registered is left in place.
void EnsureTitleScene() {
    if (!engine::SceneManager::IsRegistered(kTitleScene))
        engine::SceneManager::Register(kTitleScene, [] { GameObject::Create("TitleStandIn"); });
}

class EndOfPlayTest : public GameSceneFixture {
  protected:
    GameOver* result = nullptr;
    MenuDialog* menu = nullptr;

    // The dialogs are taken from the loaded GameManager, so the base setup has to run first. Both
    // pointers belong to that scene and are stale once a test has reloaded it.
    void SetUp() override {
        GameSceneFixture::SetUp();
        result = gm->gameOverPop;
        menu = gm->menuDialog;
        ASSERT_NE(result, nullptr);
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override {
        // Some tests pin the local clock. It is released here so that the fixed time does not
        // carry over into the next test.
        engine::LocalClock::SetFixed(std::nullopt);
        GameSceneFixture::TearDown();
    }

    // Puts a piece of `kind` on the sensor; the next running frame ends the game.
    Block& TouchSensor(int kind) {
        // The piece gets one frame of its own before the contact. The collision is then reported
        // by hand, so the moment does not depend on how long a fall would take.
        Block& piece = Piece(kind, {0, 2, 0});
        Frames(1);
        GameObject::Find("StageEnd")
            ->GetComponent<StageEndTrigger>()
            ->OnCollisionEnter2D(piece.gameObject());
        return piece;
    }
    float ResultAlpha() const { return result->GetComponent<engine::CanvasGroup>()->alpha(); }
    // Read from Bridge on each call, so it follows a test that points the desktop somewhere else.
    std::filesystem::path Desktop() const { return Bridge::desktopDirectoryPath; }
};

// With our scripted server: the game-start fetch gets the top scores, the dialog's own fetch
// gets `dialogAnswer`.
class ServedEndOfPlayTest : public EndOfPlayTest {
  protected:
    std::unique_ptr<ScriptedServer> web;
    Answer dialogAnswer{200, kTopScores};

    // Runs before the scene is loaded, because the game-start fetch goes out during the load and
    // must find its answer waiting. The answers are used in order: the first for that fetch, the
    // second for the dialog.
    void BeforeLoad() override {
        web = std::make_unique<ScriptedServer>();
        web->Script("getRanking.php", {Answer{200, kTopScores}, dialogAnswer});
    }
    void TearDown() override {
        // The scene goes first and the server after it, so that a request still under way keeps
        // its other end.
        EndOfPlayTest::TearDown();
        web.reset();
    }
    // Counts requests that have reached the server. One that is still being sent shows in
    // HttpClient::pending() instead.
    int Seen(const std::string& endpoint) {
        int n = 0;
        for (auto& s : web->seen()) n += s.endpoint == endpoint;
        return n;
    }
};

}  // namespace

// ---------------- game over ----------------

TEST_F(ServedEndOfPlayTest, CaptureAtTheEndOfTheFrameThenRecordAndUploadThenTheDialog) {
    UntilRunning();
    // The game-start request has to be finished first, or the exact pending counts further down
    // would include it.
    ASSERT_TRUE(FramesUntil([] { return engine::HttpClient::pending() == 0; }));
    // One drop and two shakes, which come back below as one counted piece and a shakeCount of 2.
    Press(Key::Space);
    Press(Key::X);
    Press(Key::X);
    Block& piece = TouchSensor(2);
    piece.lvUpScore = 120;  // banked by the scan of the frame that ends the game

    Frames(1);  // frame F
    EXPECT_TRUE(gm->isGameOver());
    EXPECT_FALSE(gm->isRunning);
    EXPECT_GE(gm->score(), 120) << "frame F still scores";
    ASSERT_NE(gm->image->sprite(), nullptr) << "captured at the end of F";
    EXPECT_EQ(gm->image->sprite()->size(), engine::Vector2(1920, 1080));
    EXPECT_EQ(gm->image->sprite()->pivot(), engine::Vector2(0, 0));
    EXPECT_TRUE(StoredRecords().empty()) << "stored only one frame later";
    EXPECT_EQ(Seen("setRanking.php"), 0);
    // The frame that ends the game captures the picture and nothing more. Storing and sending
    // belong to the next frame, so the order is checked in two separate steps.
    EXPECT_EQ(engine::HttpClient::pending(), 0u) << "nothing sent in F";

    Frames(1);  // frame F+1
    EXPECT_EQ(engine::HttpClient::pending(), 2u) << "the upload and the dialog's request";
    const nlohmann::json records = StoredRecords();
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& r = records[0];
    EXPECT_EQ(r["blockKind"], 3);
    EXPECT_EQ(r["score"], gm->score());
    // The play time is cut to whole seconds, not rounded: 12.9 s would be stored as 12.
    EXPECT_EQ(r["playtime"], static_cast<std::int32_t>(gm->gameTime()));
    EXPECT_EQ(r["maxCombo"], gm->maxCombo());
    EXPECT_EQ(r["blockCount"], gm->blockCount());
    EXPECT_EQ(r["cucumberCount"], gm->cucumberCount());
    // The dropped piece may be a cat or a cucumber, so just the sum is certain. The piece placed
    // by TouchSensor is not counted in it.
    EXPECT_EQ(gm->blockCount() + gm->cucumberCount(), 1);
    EXPECT_EQ(r["eraseBlockCount"], gm->eraseBlockCount());
    EXPECT_EQ(r["shakeCount"], 2);
    EXPECT_FALSE(r["year"].get<std::string>().empty()) << "stamped by the save data";
    EXPECT_EQ(TextOf("ResultTime"), gm->GetGameTime());
    EXPECT_FALSE(result->GetDialogOpen());
    EXPECT_EQ(ResultAlpha(), 0);
    // The dialog is still invisible here but already catches clicks, so nothing beneath it can be
    // pressed while its request is under way.
    EXPECT_TRUE(result->GetComponent<engine::CanvasGroup>()->blocksRaycasts());
    EXPECT_EQ(TextOf("ResultWeekTop"), "-") << "the dialog's labels wait for its own request";

    // The kind that ended the game shows its escape pose; every other kind its ordinary one.
    for (std::size_t i = 0; i < 9; ++i) {
        // Index i stands for kind i + 1, so kind 2 is at index 1. Exactly one of the two poses is
        // active for each kind.
        EXPECT_EQ(result->cat[i]->activeSelf(), i != 1) << "kind " << i + 1;
        EXPECT_EQ(result->escapeCat[i]->activeSelf(), i == 1) << "kind " << i + 1;
    }

    // The fade starts when the dialog's request has answered and takes 1 s.
    ASSERT_TRUE(FramesUntil([&] { return ResultAlpha() > 0; }));
    EXPECT_EQ(TextOf("ResultWeekTop"), "1234");
    EXPECT_EQ(TextOf("ResultMonthTop"), "5678");
    // Counting starts when the alpha has already left 0, so one frame of the 60 is used up and
    // about 59 remain. The limit of 120 keeps a fade that never finishes from hanging the test.
    int frames = 0;
    while (!result->GetDialogOpen() && frames < 120) {
        Frames(1);
        ++frames;
    }
    EXPECT_NEAR(frames, 59, 2);
    EXPECT_FLOAT_EQ(ResultAlpha(), 1);

    // The upload and the dialog's request run independently, so an open dialog does not mean that
    // the upload has arrived. It is waited for separately.
    ASSERT_TRUE(FramesUntil([&] { return Seen("setRanking.php") == 1; }));
    EXPECT_EQ(Seen("getRanking.php"), 2) << "game start and the dialog each ask";
    nlohmann::json sent;
    for (auto& s : web->seen())
        if (s.endpoint == "setRanking.php") sent = nlohmann::json::parse(s.body);
    // The counts, the score and the time travel as decimal strings although the stored record
    // holds numbers. The whole object is compared, so an extra or absent field fails as well.
    const nlohmann::json expected = {
        {"playerID", std::to_string(Bridge::playerID)},
        {"block", "3"},
        {"score_data", std::to_string(gm->score())},
        {"play_time", std::to_string(static_cast<std::int32_t>(gm->gameTime()))},
        {"max_combo", std::to_string(gm->maxCombo())},
        {"create_block", std::to_string(gm->blockCount())},
        {"erase_block", std::to_string(gm->eraseBlockCount())},
        {"cucumber", std::to_string(gm->cucumberCount())},
        {"shake", "2"},
        {"ver", Bridge::ver},
    };
    EXPECT_EQ(sent, expected);
}

namespace {
struct DialogOutcome {
    const char* name;
    Answer answer;
    // What the label shows once the dialog is open: the served score, or "-" when the answer could
    // not be used.
    const char* weekLabel;
};
class DialogOutcomeTest : public ServedEndOfPlayTest,
                          public ::testing::WithParamInterface<DialogOutcome> {
  protected:
    void BeforeLoad() override {
        // Has to be set before the base call, which puts dialogAnswer into the server's script at
        // that moment.
        dialogAnswer = GetParam().answer;
        ServedEndOfPlayTest::BeforeLoad();
    }
};
}  // namespace

TEST_P(DialogOutcomeTest, TheDialogFadesInWhateverTheAnswer) {
    UntilRunning();
    TouchSensor(5);
    // The first frame ends the game, and the second stores the record and sends the dialog's
    // request.
    Frames(2);
    ASSERT_TRUE(FramesUntil([&] { return result->GetDialogOpen(); }));
    EXPECT_EQ(TextOf("ResultWeekTop"), GetParam().weekLabel);
    EXPECT_EQ(StoredRecords().size(), 1u);
}

// 399 and 400 lie on either side of the limit: the same body is used with the first status and
// ignored with the second. The third row has a good status but a body that does not parse.
INSTANTIATE_TEST_SUITE_P(Answers, DialogOutcomeTest,
                         ::testing::Values(DialogOutcome{"Status399", {399, kTopScores}, "1234"},
                                           DialogOutcome{"Status400", {400, kTopScores}, "-"},
                                           DialogOutcome{"Unreadable", {200, "not a record"}, "-"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndOfPlayTest, WithoutAServerTheRecordIsKeptAndTheDialogStillOpens) {
    UntilRunning();
    TouchSensor(9);
    Frames(2);
    // The record is in the store before the request has had time to fail, so keeping it does not
    // depend on the network.
    EXPECT_EQ(StoredRecords().size(), 1u);
    ASSERT_TRUE(FramesUntil([&] { return result->GetDialogOpen(); }));
    // The cucumber is kind 9, the last one, and so sits at index 8.
    EXPECT_FALSE(result->cat[8]->activeSelf()) << "the cucumber ended the game";
    EXPECT_TRUE(result->escapeCat[8]->activeSelf());
    EXPECT_FALSE(gm->isRunning);
    EXPECT_EQ(TextOf("ResultWeekTop"), "-");
}

TEST_F(EndOfPlayTest, LevelLooksOfTheResultCats) {
    // Kind 1 never erased, kind 2 last erased at level 1, kind 3 at 9, the rest at 2..7;
    // kind 4 ends the game and shows its escape pose with its level look.
    const std::array<std::int32_t, 9> levels{0, 1, 9, 5, 2, 3, 4, 6, 7};
    // Called directly, without a game over, so that all nine levels can be chosen freely.
    result->ShowDialog(1000, "01:02", 4, levels);
    for (std::size_t i = 0; i < 9; ++i) {
        // Kind 4, at index 3, is shown in its escape pose, so its look has to be read from that
        // object and not from the hidden ordinary one.
        GameObject* shown = i == 3 ? result->escapeCat[i] : result->cat[i];
        auto* look = shown->transform().GetChild(0).gameObject().GetComponent<ResultCat>();
        auto* image = look->GetComponent<engine::Image>();
        // Levels 0 and 1 have no look and switch the image off. From level 2 on the material index
        // is the level minus 2, so level 2 uses entry 0 and level 9 uses entry 7.
        if (levels[i] <= 1) {
            EXPECT_FALSE(image->enabled()) << "kind " << i + 1;
        } else {
            EXPECT_TRUE(image->enabled()) << "kind " << i + 1;
            EXPECT_EQ(image->material(), look->materialLv[static_cast<std::size_t>(levels[i] - 2)])
                << "kind " << i + 1;
        }
    }
    EXPECT_EQ(TextOf("ResultTime"), "01:02");
}

TEST_F(EndOfPlayTest, SetCatMaterialIgnoresLevelsOutsideTheTableAndNeverShowsAgain) {
    auto* look = result->cat[0]->transform().GetChild(0).gameObject().GetComponent<ResultCat>();
    auto* image = look->GetComponent<engine::Image>();
    // Level 6 uses entry 4. This puts a known material in place, so that the calls in the loop can
    // be seen to change nothing.
    look->SetCatMaterial(6);
    const auto lv6 = image->material();
    EXPECT_EQ(lv6, look->materialLv[4]);
    // 10 is the first level above the table and -1 the first below 0. Neither may change the
    // material or switch the image off.
    for (int outside : {10, -1, 100}) {
        look->SetCatMaterial(outside);
        EXPECT_EQ(image->material(), lv6) << outside;
        EXPECT_TRUE(image->enabled()) << outside;
    }
    // Level 0 switches the image off. Level 8 is a valid level, yet calling it afterwards must not
    // switch the image on again.
    look->SetCatMaterial(0);
    look->SetCatMaterial(8);
    EXPECT_FALSE(image->enabled()) << "switched off for good";
}

TEST(GameTimeText, MinutesAndSecondsOfAtLeastTwoDigits) {
    // Fractions are cut off, so 59.9 s stays at 00:59, and 187.2 s is 3 minutes and 7 seconds.
    // There is no hour field: 6000 s runs on to 100 minutes.
    const std::pair<float, const char*> rows[] = {
        {0, "00:00"}, {59.9f, "00:59"}, {61.5f, "01:01"}, {187.2f, "03:07"}, {6000, "100:00"},
    };
    for (auto [seconds, text] : rows)
        EXPECT_EQ(GameManager::GameTimeText(seconds), text) << seconds;
}

TEST_F(EndOfPlayTest, TrimmingKeepsTheCentredSixteenByNineBlock) {
    struct Row {
        int w, h;
        // The expected block size, and the source position that ends up at the block's pixel (0,
        // 0). For 2400x1080 that is x = (2400 - 1920) / 2 = 240.
        int blockW, blockH, x, y;
    };
    // Sizes and offsets are cut to whole pixels. 1080x2400 gives a height of 607.5, cut to 607,
    // and an offset of (2400 - 607) / 2 = 896.5, cut to 896. At 1366x768 half a pixel of offset
    // becomes 0.
    const Row rows[] = {
        {1920, 1080, 1920, 1080, 0, 0},   {1280, 720, 1280, 720, 0, 0},
        {1600, 900, 1600, 900, 0, 0},     {2560, 1440, 2560, 1440, 0, 0},
        {2400, 1080, 1920, 1080, 240, 0}, {1366, 768, 1365, 768, 0, 0},
        {1080, 2400, 1080, 607, 0, 896},  {1024, 768, 1024, 576, 0, 96},
        {800, 600, 800, 449, 0, 75},
    };
    for (const Row& row : rows) {
        // The screen is given the same size as the texture, so that the two agree whichever one
        // the trimming reads.
        engine::Screen::SetMetrics(row.w, row.h);
        engine::Texture2D screen(row.w, row.h);
        // Gives each pixel a colour that tells where it came from. Red and green hold the low
        // bytes of x and y, and blue holds their high bits: x = 300, y = 600 gives 44, 88 and 1 +
        // 2 * 16 = 33. This stays unique while both are below 4096.
        auto mark = [](int x, int y) {
            return engine::Color32{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                   static_cast<std::uint8_t>(x >> 8 | (y >> 8) << 4), 255};
        };
        for (int y = 0; y < row.h; ++y)
            for (int x = 0; x < row.w; ++x) screen.SetPixel(x, y, mark(x, y));
        // A full copy taken beforehand, so that a trim that changed its source would be noticed.
        const engine::Texture2D before = screen;
        const engine::Texture2D block = gm->TrimmingTexture(screen);
        const std::string at = std::to_string(row.w) + "x" + std::to_string(row.h);
        EXPECT_EQ(block.width(), row.blockW) << at;
        EXPECT_EQ(block.height(), row.blockH) << at;
        // Checking two opposite corners fixes both the offset and the extent of the copied block.
        EXPECT_EQ(block.GetPixel(0, 0), mark(row.x, row.y)) << at;
        EXPECT_EQ(block.GetPixel(row.blockW - 1, row.blockH - 1),
                  mark(row.x + row.blockW - 1, row.y + row.blockH - 1))
            << at;
        EXPECT_EQ(screen.pixels(), before.pixels()) << at << ": the source is left alone";
    }
    engine::Screen::SetMetrics(1920, 1080);
}

// ---------------- the result dialog's ways out ----------------

TEST_F(EndOfPlayTest, ResultButtonsWaitForTheFadeAndBackToTitleAsksFirst) {
    EnsureTitleScene();
    UntilRunning();
    TouchSensor(3);
    Frames(2);
    // Both buttons are tried while the dialog is still closed, and neither may start a transition
    // or set goToNext.
    result->Restart();
    result->NextTitle();
    EXPECT_FALSE(result->goToNext()) << "not before the dialog is open";
    EXPECT_FALSE(engine::SceneTransition::isRunning());
    ASSERT_TRUE(FramesUntil([&] { return result->GetDialogOpen(); }));
    auto* confirm = GameObject::Find("ConfirmationDialog")->GetComponent<ConfirmationDialog>();

    // This asks and does not leave: goToNext stays false until the confirmation is accepted.
    result->NextTitle();
    Frames(20);
    EXPECT_TRUE(confirm->GetDialogOpen());
    EXPECT_FALSE(result->goToNext());
    confirm->OnCancel();
    Frames(20);
    EXPECT_FALSE(confirm->GetDialogOpen());
    EXPECT_EQ(SelectedName(), "TitleButton") << "the selection comes back after a cancel";
    EXPECT_FALSE(engine::SceneTransition::isRunning());

    result->NextTitle();
    Frames(20);
    // Accepting sets goToNext and starts the transition at once. From here on the choice is final,
    // so the Restart below cannot change the target.
    confirm->OnOk();
    EXPECT_TRUE(result->goToNext());
    EXPECT_EQ(engine::SceneTransition::targetScene(), kTitleScene);
    result->Restart();
    EXPECT_EQ(engine::SceneTransition::targetScene(), kTitleScene) << "leaving once";
    // The scene changes at some point within the transition, so the name is checked only after a
    // full second.
    Frames(60);
    EXPECT_EQ(engine::SceneManager::activeSceneName(), kTitleScene);
}

TEST_F(EndOfPlayTest, PlayAgainReloadsThePlayScreenThroughTheTransition) {
    UntilRunning();
    TouchSensor(3);
    Frames(2);
    ASSERT_TRUE(FramesUntil([&] { return result->GetDialogOpen(); }));
    // The new scene has the same name as the old one, so the name cannot prove a reload. This
    // extra object disappears only when the old scene is unloaded.
    GameObject::Create("LeftBehind");
    result->Restart();
    EXPECT_TRUE(engine::SceneTransition::isRunning());
    EXPECT_EQ(engine::SceneTransition::targetScene(), kGameScene);
    ASSERT_TRUE(FramesUntil([] { return GameObject::FindOptional("LeftBehind") == nullptr; }));
    // Looked up again, because gm and result still point at objects of the scene that has just
    // gone.
    auto* fresh = GameObject::Find("GameManager")->GetComponent<GameManager>();
    EXPECT_FALSE(fresh->isGameOver());
    EXPECT_FALSE(fresh->isRunning) << "a new game starts from its banner";
}

// Every button of a window lies inside its frame, clear of the frame's rim.
TEST_F(EndOfPlayTest, WindowButtonsStayInsideTheirFrames) {
    const float rim = 20;  // the panel's border and a little air
    for (const char* window : {"MenuDialog", "GameOver", "ConfirmationDialog"}) {
        GameObject* root = GameObject::Find(window);
        ASSERT_NE(root, nullptr) << window;
        auto* frame = root->transform().Find("Frame");
        ASSERT_NE(frame, nullptr) << window;
        // Positions are taken from the frame's centre, so a button fits when its distance from the
        // centre plus half its size stays within half the frame less the rim. With a half width of
        // 400, a button 200 wide may sit at most 280 from the centre.
        const engine::Vector2 half =
            frame->gameObject().GetComponent<engine::RectTransform>()->sizeDelta() * 0.5f;
        int buttons = 0;
        for (std::size_t i = 0; i < frame->childCount(); ++i) {
            GameObject& child = frame->GetChild(i).gameObject();
            if (!child.GetComponent<ButtonAction>()) continue;
            ++buttons;
            auto* rt = child.GetComponent<engine::RectTransform>();
            const engine::Vector2 at = rt->anchoredPosition();
            const engine::Vector2 size = rt->sizeDelta() * 0.5f;
            EXPECT_LE(std::fabs(at.x) + size.x, half.x - rim) << window << " " << child.name();
            EXPECT_LE(std::fabs(at.y) + size.y, half.y - rim) << window << " " << child.name();
        }
        // Without this, a window in which no button was found would pass without a single check.
        EXPECT_GT(buttons, 0) << window;
    }
}

// ---------------- the pause menu ----------------

TEST_F(EndOfPlayTest, PauseStopsOnlyTheControllerAndAGameOverWaitsForTheClose) {
    UntilRunning();
    Frames(10);
    // Taken before the drop, since the manager's held cat is another one later. Its fall shows
    // whether physics goes on during the pause.
    GameObject* cat = gm->heldCat();
    Press(Key::Space);
    Frames(5);
    // Pressed and released by hand, so that exactly one frame lies between the key press and the
    // checks.
    ScriptedInput::PressKey(Key::Escape);
    Frames(1);
    ScriptedInput::ReleaseKey(Key::Escape);
    EXPECT_FALSE(gm->isRunning);
    EXPECT_EQ(TextOf("PlayTime"), gm->GetGameTime()) << "the time at opening";
    const float pausedAt = gm->gameTime();
    Frames(25);
    EXPECT_TRUE(menu->GetDialogOpen()) << "the opening press does not close it";

    const float y = cat->transform().position().y;
    // The sensor marks the piece during the pause, but the game ends through the manager's scan,
    // which runs only while playing. The mark has to last until then.
    Block& piece = TouchSensor(6);
    Frames(30);
    EXPECT_LT(cat->transform().position().y, y) << "physics goes on";
    EXPECT_TRUE(piece.gameOver);
    EXPECT_FALSE(gm->isGameOver()) << "the scan waits while paused";
    EXPECT_FLOAT_EQ(gm->gameTime(), pausedAt);
    EXPECT_TRUE(menu->GetDialogOpen());

    ScriptedInput::PressKey(Key::Escape);
    Frames(1);
    ScriptedInput::ReleaseKey(Key::Escape);
    // Stops in the frame in which play resumes. The game must not be over in that frame either,
    // since the scan follows in the next one.
    for (int i = 0; i < 40 && !gm->isRunning; ++i) {
        Frames(1);
        EXPECT_FALSE(gm->isGameOver());
    }
    ASSERT_TRUE(gm->isRunning);
    Frames(1);
    EXPECT_TRUE(gm->isGameOver()) << "ends in the first running frame after the close";
    EXPECT_FALSE(gm->isRunning);

    // Opening the menu now would cover the result, so the key has no effect once the game is over.
    Press(Key::Escape);
    Frames(25);
    EXPECT_FALSE(menu->GetDialogOpen()) << "never after a game over";
}

TEST_F(EndOfPlayTest, TheBannerEndingUnderThePauseMenuLeavesPlayStopped) {
    // 180 frames are 3 s, so the menu opens just before the banner ends. The 60 frames after it
    // carry the clock past 3.2 s with the menu still open.
    Frames(60 * 3);  // the banner ends about 3.2 s after the start
    Press(Key::Escape);
    Frames(60);
    ASSERT_TRUE(menu->GetDialogOpen());
    EXPECT_FALSE(gm->isRunning) << "the banner's end does not start play behind the menu";
    EXPECT_FLOAT_EQ(gm->gameTime(), 0);
    Press(Key::Escape);
    Frames(25);
    // Closing the menu starts play, because the banner that would otherwise have done so is
    // already over.
    EXPECT_TRUE(gm->isRunning);
}

TEST_F(EndOfPlayTest, MenuDuringTheBannerStartsPlayWhenClosed) {
    Frames(10);
    Press(Key::Escape);
    Frames(25);
    ASSERT_TRUE(menu->GetDialogOpen());
    EXPECT_FALSE(gm->isRunning);
    Press(Key::P);  // the other key of the same action
    // About one second has passed since the load, far less than the 3.2 s of the banner, so it is
    // the closing that starts play.
    Frames(25);
    EXPECT_FALSE(menu->GetDialogOpen());
    EXPECT_TRUE(gm->isRunning) << "play starts before the banner has ended";
}

namespace {
struct MenuWayOut {
    const char* name;
    Key key;  // from the first button down to the chosen one
    // Also the expected selectNo, as the first button is number 0 and each press moves one
    // further.
    int downs;
    const char* button;
    const char* scene;
};
class MenuWayOutTest : public EndOfPlayTest, public ::testing::WithParamInterface<MenuWayOut> {};
}  // namespace

TEST_P(MenuWayOutTest, AsksThroughTheConfirmationAndLoadsDirectly) {
    EnsureTitleScene();
    const MenuWayOut& way = GetParam();
    UntilRunning();
    Press(Key::Escape);
    Frames(25);
    ASSERT_EQ(SelectedName(), "ToGameButton");
    for (int i = 0; i < way.downs; ++i) Press(way.key);
    ASSERT_EQ(SelectedName(), way.button);
    // The menu takes over the event system's selection during its own update, so selectNo is read
    // after two more frames.
    Frames(2);
    EXPECT_EQ(menu->selectNo, way.downs);
    auto* confirm = GameObject::Find("ConfirmationDialog")->GetComponent<ConfirmationDialog>();

    Press(Key::Enter);
    EXPECT_TRUE(menu->currentConfirmation);
    Frames(25);
    ASSERT_TRUE(confirm->GetDialogOpen());
    // While a confirmation is open the menu ignores its own key. Otherwise it would close beneath
    // the question and leave that standing alone.
    Press(Key::Escape);
    Frames(25);
    EXPECT_TRUE(confirm->GetDialogOpen()) << "the menu key closes neither window";
    EXPECT_TRUE(menu->GetDialogOpen());

    // Cancelling has to clear currentConfirmation and restore the selection, or the second Enter
    // below would not reach the same button.
    confirm->OnCancel();
    Frames(25);
    EXPECT_FALSE(menu->currentConfirmation);
    EXPECT_TRUE(menu->GetDialogOpen());
    EXPECT_EQ(SelectedName(), way.button);

    Press(Key::Enter);
    Frames(25);
    // For play-again the scene name is the same before and after. The loss of this object is what
    // proves the reload.
    GameObject::Create("LeftBehind");
    confirm->OnOk();
    EXPECT_TRUE(menu->goToNext());
    // Unlike the result dialog, the pause menu loads without a transition. The load takes effect
    // in the next frame, so the old scene is still there at this point.
    EXPECT_FALSE(engine::SceneTransition::isRunning()) << "a direct load";
    Frames(1);
    EXPECT_EQ(engine::SceneManager::activeSceneName(), way.scene);
    EXPECT_EQ(GameObject::FindOptional("LeftBehind"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MenuWayOutTest,
    ::testing::Values(MenuWayOut{"PlayAgain", Key::DownArrow, 1, "RestartButton", kGameScene},
                      MenuWayOut{"BackToTitle", Key::DownArrow, 2, "NextTitleButton", kTitleScene}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------- screenshots ----------------

namespace {
// A file that cannot be opened gives an empty vector, which the caller's size check turns into a
// clear failure.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The first value of the first quantisation table: 8 for libjpeg's luminance table at quality 75.
int FirstQuantValue(const std::vector<std::uint8_t>& jpeg) {
    // Looks for the marker FF DB. Two length bytes and one table header byte follow it, so the
    // first value is at i + 5. The sum is on the left of the comparison because size() - 5 would
    // wrap round for a short file.
    for (std::size_t i = 0; i + 5 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) return jpeg[i + 5];
    return -1;
}
}  // namespace

TEST_F(EndOfPlayTest, ScreenshotIsAJpegNamedByTheLocalTime) {
    struct Row {
        int w, h;
        engine::LocalDateTime at;
        const char* file;
    };
    // Two digits for each part, padded with zeros, and the year cut to its last two. The second
    // screen is wider than 16:9, so its picture must be trimmed to 1920x1080 as well.
    const Row rows[] = {
        {1920, 1080, {2024, 4, 3, 14, 5, 9}, "24-04-03_14-05-09.jpg"},
        {2400, 1080, {2031, 12, 25, 9, 0, 59}, "31-12-25_09-00-59.jpg"},
    };
    UntilRunning();
    for (const Row& row : rows) {
        engine::Screen::SetMetrics(row.w, row.h);
        engine::LocalClock::SetFixed(row.at);
        // One frame with the key down starts the screenshot and sets the flag. The file is written
        // in the frame after that, so the two frames are run separately.
        ScriptedInput::PressKey(Key::F12);
        Frames(1);
        ScriptedInput::ReleaseKey(Key::F12);
        EXPECT_TRUE(gm->isCreatingScreenShot());
        EXPECT_FALSE(std::filesystem::exists(Desktop() / row.file)) << "written in the next frame";
        Frames(1);
        EXPECT_FALSE(gm->isCreatingScreenShot());
        const auto bytes = ReadFile(Desktop() / row.file);
        ASSERT_GT(bytes.size(), 3u) << row.file;
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8) << "JPEG data under a .jpg name";
        EXPECT_EQ(FirstQuantValue(bytes), 8) << "quality 75";
        auto picture = engine::Texture2D::Decode(bytes);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 1920);
        EXPECT_EQ(picture->height(), 1080);
    }
    engine::Screen::SetMetrics(1920, 1080);
}

TEST_F(EndOfPlayTest, ScreenshotIsSilentDuringTheBannerAndThePauseButWorksAfterTheEnd) {
    Frames(5);
    Press(Key::F12);
    Frames(2);
    // Checks the folder itself: it does not exist until a screenshot has been written, so its
    // absence means that nothing was saved at all.
    EXPECT_FALSE(std::filesystem::exists(Desktop())) << "during the banner";
    UntilRunning();
    Press(Key::Escape);
    Frames(25);
    Press(Key::F12);
    Frames(2);
    EXPECT_FALSE(std::filesystem::exists(Desktop())) << "during the pause";
    Press(Key::Escape);
    Frames(25);

    engine::LocalClock::SetFixed(engine::LocalDateTime{2025, 1, 2, 3, 4, 5});
    TouchSensor(1);
    Frames(2);
    // Makes sure that the button is tried before the dialog has opened. Unlike the dialog's other
    // buttons, this one does not wait for the fade.
    ASSERT_FALSE(result->GetDialogOpen());
    gm->ResultCaptureScreenShot();  // the result screen's button, before the fade-in
    Frames(2);
    EXPECT_TRUE(std::filesystem::exists(Desktop() / "25-01-02_03-04-05.jpg"));
}

TEST_F(EndOfPlayTest, OneScreenshotAtATimeAndAFailedWriteFreesTheNextOne) {
    UntilRunning();
    Frames(10);
    // Two requests in one frame: the second only slides the notice.
    gm->CaptureScreenShot();
    gm->CaptureScreenShot();
    // Both requests are waiting as routines here. After one frame the second has ended at the flag
    // while the first goes on, which leaves exactly one fewer.
    const std::size_t waiting = engine::Routines::Count();
    Frames(1);
    EXPECT_TRUE(gm->isCreatingScreenShot());
    EXPECT_EQ(engine::Routines::Count(), waiting - 1)
        << "the second request ended at the busy flag";
    Frames(1);
    EXPECT_FALSE(gm->isCreatingScreenShot());

    // A desktop path that is a file: nothing is written, and the flag is cleared.
    std::filesystem::create_directories(dir);
    // A plain file where the folder should be makes the write fail on any machine, without
    // touching permissions.
    std::ofstream(dir / "NotAFolder") << "x";
    Bridge::desktopDirectoryPath = (dir / "NotAFolder").string();
    gm->CaptureScreenShot();
    Frames(3);
    EXPECT_FALSE(gm->isCreatingScreenShot());
    // This folder does not exist yet, so the picture can only appear if the screenshot creates it.
    Bridge::desktopDirectoryPath = (dir / "Elsewhere").string();
    engine::LocalClock::SetFixed(engine::LocalDateTime{2026, 6, 7, 8, 9, 10});
    gm->CaptureScreenShot();
    Frames(2);
    EXPECT_TRUE(std::filesystem::exists(dir / "Elsewhere" / "26-06-07_08-09-10.jpg"));
}

TEST_F(EndOfPlayTest, TheNoticeSlidesInWaitsAndRestartsOnANewRequest) {
    MoveScreenshot* notice = gm->moveScreenshot;
    ASSERT_NE(notice, nullptr);
    const engine::Vector3 shown = notice->Place(MoveScreenshot::kShown);
    const engine::Vector3 hidden = notice->Place(MoveScreenshot::kHidden);
    // Allows half a unit in x and y and ignores z, since the end of a slide need not hit the place
    // exactly.
    auto at = [&](engine::Vector3 p) {
        const engine::Vector3 now = notice->transform().position();
        return std::abs(now.x - p.x) < 0.5f && std::abs(now.y - p.y) < 0.5f;
    };
    Frames(1);
    EXPECT_TRUE(at(hidden)) << "rests below the screen";
    notice->MoveUp();
    Frames(20);
    EXPECT_TRUE(at(shown));
    Frames(60);
    // Called at frame 80. The first request would have ended its wait at 2.3 s, frame 138, but at
    // frame 200 the notice must still be up. The new wait ends at about frame 218, so by frame 260
    // it is down again.
    notice->MoveUp();  // during the wait: 0.3 s in again, then the full 2 s
    Frames(20 + 100);
    EXPECT_TRUE(at(shown)) << "the wait started again";
    Frames(60);
    EXPECT_TRUE(at(hidden));
}

TEST_F(EndOfPlayTest, AGameAfterAReloadStoresItsRecordAndCatLevelsToo) {
    UntilRunning();
    TouchSensor(1);
    Frames(2);
    ASSERT_EQ(StoredRecords().size(), 1u);

    engine::SceneManager::LoadScene(kGameScene);  // as the pause menu's play-again does
    Frames(2);
    // The base tests' pointer has to be replaced after the reload. result and menu are not
    // replaced, so they must not be used below.
    gm = GameObject::Find("GameManager")->GetComponent<GameManager>();
    UntilRunning();
    Block& a = Piece(2, {-3, 0, 0});
    Block& b = Piece(2, {-2, 0, 0});
    Block& c = Piece(2, {-1, 0, 0});
    // The pieces get one frame before their contacts are reported, as in TouchSensor.
    Frames(1);
    // The middle piece reports both neighbours, which joins the three of one kind into a group.
    // The next frame erases it.
    b.OnCollisionEnter2D(a.gameObject());
    b.OnCollisionEnter2D(c.gameObject());
    Frames(1);
    EXPECT_EQ(engine::SaveStore::LoadInt("cat2_Lv", 0), 1) << "the erase was recorded";
    TouchSensor(3);
    Frames(2);
    // The store outlives the scene, so the second game's record is added to the first one and does
    // not replace it.
    EXPECT_EQ(StoredRecords().size(), 2u);
}
