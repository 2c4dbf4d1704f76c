// Records of real games, played through the box and uploaded to our own server, are always
// taken: the server's bounds on a result leave room for every game the rules allow, the
// quickest dropping of all included (drop, pause, let the refill come under the menu, resume).
#include <sqlite3.h>

#include <memory>
#include <string>

#include "engine/input/input.h"
#include "engine/store/store.h"
#include "globals/save_data.h"
#include "scenes/box_play_fixture.h"
#include "support/live_server.h"

namespace {

using engine::Key;
using engine::ScriptedInput;

class RealGameUploadTest : public BoxPlayFixture {
  protected:
    std::unique_ptr<LiveServer> live;

    void BeforeLoad() override {
        live = std::make_unique<LiveServer>(dir);
        ASSERT_TRUE(live->ok);
        RegisterSavedPlayer('u');
    }
    void TearDown() override {
        BoxPlayFixture::TearDown();
        live.reset();
    }
    // Ends the game with a cat dropped onto the line from above, and waits for the upload.
    void EndAndUpload() {
        Block& last = Piece(3, {0, 6.6f, 0});
        Frames(1);
        last.SetDynamic();
        for (int i = 0; i < 60 && !gm->isGameOver(); ++i) Frames(1);
        ASSERT_TRUE(gm->isGameOver());
        Frames(1);  // stored and uploaded one frame after the end
        ASSERT_TRUE(FramesUntilIdle());
    }
    // The results the server stored: drops and score of each.
    std::vector<std::pair<std::int64_t, std::int64_t>> Stored() const {
        std::vector<std::pair<std::int64_t, std::int64_t>> rows;
        sqlite3* db = nullptr;
        const std::string path = (dir / "server.db").string();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT create_block + cucumber, score FROM scores", -1, &s,
                               nullptr);
            while (s && sqlite3_step(s) == SQLITE_ROW)
                rows.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return rows;
    }
    // A drop by the pointer, then the pause menu in the next frame: the refill comes while it
    // is open.
    void DropUnderTheMenu(float x) {
        ASSERT_NE(gm->heldCat(), nullptr);
        const engine::Vector3 screen = engine::Camera::main()->WorldToScreenPoint({x, 0, 0});
        ScriptedInput::MovePointer({screen.x, 540});
        ScriptedInput::PressMouseButton(engine::MouseButton::Left);
        Frames(1);
        ScriptedInput::ReleaseMouseButton(engine::MouseButton::Left);
        Frames(1);  // the drop
        ScriptedInput::PressKey(Key::Escape);
        Frames(1);
        ScriptedInput::ReleaseKey(Key::Escape);
        Frames(30);
        ASSERT_FALSE(gm->isRunning);
        Press(Key::Escape);
        for (int i = 0; i < 60 && !gm->isRunning; ++i) Frames(1);
        ASSERT_TRUE(gm->isRunning);
        ASSERT_NE(gm->heldCat(), nullptr) << "refilled under the menu";
    }
};

}  // namespace

// Erasures in a combo, cats grown by falling cats of another kind, a cucumber.
TEST_F(RealGameUploadTest, AnOrdinaryGameIsTaken) {
    DealFromStart(1);
    UntilRunning();
    ASSERT_TRUE(FramesUntilIdle());
    DropAt(-0.45f);
    DropAt(0.45f);
    DropAt(0);  // all three go
    Deal(9);
    DropAt(-0.45f);
    Deal(2);
    DropAt(0.45f);
    DropAt(-3);
    DropAt(3);
    DropAt(-3);  // onto a cat of another kind: both grow
    Frames(60);
    EndAndUpload();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(gm->eraseBlockCount(), 0);
    const auto stored = Stored();
    ASSERT_EQ(stored.size(), 1u) << "the server took the record";
    EXPECT_EQ(stored[0].first, gm->blockCount() + gm->cucumberCount());
    EXPECT_EQ(stored[0].second, gm->score());
}

// Forty drops in well under a second of play time each: every refill comes under the menu.
TEST_F(RealGameUploadTest, DroppingUnderThePauseMenuIsTaken) {
    DealFromStart(1);
    UntilRunning();
    ASSERT_TRUE(FramesUntilIdle());
    const float xs[] = {-5, -3, -1, 1, 3, 5, -4, -2, 0, 2, 4};
    for (int i = 0; i < 40; ++i) {
        Deal(1 + i % 4);
        DropUnderTheMenu(xs[i % 11]);
        ASSERT_FALSE(HasFatalFailure()) << "drop " << i;
        if (gm->isGameOver()) break;
    }
    const int drops = gm->blockCount() + gm->cucumberCount();
    EXPECT_GE(drops, 20);
    EXPECT_LT(gm->gameTime(), drops * 0.4f) << "more drops than the refill allows in play time";
    if (!gm->isGameOver()) EndAndUpload();
    ASSERT_FALSE(HasFatalFailure());
    Frames(1);
    ASSERT_TRUE(FramesUntilIdle());
    const auto stored = Stored();
    ASSERT_EQ(stored.size(), 1u) << "the server took the record";
    EXPECT_EQ(stored[0].first, drops);
    EXPECT_EQ(stored[0].second, gm->score());
}
