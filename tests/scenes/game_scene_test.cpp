// The play screen, loaded for real on the headless engine and driven by scripted input.
#include <filesystem>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "game/menu_dialog.h"
#include "globals/bridge.h"
#include "scenes/game_scene_fixture.h"
#include "scenes/scenes.h"
#include "sound/sound_manager.h"
#include "support/live_server.h"

using engine::GameObject;
using engine::Key;
using engine::ScriptedInput;
using engine::Vector3;

using GameSceneTest = GameSceneFixture;

// Frames are counted by hand here instead of with UntilRunning, because the test checks the moment
// at which play starts.
TEST_F(GameSceneTest, NothingPlaysBeforeTheBannerEnds) {
    Frames(1);
    EXPECT_FALSE(gm->isRunning);
    // The held cat and the preview exist from the first frame, so Space has something to drop and
    // only the running state holds it back.
    ASSERT_NE(gm->heldCat(), nullptr);
    ASSERT_NE(gm->previewCat(), nullptr);
    Press(Key::Space);
    EXPECT_EQ(gm->createPermit(), 2) << "a drop before the banner ends is ignored";
    // One frame plus the two inside Press have already run, so 177 more make 180, which is 3 s at
    // 60 frames a second. The next 20 end at about 3.33 s, just past the handover.
    Frames(60 * 3 - 3);
    EXPECT_FALSE(gm->isRunning) << "still sliding at 3 s";
    Frames(20);
    EXPECT_TRUE(gm->isRunning) << "running about 3.2 s after the start";
    EXPECT_EQ(Bridge::blockKindSelectNo, 3);
}

TEST_F(GameSceneTest, SecondDropIsIgnoredAndThePreviewMovesUpAfterFourTenths) {
    UntilRunning();
    // Both pointers are taken before the drop, since the held slot empties at once and the refill
    // is recognised by the preview's identity.
    GameObject* first = gm->heldCat();
    GameObject* preview = gm->previewCat();
    ScriptedInput::PressKey(Key::Space);
    Frames(1);
    EXPECT_EQ(gm->createPermit(), 1);
    EXPECT_EQ(gm->heldCat(), nullptr);
    EXPECT_FALSE(first->GetComponent<Block>()->keep);
    ScriptedInput::ReleaseKey(Key::Space);
    Frames(1);
    Press(Key::Space);  // while waiting for the refill
    // The sum of both counters is compared, so the result does not depend on which of them the
    // dropped piece went to.
    EXPECT_EQ(gm->blockCount() + gm->cucumberCount(), 1);
    // The release frame, the two frames of the ignored press and these 21 make 24 frames after the
    // drop frame, or 0.4 s.
    Frames(21);  // 0.4 s after the drop
    EXPECT_EQ(gm->createPermit(), 2);
    EXPECT_EQ(gm->heldCat(), preview);
    ASSERT_NE(gm->previewCat(), nullptr);
    EXPECT_NE(gm->previewCat(), preview);
}

TEST_F(GameSceneTest, CursorStopsAtTheBoundsByKeysAndByPointer) {
    UntilRunning();
    GameObject* cursor = GameObject::Find("StageCursor");
    ASSERT_NE(cursor, nullptr);
    ScriptedInput::PressKey(Key::RightArrow);
    float highest = 0;
    for (int i = 0; i < 120; ++i) {
        Frames(1);
        // The peak is sampled every frame because the cursor may pass 6.1 slightly while the key
        // is held. The exact bound is checked only after the release frame.
        highest = std::max(highest, cursor->transform().position().x);
    }
    ScriptedInput::ReleaseKey(Key::RightArrow);
    Frames(1);
    EXPECT_FLOAT_EQ(cursor->transform().position().x, 6.1f);
    EXPECT_LT(highest, 6.2f);
    EXPECT_FLOAT_EQ(gm->heldCat()->transform().position().x, 6.1f) << "the held cat follows";

    // Dragging far to the left puts the cursor exactly on the left bound.
    ScriptedInput::MovePointer({5, 700});
    // The pointer is moved before the button goes down, so the drag already begins near the left
    // edge of the 1920-wide screen.
    ScriptedInput::PressMouseButton(engine::MouseButton::Left);
    Frames(2);
    EXPECT_FLOAT_EQ(cursor->transform().position().x, -6.1f);
    ScriptedInput::ReleaseMouseButton(engine::MouseButton::Left);
    Frames(1);
    EXPECT_EQ(gm->createPermit(), 1) << "releasing the pointer drops";
}

TEST_F(GameSceneTest, ShakesCountOnlyWhilePlaying) {
    Press(Key::X);
    EXPECT_EQ(gm->shakeCount(), 0) << "refused before the banner ends";
    UntilRunning();
    GameObject* box = GameObject::Find("StageBlocks");
    // The resting position is read before the first shake, as it is the reference for the return
    // 30 frames (0.5 s) after the last press.
    const Vector3 home = box->transform().position();
    Press(Key::X);
    Press(Key::X);
    EXPECT_EQ(gm->shakeCount(), 2);
    Frames(30);
    EXPECT_NEAR(box->transform().position().x, home.x, 1e-4) << "the box comes home";
    EXPECT_NEAR(box->transform().position().y, home.y, 1e-4);
}

TEST_F(GameSceneTest, ScanScoresByLevelAndComboAndKeepsTheWindow) {
    UntilRunning();
    // Three pieces of kind 1 where one touches the other two: all three are marked.
    Block& a = Piece(1, {-3, 0, 0});
    Block& b = Piece(1, {-2, 0, 0});
    Block& c = Piece(1, {-1, 0, 0});
    Frames(1);
    // Contacts are reported by hand, and only to b. Its two neighbours complete the group of
    // three, so a and c are marked without a call of their own.
    b.OnCollisionEnter2D(a.gameObject());
    b.OnCollisionEnter2D(c.gameObject());
    ASSERT_TRUE(a.GetDelPermit() && b.GetDelPermit() && c.GetDelPermit());
    // Marking does not score by itself. The score is read between the marking and the frame whose
    // scan pays for it, so the difference is this group alone.
    const std::int64_t before = gm->score();
    Frames(1);
    EXPECT_EQ(gm->score() - before, 3 * a.point) << "level 1, no combo running";
    EXPECT_EQ(gm->combo(), 1);
    // The window is set to 6 s and loses its first 1/60 s in the same frame, leaving about 5.983
    // s.
    EXPECT_NEAR(gm->currentComboTime, 6.0f - 1.0f / 60, 1e-4);
    EXPECT_TRUE(a.GetDel());
    Frames(10);
    EXPECT_FALSE(a.gameObject().activeSelf()) << "erased pieces shrink and are switched off";

    // Five of kind 2 within the window: the second combo step doubles, and the window grows.
    std::vector<Block*> five;
    for (int i = 0; i < 5; ++i) five.push_back(&Piece(2, {static_cast<float>(i) - 2, 1, 0}));
    Frames(1);
    for (int i = 1; i < 5; ++i)
        five[0]->OnCollisionEnter2D(five[static_cast<std::size_t>(i)]->gameObject());
    const std::int64_t mid = gm->score();
    Frames(1);
    // Only about 0.2 s has passed since the first group, so the combo is still open and five
    // pieces pay 5 * point * 2.
    EXPECT_EQ(gm->score() - mid, 5 * five[0]->point * 2);
    EXPECT_EQ(gm->combo(), 2);
    EXPECT_NEAR(gm->currentComboTime, 10.0f - 1.0f / 60, 1e-4);
    EXPECT_EQ(gm->eraseBlockCount(), 8);
    EXPECT_EQ(gm->maxCombo(), 2);

    // The combo ends in the first frame that begins below zero.
    Frames(60 * 10 + 2);
    // About 9.983 s, or 599 frames, were left. Frame 600 starts near zero and takes the timer
    // below it, frame 601 can then end the combo, and the last frame is a margin for rounding.
    EXPECT_EQ(gm->combo(), 0);
    EXPECT_EQ(gm->maxCombo(), 2);
}

TEST_F(GameSceneTest, TwoSameKindPiecesAloneAreNeverMarkedButAChainOfFourIs) {
    UntilRunning();
    Block& a = Piece(3, {-3, 0, 0});
    Block& b = Piece(3, {-2, 0, 0});
    Frames(1);
    a.OnCollisionEnter2D(b.gameObject());
    b.OnCollisionEnter2D(a.gameObject());
    EXPECT_FALSE(a.GetDelPermit() || b.GetDelPermit());

    Block& p = Piece(4, {0, 0, 0});
    Block& q = Piece(4, {1, 0, 0});
    Block& r = Piece(4, {2, 0, 0});
    Block& s = Piece(4, {3, 0, 0});
    Frames(1);
    // p-q-r-s: q and r each touch two.
    for (auto [x, y] : {std::pair{&p, &q}, {&q, &r}, {&r, &s}}) {
        // Both sides of each contact are reported. With p and r in its list, q marks p, q and r;
        // once r holds q and s, the mark reaches s, although p and s touch only one piece each.
        x->OnCollisionEnter2D(y->gameObject());
        y->OnCollisionEnter2D(x->gameObject());
    }
    EXPECT_TRUE(p.GetDelPermit() && q.GetDelPermit() && r.GetDelPermit() && s.GetDelPermit());
    // A separation takes the neighbour out of the list again.
    q.OnCollisionExit2D(r.gameObject());
    EXPECT_EQ(q.hitCount(), 1);
    EXPECT_TRUE(q.GetDelPermit()) << "a mark stays";
}

TEST_F(GameSceneTest, GrowthFollowsTheHitTable) {
    UntilRunning();
    Block& piece = Piece(4, {0, 0, 0});  // size class 1
    Frames(1);
    const float base = piece.originalScale().x;
    // One growth step is 30% of the starting scale, so the expected scale is base * (1 + 0.3 *
    // scaleSteps).
    const float r = base * 0.3f;
    ASSERT_NEAR(piece.scaleRatio, r, 1e-6);
    struct Row {
        int hits;
        int level;
        float scaleSteps;
        int banked;
    };
    // Hit 2 gives 1.6 times the base, while hit 3 raises the level, banks 30 and falls back to 1.3
    // times. From hit 21 on the scale no longer falls back, and past hit 24 the level stays at 9
    // while each hit still banks 1000.
    const Row rows[] = {{1, 1, 1, 0},      {2, 1, 2, 0},     {3, 2, 1, 30},   {5, 2, 3, 0},
                        {6, 3, 2, 60},     {9, 4, 3, 90},    {12, 5, 4, 120}, {15, 6, 5, 150},
                        {18, 7, 6, 300},   {21, 8, 7, 600},  {23, 8, 9, 0},   {24, 9, 10, 900},
                        {25, 9, 11, 1000}, {26, 9, 12, 1000}};
    int hits = 0;
    for (const Row& row : rows) {
        // The scan banks the piece's points into the score in the next running frame.
        std::int64_t banked = 0;
        // Hits missing from the table, such as 4, are still played here. The gain is overwritten
        // on each pass, so a row checks only the points of its own last hit.
        while (hits < row.hits) {
            const std::int64_t before = gm->score();
            piece.Growing();
            ++hits;
            Frames(7);  // let the 0.1 s scale tween finish
            banked = gm->score() - before;
        }
        EXPECT_EQ(piece._lv, row.level) << "after hit " << row.hits;
        EXPECT_NEAR(piece.transform().localScale().x, base + row.scaleSteps * r, 1e-4)
            << "after hit " << row.hits;
        EXPECT_EQ(banked, row.banked) << "after hit " << row.hits;
    }
}

TEST_F(GameSceneTest, TwoFallingPiecesOfDifferentKindsEachGrowTwice) {
    UntilRunning();
    Block& a = Piece(1, {-2, 0, 0});
    Block& b = Piece(5, {2, 0, 0});
    Frames(1);
    a.SetDynamic();
    b.SetDynamic();
    a.OnCollisionEnter2D(b.gameObject());
    b.OnCollisionEnter2D(a.gameObject());
    // These counts are read after both sides have handled the contact, so they are the total for
    // the pair of calls, not for one call.
    EXPECT_EQ(a.blockHitCount(), 2);
    EXPECT_EQ(b.blockHitCount(), 2);
    EXPECT_FALSE(a.fall || b.fall);
    // A third piece of another kind touching a resting one grows nothing on its side.
    Block& c = Piece(7, {0, 2, 0});
    Frames(1);
    // By now a has stopped falling, which is the state this case needs. Only a's side is reported,
    // so c's own handler has not run.
    a.OnCollisionEnter2D(c.gameObject());
    EXPECT_EQ(c.blockHitCount(), 0);
}

namespace {
// Celebration cues still sounding on the effects player: each celebration plays one.
int SoundingEffects() { return SoundManager::Instance->playerSE->cueSource->soundingCount(); }

// Runs frames until no effect sounds any more, so that the next count starts from nothing.
void UntilSilent() {
    for (int i = 0; i < 600 && SoundingEffects() > 0; ++i) engine::Engine::RunFrame();
    ASSERT_EQ(SoundingEffects(), 0);
}

// The play screen with a scripted server answering the game-start top-score fetch, or, with
// no answer given, with no server at all (the fetch fails at once).
struct TopScores {
    const char* name;
    std::optional<ScriptedServer::Answer> answer;
};

void PrintTo(const TopScores& t, std::ostream* os) { *os << t.name; }

class TopScoreTest : public GameSceneFixture, public ::testing::WithParamInterface<TopScores> {
  protected:
    void BeforeLoad() override {
        if (!GetParam().answer) return;
        web = std::make_unique<ScriptedServer>();
        web->Script("getRanking.php", {*GetParam().answer});
    }
    void TearDown() override {
        GameSceneFixture::TearDown();
        web.reset();
    }
    // Running, with the fetch answered, a piece to bank points through and no cue sounding.
    Block& ReadyToScore() {
        UntilRunning();
        EXPECT_TRUE(FramesUntilIdle());
        if (web) EXPECT_EQ(web->endpoints(), std::vector<std::string>{"getRanking.php"});
        Block& piece = Piece(6, {0, 0, 0});
        Frames(1);
        UntilSilent();
        return piece;
    }
    // Banks points up to `score` in one frame; returns the celebrations it started.
    int ScoreTo(Block& piece, std::int64_t score) {
        piece.lvUpScore = static_cast<std::int32_t>(score - gm->score());
        Frames(1);
        EXPECT_EQ(gm->score(), score);
        return SoundingEffects();
    }
    std::unique_ptr<ScriptedServer> web;
};

std::string CaseName(const ::testing::TestParamInfo<TopScores>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
    return name;
}

const char* kZeroTops = R"({"weekBetween":"w","weekScore":0,"monthBetween":"m","monthScore":0})";
}  // namespace

// A failed fetch switches the week and month celebrations off; an answer of 0 has them start
// with the first points. From 4 900 to 21 000 in one frame the thresholds 5000, 10000 and
// 20000 celebrate once each.
using FailedFetchTest = TopScoreTest;
TEST_P(FailedFetchTest, MilestonesPassedInOneFrameEachCelebrate) {
    Block& piece = ReadyToScore();
    // Top scores of 0 are passed by the first points, as they are before any answer.
    const bool failed = !GetParam().answer || GetParam().answer->status >= 400;
    EXPECT_EQ(ScoreTo(piece, 4900), failed ? 0 : 2);
    EXPECT_FALSE(gm->praised(0));
    UntilSilent();
    EXPECT_EQ(ScoreTo(piece, 21000), 3);
    EXPECT_TRUE(gm->praised(0) && gm->praised(1) && gm->praised(2));
    EXPECT_FALSE(gm->praised(3));
}
INSTANTIATE_TEST_SUITE_P(TopScores, FailedFetchTest,
                         ::testing::Values(TopScores{"no server", std::nullopt},
                                           TopScores{"refused", ScriptedServer::Answer{500, "{}"}},
                                           TopScores{"answered with top scores of 0",
                                                     ScriptedServer::Answer{200, kZeroTops}}),
                         CaseName);

// A milestone celebrates once the score is above it, not when it only reaches it: the week's
// and month's top scores as the server gave them, and the first of the ten thresholds.
using ThresholdTest = TopScoreTest;
TEST_P(ThresholdTest, AMilestoneCelebratesOnlyAboveItsScore) {
    Block& piece = ReadyToScore();
    EXPECT_EQ(gm->weekScore(), 3000);
    EXPECT_EQ(gm->monthScore(), 8000);
    struct Step {
        std::int64_t score;
        int celebrations;
        bool week, month, first;  // celebrated so far
    };
    const Step steps[] = {
        {3000, 0, false, false, false}, {3001, 1, true, false, false},
        {5000, 0, true, false, false},  {5001, 1, true, false, true},
        {8000, 0, true, false, true},   {8001, 1, true, true, true},
        {9000, 0, true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.score);
        EXPECT_EQ(ScoreTo(piece, step.score), step.celebrations);
        EXPECT_EQ(gm->weekCheck(), step.week);
        EXPECT_EQ(gm->monthCheck(), step.month);
        EXPECT_EQ(gm->praised(0), step.first);
        UntilSilent();
    }
}
INSTANTIATE_TEST_SUITE_P(
    TopScores, ThresholdTest,
    ::testing::Values(TopScores{
        "week 3000 month 8000",
        ScriptedServer::Answer{
            200, R"({"weekBetween":"w","weekScore":3000,"monthBetween":"m","monthScore":8000})"}}),
    CaseName);

// A piece's same-kind neighbours are the pieces touching it now: one that leaves no longer
// counts towards a group, and a separation from a piece that never touched it changes nothing.
TEST_F(GameSceneTest, AGroupCountsOnlyThePiecesTouchingNow) {
    UntilRunning();
    struct Event {
        bool touch;  // else a separation
        char piece;  // 'q', 'r' or 's', all of the same kind as 'p'
    };
    struct Case {
        const char* name;
        std::vector<Event> events;  // as reported to p
        std::string marked;         // pieces marked for erasing afterwards
    };
    const Case cases[] = {
        {"two neighbours make three", {{true, 'q'}, {true, 'r'}}, "pqr"},
        {"a separation from a piece that never touched",
         {{true, 'q'}, {false, 'r'}, {true, 's'}},
         "pqs"},
        {"a neighbour that left", {{true, 'q'}, {false, 'q'}, {true, 'r'}}, ""},
        {"a neighbour that left, then two others",
         {{true, 'q'}, {false, 'q'}, {true, 'r'}, {true, 's'}},
         "prs"},
    };
    float x = -5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<char, Block*> pieces;
        for (const char name : std::string("pqrs")) pieces[name] = &Piece(3, {x += 0.6f, 0, 0});
        Frames(1);
        for (const Event& e : c.events) {
            GameObject& other = pieces[e.piece]->gameObject();
            if (e.touch) {
                pieces['p']->OnCollisionEnter2D(other);
            } else {
                pieces['p']->OnCollisionExit2D(other);
            }
        }
        std::string marked;
        for (auto& [name, piece] : pieces)
            if (piece->GetDelPermit()) marked += name;
        EXPECT_EQ(marked, c.marked);
        Frames(12);  // the marked ones are erased before the next case
    }
}

TEST_F(GameSceneTest, ShakingDoesNothingWhilePausedOrAfterTheGameEnded) {
    UntilRunning();
    GameObject* box = GameObject::Find("StageBlocks");
    const Vector3 home = box->transform().position();
    // Every way to ask for a shake: the key, the right mouse button and the on-screen control.
    const auto tryShaking = [&] {
        float moved = 0;
        Press(Key::X);
        ScriptedInput::PressMouseButton(engine::MouseButton::Right);
        Frames(1);
        ScriptedInput::ReleaseMouseButton(engine::MouseButton::Right);
        gm->BlockShakeButton();
        for (int i = 0; i < 10; ++i) {
            Frames(1);
            moved = std::max(moved, std::abs(box->transform().position().x - home.x));
        }
        return moved;
    };

    Press(Key::Escape);
    Frames(25);
    ASSERT_TRUE(gm->menuDialog->GetDialogOpen());
    EXPECT_EQ(tryShaking(), 0.0f) << "the pause menu is open";
    EXPECT_EQ(gm->shakeCount(), 0);
    Press(Key::Escape);
    for (int i = 0; i < 60 && !gm->isRunning; ++i) Frames(1);
    ASSERT_TRUE(gm->isRunning);
    EXPECT_GT(tryShaking(), 0.0f) << "playing again";
    EXPECT_EQ(gm->shakeCount(), 3);

    Block& a = Piece(2, {0, 2, 0});
    Frames(1);
    GameObject::Find("StageEnd")
        ->GetComponent<StageEndTrigger>()
        ->OnCollisionEnter2D(a.gameObject());
    Frames(1);
    ASSERT_TRUE(gm->isGameOver());
    EXPECT_EQ(tryShaking(), 0.0f) << "after game over";
    EXPECT_EQ(gm->shakeCount(), 3);
}

// The piece at the line may also be erased in that frame: the game still ends there.
TEST_F(GameSceneTest, GameOverInTheFrameThePieceAtTheLineIsErased) {
    UntilRunning();
    Block& a = Piece(2, {0, 2, 0});
    Block& b = Piece(2, {1, 2, 0});
    Block& c = Piece(2, {-1, 2, 0});
    Frames(1);
    GameObject::Find("StageEnd")
        ->GetComponent<StageEndTrigger>()
        ->OnCollisionEnter2D(a.gameObject());
    a.OnCollisionEnter2D(b.gameObject());
    a.OnCollisionEnter2D(c.gameObject());
    const std::int64_t before = gm->score();
    Frames(1);
    EXPECT_TRUE(a.GetDel()) << "erased in this frame";
    EXPECT_EQ(gm->score() - before, 3 * a.point);
    EXPECT_TRUE(gm->isGameOver());
    EXPECT_EQ(gm->gameOverBlockKind(), 2);
    EXPECT_FALSE(gm->isRunning);
}

TEST_F(GameSceneTest, TouchingTheSensorFreezesThePieceAndEndsPlay) {
    UntilRunning();
    Block& a = Piece(2, {0, 0, 0});
    Frames(1);
    a.SetDynamic();
    GameObject* sensor = GameObject::Find("StageEnd");
    ASSERT_NE(sensor, nullptr);
    // The sensor's handler is called directly, so no real fall is needed. The piece freezes within
    // the call, while the manager ends play in the following frame.
    sensor->GetComponent<StageEndTrigger>()->OnCollisionEnter2D(a.gameObject());
    EXPECT_TRUE(a.gameOver);
    EXPECT_EQ(a.GetComponent<engine::Rigidbody2D>()->bodyType(), engine::RigidbodyType2D::Static);
    EXPECT_FALSE(a.GetComponent<engine::PolygonCollider2D>()->enabled());
    Frames(1);
    EXPECT_TRUE(gm->isGameOver());
    EXPECT_EQ(gm->gameOverBlockKind(), 2);
    EXPECT_FALSE(gm->isRunning);
    // The time is read after play has ended, then compared again half a second later.
    const float t = gm->gameTime();
    Frames(30);
    EXPECT_FLOAT_EQ(gm->gameTime(), t) << "the play time stops";
}

TEST_F(GameSceneTest, DroppedCatsFallAndRestOnTheFloor) {
    UntilRunning();
    // The pointer is kept from before the drop, because heldCat() no longer returns this cat
    // afterwards.
    GameObject* cat = gm->heldCat();
    Press(Key::Space);
    // Nothing is reported by hand here: 240 frames give the physics 4 s to drop the cat, bring it
    // to rest and clear its fall flag through a real contact.
    Frames(240);
    const float y = cat->transform().position().y;
    EXPECT_LT(y, -3.0f) << "fell into the box";
    EXPECT_GT(y, -4.5f) << "rests on the floor, not through it";
    EXPECT_FALSE(cat->GetComponent<Block>()->fall);
}
