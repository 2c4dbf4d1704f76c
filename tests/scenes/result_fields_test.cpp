// A game played through the real box against our own server: the finished game's counters
// reach their own fields in the stored record and in the upload, and the server's week and
// month tops decide when the celebrations fire.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/net/http.h"
#include "engine/store/store.h"
#include "globals/save_data.h"
#include "online/server_protocol.h"
#include "online/server_request.h"
#include "scenes/box_play_fixture.h"
#include "support/live_server.h"

namespace {

class ServedPlayTest : public BoxPlayFixture {
  protected:
    std::unique_ptr<LiveServer> live;
    std::atomic<std::time_t> serverNow{0};

    void BeforeLoad() override {
        ServerDay(12, 26);
        live = std::make_unique<LiveServer>(dir, [this](server::ServerOptions& options) {
            options.clock = [this] { return std::chrono::system_clock::from_time_t(serverNow); };
        });
        ASSERT_TRUE(live->ok);
        RegisterSavedPlayer('p');
        Seed();
    }
    void TearDown() override {
        BoxPlayFixture::TearDown();
        live.reset();
    }
    // Scores uploaded before this game; the scene's own top-score request comes after them.
    virtual void Seed() {}

    // Noon of a day of 2026 on the server's clock.
    void ServerDay(int month, int day) {
        std::tm noon{};
        noon.tm_year = 2026 - 1900;
        noon.tm_mon = month - 1;
        noon.tm_mday = day;
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        serverNow = std::mktime(&noon);
    }
    // An earlier game of this player's with `score`, uploaded on the given day.
    void Upload(int month, int day, std::int64_t score) {
        ServerDay(month, day);
        bool done = false;
        ServerRequest::SendOutlivingScene(
            RankingData{std::to_string(Bridge::playerID), "3", std::to_string(score), "60", "1",
                        "10", "3", "0", "0", Bridge::ver},
            [&](const ServerResult<NoReply>& r) {
                EXPECT_EQ(r.outcome, ServerOutcome::Success);
                done = true;
            });
        ASSERT_TRUE(FramesUntil([&] { return done; }));
    }
    // The latest result row the server stored, column by column.
    nlohmann::json LastStoredResult() const {
        nlohmann::json row;
        sqlite3* db = nullptr;
        const std::string path = (dir / "server.db").string();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return row;
        }
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT player_id, block, score, play_time, max_combo, create_block, "
                           "erase_block, cucumber, shake, ver FROM scores ORDER BY id DESC LIMIT 1",
                           -1, &s, nullptr);
        if (s && sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const std::string name = sqlite3_column_name(s, i);
                if (sqlite3_column_type(s, i) == SQLITE_TEXT)
                    row[name] = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                else
                    row[name] = sqlite3_column_int64(s, i);
            }
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return row;
    }
    // Banks `points` into the score through a piece's growth points, as the scan does.
    void Bank(std::int64_t points) {
        Block& piece = Piece(6, {0, 0, 0});
        Frames(1);
        piece.lvUpScore = static_cast<std::int32_t>(points);
        Frames(1);
        piece.gameObject().SetActive(false);
    }
};

}  // namespace

// Two erasures in one combo, a cucumber, a cat of another kind and three shakes: every counter
// differs from the others and none is 0.
TEST_F(ServedPlayTest, TheResultReachesItsFieldsInTheRecordAndTheUpload) {
    const std::int64_t registered = Bridge::playerID;
    ASSERT_NE(registered, 0);
    Bridge::ver = "1.4.2";  // the title's version label sets it
    DealFromStart(1);
    UntilRunning();
    ASSERT_TRUE(FramesUntilIdle()) << "the top scores have answered";
    for (int i = 0; i < 3; ++i) Press(engine::Key::X);  // shakes, while the box is empty
    Frames(30);

    // Each Deal shows two drops later (the held and the preview cat are made already).
    DropAt(-0.45f);  // drop 1, kind 1
    DropAt(0.45f);   // drop 2, kind 1
    DropAt(0);       // drop 3, kind 1: falls between the two, all three go
    Frames(60);
    ASSERT_EQ(gm->eraseBlockCount(), 3);
    DropAt(-0.45f);  // drop 4
    Deal(9);
    DropAt(0.45f);  // drop 5
    Deal(2);
    DropAt(0);  // drop 6: the second erase inside the window, combo 2
    Frames(60);
    ASSERT_EQ(gm->combo(), 2);
    DropAt(-4);  // drop 7, the cucumber
    DropAt(4);   // drop 8, kind 2
    Frames(60);

    // The play time reaches 40 s; then a cat dropped onto the sensor from above ends the game.
    while (gm->gameTime() < 40.2f) Frames(1);
    Block& last = Piece(3, {0, 6.6f, 0});
    Frames(1);
    last.SetDynamic();
    for (int i = 0; i < 60 && !gm->isGameOver(); ++i) Frames(1);
    ASSERT_TRUE(gm->isGameOver());
    EXPECT_TRUE(last.gameOver) << "ended by its contact with the sensor";

    EXPECT_EQ(gm->score(), 90) << "3 x 10 at combo 0, then 3 x 10 x 2";
    EXPECT_EQ(gm->maxCombo(), 2);
    EXPECT_EQ(gm->blockCount(), 7);
    EXPECT_EQ(gm->eraseBlockCount(), 6);
    EXPECT_EQ(gm->cucumberCount(), 1);
    EXPECT_EQ(gm->shakeCount(), 3);

    Frames(1);  // stored and uploaded one frame after the end
    const nlohmann::json records = engine::SaveStore::LoadList(SaveData::kRecordsKey).records;
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& r = records[0];
    EXPECT_EQ(r["blockKind"], 3);
    EXPECT_EQ(r["score"], 90);
    EXPECT_EQ(r["playtime"], 40);
    EXPECT_EQ(r["maxCombo"], 2);
    EXPECT_EQ(r["blockCount"], 7);
    EXPECT_EQ(r["eraseBlockCount"], 6);
    EXPECT_EQ(r["cucumberCount"], 1);
    EXPECT_EQ(r["shakeCount"], 3);

    ASSERT_TRUE(FramesUntilIdle());
    const nlohmann::json expected = {
        {"player_id", registered}, {"block", 3},     {"score", 90},
        {"play_time", 40},         {"max_combo", 2}, {"create_block", 7},
        {"erase_block", 6},        {"cucumber", 1},  {"shake", 3},
        {"ver", "1.4.2"}};
    EXPECT_EQ(LastStoredResult(), expected) << "what reached the server";
}

// This week's best is 300, this month's 900 (on a day of last week), last month's 5000. The
// week celebration waits for a score above 300, the month one for a score above 900.
class CelebrationsTest : public ServedPlayTest {
  protected:
    void Seed() override {
        Upload(11, 30, 5000);
        Upload(12, 20, 900);
        Upload(12, 22, 300);
        Upload(12, 23, 120);
        ServerDay(12, 26);
    }
};

TEST_F(CelebrationsTest, TheServersWeekAndMonthTopsDecideWhenTheyFire) {
    UntilRunning();
    ASSERT_TRUE(FramesUntil([&] { return gm->monthScore() != 0; }));
    EXPECT_EQ(gm->weekScore(), 300);
    EXPECT_EQ(gm->monthScore(), 900);
    struct Step {
        std::int64_t score;
        bool week, month;
    };
    for (const Step s : {Step{300, false, false}, Step{301, true, false}, Step{900, true, false},
                         Step{901, true, true}}) {
        Bank(s.score - gm->score());
        ASSERT_EQ(gm->score(), s.score);
        EXPECT_EQ(gm->weekCheck(), s.week) << "at " << s.score;
        EXPECT_EQ(gm->monthCheck(), s.month) << "at " << s.score;
    }
    EXPECT_FALSE(gm->praised(0)) << "the first milestone is 5000";
}
