// Play through the real box: cats dropped by the pointer fall under physics, and every growth,
// erase and the end of play come from the contacts the physics step reports. Also the rules
// that a hand-made contact cannot show: each kind's own data, the draw, the combo's window.
#include <algorithm>
#include <map>

#include "engine/time/time.h"
#include "scenes/box_play_fixture.h"

using engine::GameObject;
using PlayThroughBoxTest = BoxPlayFixture;

TEST_F(PlayThroughBoxTest, APileThatReachesTheLineEndsPlayThroughTheSensor) {
    // The drawn line is the sensor's lower face.
    GameObject* sensor = GameObject::Find("StageEnd");
    ASSERT_NE(sensor, nullptr);
    const auto* face = sensor->GetComponent<engine::BoxCollider2D>();
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->isTrigger()) << "a solid sensor, as the contacts need";
    EXPECT_NEAR(sensor->transform().position().y - face->size().y / 2, LineY(), 1e-4);

    UntilRunning();
    std::vector<Block*> dropped;
    float highestBefore = -1e9f;
    for (int i = 0; i < 200 && !gm->isGameOver(); ++i) {
        for (Block* b : dropped)
            if (b->gameObject().activeSelf()) highestBefore = std::max(highestBefore, Top(*b));
        Deal(1 + i % 8);
        dropped.push_back(&DropAt(-5.5f + static_cast<float>((i * 7) % 12)));
    }
    ASSERT_TRUE(gm->isGameOver()) << "the box never filled";
    EXPECT_FALSE(gm->isRunning);
    EXPECT_GT(dropped.size(), 30u) << "a pile, not one cat, reached the line";
    EXPECT_LT(highestBefore, LineY()) << "the pile stayed below the line until the end";

    // Every cat that touched the sensor (two may, in one step) froze where it touched the line
    // from below; a growth still under way may swell it on a little.
    std::vector<int> frozenKinds;
    for (const Block* b : dropped) {
        if (!b->gameOver) continue;
        frozenKinds.push_back(b->kind);
        EXPECT_GT(Top(*b), LineY() - 0.02f);
        EXPECT_LT(b->transform().position().y, LineY());
        EXPECT_EQ(b->GetComponent<engine::Rigidbody2D>()->bodyType(),
                  engine::RigidbodyType2D::Static);
        EXPECT_FALSE(b->GetComponent<engine::PolygonCollider2D>()->enabled());
    }
    ASSERT_FALSE(frozenKinds.empty());
    EXPECT_NE(std::find(frozenKinds.begin(), frozenKinds.end(), gm->gameOverBlockKind()),
              frozenKinds.end());
    const std::int32_t drops = gm->blockCount() + gm->cucumberCount();
    Frames(60);
    EXPECT_EQ(gm->blockCount() + gm->cucumberCount(), drops) << "no more drops after the end";
}

TEST_F(PlayThroughBoxTest, ADroppedCatGrowsTheCatItLandsOn) {
    DealFromStart(1);
    UntilRunning();
    Deal(5);
    Block& below = DropAt(-3);
    DropAt(3);  // the second cat of kind 1, away from the first
    Frames(60);
    ASSERT_FALSE(below.fall) << "resting on the floor";
    const float belowBase = below.transform().localScale().x;
    Block& falling = DropAt(-3);
    ASSERT_EQ(falling.kind, 5);
    const float fallingBase = falling.transform().localScale().x;
    Frames(60);
    EXPECT_EQ(below.blockHitCount(), 1);
    EXPECT_EQ(falling.blockHitCount(), 1);
    EXPECT_FALSE(falling.fall);
    // Kind 1 grows 0.4 of its start scale per hit, kind 5 0.3 of its own.
    EXPECT_NEAR(below.transform().localScale().x, belowBase * 1.4f, 1e-4);
    EXPECT_NEAR(falling.transform().localScale().x, fallingBase * 1.3f, 1e-4);
    EXPECT_EQ(gm->score(), 0) << "the first hits bank nothing";
}

TEST_F(PlayThroughBoxTest, ACatThatFallsBetweenTwoOfItsKindErasesAllThree) {
    DealFromStart(1);
    UntilRunning();
    // Kind 1 is 0.69 wide: two cats 0.9 apart leave a gap the third cannot pass.
    Block& left = DropAt(-0.45f);
    Block& right = DropAt(0.45f);
    Frames(30);
    ASSERT_FALSE(left.GetDelPermit() || right.GetDelPermit()) << "two alone are never marked";
    Block& middle = DropAt(0);
    Frames(60);
    for (Block* b : {&left, &middle, &right}) {
        EXPECT_TRUE(b->GetDel());
        EXPECT_FALSE(b->gameObject().activeSelf()) << "shrunk and switched off";
    }
    EXPECT_EQ(gm->eraseBlockCount(), 3);
    EXPECT_EQ(gm->score(), 30) << "three of 10 points at level 1, no combo running";
    EXPECT_EQ(gm->combo(), 1);
}

// Each kind's points and growth class as the scene's templates give them: three of a kind at
// level 1 erased with no combo running score three times its points; one hit grows it by its
// class's share of its start scale.
TEST_F(PlayThroughBoxTest, EachKindScoresAndGrowsByItsOwnData) {
    struct Kind {
        int kind;
        int points;
        float growth;
    };
    const Kind kinds[] = {{1, 10, 0.4f}, {2, 20, 0.4f},  {3, 30, 0.4f},
                          {4, 40, 0.3f}, {5, 50, 0.3f},  {6, 60, 0.3f},
                          {7, 80, 0.2f}, {8, 100, 0.2f}, {9, 5, 0.2f}};
    UntilRunning();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        std::vector<Block*> three;
        for (int i = 0; i < 3; ++i)
            three.push_back(&Piece(k.kind, {static_cast<float>(i) * 2 - 2, 0, 0}));
        Block& grower = Piece(k.kind, {4, 0, 0});
        Frames(1);
        EXPECT_EQ(three[0]->kind, k.kind);
        three[1]->OnCollisionEnter2D(three[0]->gameObject());
        three[1]->OnCollisionEnter2D(three[2]->gameObject());
        const float base = grower.transform().localScale().x;
        grower.Growing();
        const std::int64_t before = gm->score();
        Frames(7);
        EXPECT_EQ(gm->score() - before, 3 * k.points);
        EXPECT_NEAR(grower.transform().localScale().x, base * (1 + k.growth), 1e-4);
        while (gm->combo() != 0) Frames(60);  // the next kind again scores without a combo
        grower.gameObject().SetActive(false);
    }
}

// The next cat is drawn from the clock: over ten minutes of draws every kind comes about as
// often as the others, the cucumber too.
TEST_F(PlayThroughBoxTest, TheDrawDealsEveryKindAlike) {
    std::map<int, int> seen;
    const int draws = 600;
    for (int i = 0; i < draws; ++i) {
        engine::LocalClock::SetFixed(engine::LocalDateTime{2026, 12, 26, 10, i / 60, i % 60});
        ++seen[gm->GetBlockKind()];
    }
    for (int k = 0; k < 9; ++k)
        EXPECT_GT(seen[k], draws / 9 / 2) << "template " << k << " (kind " << k + 1 << ")";
    EXPECT_EQ(seen.size(), 9u) << "nothing outside the nine templates";
}

// Dropping as a player does, a second apart: the cats dealt vary, the cucumber comes, and each
// drop counts as a cat or as a cucumber by its kind.
TEST_F(PlayThroughBoxTest, DropsCountCatsAndCucumbersByTheKindDealt) {
    UntilRunning();
    std::map<int, int> kinds;
    for (int i = 0; i < 36 && !gm->isGameOver(); ++i) {
        engine::LocalClock::SetFixed(engine::LocalDateTime{2026, 12, 26, 10, 1, i});
        ++kinds[DropAt(-5.5f + static_cast<float>((i * 5) % 12)).kind];
    }
    EXPECT_GE(kinds.size(), 7u) << "the cats dealt vary";
    EXPECT_GE(kinds[9], 1) << "the cucumber is dealt";
    EXPECT_EQ(gm->cucumberCount(), kinds[9]);
    int cats = 0;
    for (auto [kind, n] : kinds) cats += kind == 9 ? 0 : n;
    EXPECT_EQ(gm->blockCount(), cats);
}

// A combo lives its whole window: 6 s, and 2 s more for every cat beyond three erased in the
// frame that started it. It ends in the first frame that begins past the window.
TEST_F(PlayThroughBoxTest, TheComboLivesItsWholeWindow) {
    struct Case {
        int erased;
        int seconds;
    };
    UntilRunning();
    for (const Case c : {Case{3, 6}, Case{4, 8}, Case{5, 10}, Case{6, 12}}) {
        SCOPED_TRACE(c.erased);
        std::vector<Block*> group;
        for (int i = 0; i < c.erased; ++i)
            group.push_back(&Piece(2, {static_cast<float>(i) - 3, 0, 0}));
        Frames(1);
        for (int i = 1; i < c.erased; ++i)
            group[0]->OnCollisionEnter2D(group[static_cast<std::size_t>(i)]->gameObject());
        Frames(1);  // the scoring frame, the window's first
        ASSERT_EQ(gm->combo(), 1);
        Frames(60 * c.seconds - 1);
        EXPECT_EQ(gm->combo(), 1) << "still alive in the window's last frame";
        Frames(2);
        EXPECT_EQ(gm->combo(), 0) << "over right after it";
        EXPECT_EQ(gm->maxCombo(), 1);
    }
}

// The window counts only running frames: the pause menu freezes it.
TEST_F(PlayThroughBoxTest, ThePauseMenuFreezesTheComboWindow) {
    UntilRunning();
    std::vector<Block*> three;
    for (int i = 0; i < 3; ++i) three.push_back(&Piece(3, {static_cast<float>(i) * 2 - 2, 0, 0}));
    Frames(1);
    three[1]->OnCollisionEnter2D(three[0]->gameObject());
    three[1]->OnCollisionEnter2D(three[2]->gameObject());
    Frames(1);
    ASSERT_EQ(gm->combo(), 1);
    int running = 1;  // the scoring frame
    for (; running < 60 * 2; ++running) Frames(1);

    Press(engine::Key::Escape);
    ASSERT_FALSE(gm->isRunning);
    Frames(60 * 10);
    EXPECT_EQ(gm->combo(), 1) << "ten paused seconds take nothing off the window";
    Press(engine::Key::Escape);
    for (int i = 0; i < 60 && !gm->isRunning; ++i) Frames(1);
    ASSERT_TRUE(gm->isRunning);
    while (gm->combo() == 1 && running < 60 * 20) {
        Frames(1);
        ++running;
    }
    EXPECT_NEAR(running, 60 * 6, 2) << "the combo ended after six running seconds";
}
