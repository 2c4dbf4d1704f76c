/*
 * Runs the save data against real SQLite files in a temporary folder. Loading a scene with a
 * SaveData object fills Bridge from SaveStore; SetSaveData then appends a finished game, and
 * UpdateSaveData brings the best score and totals up to date, so they lag behind until it is
 * called. The later tests work out the same totals separately from the stored records and compare
 * the two, also after failed reads, failed writes and damaged totals. Clock and system language
 * are fixed, which makes dates and defaults predictable.
 */
#include "globals/save_data.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "support/engine_fixture.h"
#include "support/failing_reads.h"
#include "support/temp_folder.h"

using engine::GameObject;
using engine::LocalClock;
using engine::SaveStore;

namespace {
// Used on captured stderr, where the number of line ends stands for the number of messages.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SaveDataTest : public EngineFixture {
  protected:
    // Declared before dir, which is initialised from it: members are built in the order of
    // declaration.
    TempFolder folder{"savedata-test"};
    const std::filesystem::path dir = folder.path();

    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(SaveStore::Open((dir / "save.db").string()));
        Bridge::SetDefaults(Bridge::kDefaultServerUrl);
        engine::Platform::SetSystemLocaleForTests("en");
        LocalClock::SetFixed(engine::LocalDateTime{2024, 3, 7, 9, 4, 5});
    }
    // The engine goes down before the store is closed, so its objects never outlive the open file
    // during teardown. The clock and locale overrides are static and would reach into later tests
    // if they were left set.
    void TearDown() override {
        EngineFixture::TearDown();
        SaveStore::Close();
        LocalClock::SetFixed(std::nullopt);
        engine::Platform::SetSystemLocaleForTests(std::nullopt);
    }

    // A scene holding one save-data object, as the title and game scenes do.
    static void RegisterScene() {
        engine::SceneManager::Register(
            "withSave", [] { GameObject::Create("SaveData").AddComponent<SaveData>(); });
    }
    // The reference is to the current SaveData::Instance. A test that resets the engine has to
    // call this again and drop the old reference.
    static SaveData& Load() {
        RegisterScene();
        engine::SceneManager::LoadSceneNow("withSave");
        return *SaveData::Instance;
    }
    // The counts are the same for every game, so totals are easy to work out: three games make 180
    // seconds, 12 cats, 6 shakes and 3 cucumbers.
    static SaveDataUnit Game(std::int64_t score, std::int32_t combo = 1) {
        SaveDataUnit u;
        u.year = "1999";  // ignored: the record takes today's date
        u.blockKind = 3;
        u.score = score;
        u.playtime = 60;
        u.maxCombo = combo;
        u.blockCount = 10;
        u.eraseBlockCount = 4;
        u.cucumberCount = 1;
        u.shakeCount = 2;
        return u;
    }
};
}  // namespace

TEST_F(SaveDataTest, FirstRunGivesTheLoadDefaults) {
    // A system language of "zh" or none at all falls back to "ja", although a stored "zh" is
    // accepted, as the next test shows.
    struct {
        const char* system;
        const char* language;
    } cases[] = {{"en", "en"}, {"zh", "ja"}, {"ja", "ja"}, {"", "ja"}};
    for (auto& c : cases) {
        // Clears the previous pass's SaveData object, so each load is a first one.
        engine::Engine::ResetForTests();
        engine::Platform::SetSystemLocaleForTests(std::string(c.system));
        Load();
        EXPECT_EQ(Bridge::language, c.language) << "system " << c.system;
        EXPECT_EQ(Bridge::device, "Keyboard");
        EXPECT_EQ(Bridge::bgm, 2);
        EXPECT_EQ(Bridge::se, 2);
        EXPECT_EQ(Bridge::voice, 2);
        EXPECT_FALSE(Bridge::bgmMute || Bridge::seMute || Bridge::voiceMute || Bridge::roomOwner);
        EXPECT_EQ(Bridge::playerID, 0);
        EXPECT_EQ(Bridge::playerName, "");
        EXPECT_EQ(Bridge::roomNo, "");
        // CatLevelField gives a pointer to the level of a kind, and the kinds run from 1 to 9.
        for (int k = 1; k <= 9; ++k) EXPECT_EQ(*Bridge::CatLevelField(k), 0) << k;
    }
}

TEST_F(SaveDataTest, LoadReadsEveryStoredKeyIntoBridge) {
    // The id is stored along with pass and entry, because an id lacking either of them loads as 0.
    SaveStore::SaveLong("playerID", 42);
    SaveStore::SaveString("playerName", "Mike");
    SaveStore::SaveString("pass", "secret");
    SaveStore::SaveString("entry", "20240307090405");
    SaveStore::SaveString("language", "zh");
    SaveStore::SaveInt("bgmVolume", 7);
    SaveStore::SaveBool("seMute", true);
    SaveStore::SaveString("roomNo", "AB12CD34");
    SaveStore::SaveInt("cat3_Lv", 5);
    SaveStore::SaveString("seVolume", "loud");  // mistyped: loads the default
    Load();
    EXPECT_EQ(Bridge::playerID, 42);
    EXPECT_EQ(Bridge::playerName, "Mike");
    EXPECT_EQ(Bridge::pass, "secret");
    EXPECT_EQ(Bridge::entry, "20240307090405");
    EXPECT_EQ(Bridge::language, "zh");
    EXPECT_EQ(Bridge::bgm, 7);
    EXPECT_EQ(Bridge::se, 2);
    EXPECT_TRUE(Bridge::seMute);
    EXPECT_EQ(Bridge::roomNo, "AB12CD34");
    EXPECT_EQ(Bridge::cat3_lv, 5);
}

TEST_F(SaveDataTest, RecordsCarryTodaysDateAndTheTotalsFollowThem) {
    SaveData& save = Load();
    save.SetSaveData(Game(900, 3));
    save.SetSaveData(Game(500, 7));
    // The third game ties the first at 900 but on another date, so the date shows which of the two
    // was taken.
    LocalClock::SetFixed(engine::LocalDateTime{2024, 12, 31, 23, 59, 58});
    save.SetSaveData(Game(900, 2));
    EXPECT_EQ(save.BestScore(), 0) << "appending does not update the totals";
    save.UpdateSaveData();
    EXPECT_EQ(save.BestScore(), 900);
    EXPECT_EQ(save.BestScoreDateTime(), "2024-12-31 23:59:58")
        << "a later equal score takes over the date";
    EXPECT_EQ(save.TotalTime(), 180);
    EXPECT_EQ(save.MaxCombo(), 7);
    EXPECT_EQ(save.CatCount(), 12);
    EXPECT_EQ(save.ShakeCount(), 6);
    EXPECT_EQ(save.CucumberCount(), 3);
    EXPECT_EQ(save.GetScoreCount(), 3);
    // Records are listed oldest first and numbered from 1: date, score, play time, cucumbers,
    // shakes. Month and day have no leading zero, while the time is padded to two digits.
    EXPECT_EQ(save.GetScoreData(),
              "1 : 2024/3/7/09:04:05 | 900 | 60 | 1 | 2\n"
              "2 : 2024/3/7/09:04:05 | 500 | 60 | 1 | 2\n"
              "3 : 2024/12/31/23:59:58 | 900 | 60 | 1 | 2\n");
}

TEST_F(SaveDataTest, AllZeroRecordsKeepTheLastDateAndNoRecordsGiveZeroes) {
    SaveData& save = Load();
    // With no records the best score is 0 and its date stays empty.
    save.UpdateSaveData();
    EXPECT_EQ(save.BestScore(), 0);
    EXPECT_EQ(save.BestScoreDateTime(), "");
    // A score of 0 equals the starting best and therefore takes the date, and the second zero
    // takes it again.
    save.SetSaveData(Game(0));
    LocalClock::SetFixed(engine::LocalDateTime{2025, 1, 2, 3, 4, 5});
    save.SetSaveData(Game(0));
    save.UpdateSaveData();
    EXPECT_EQ(save.BestScore(), 0);
    EXPECT_EQ(save.BestScoreDateTime(), "2025-1-2 03:04:05");
}

TEST_F(SaveDataTest, RecordsSurviveAReopenWithAllTwelveFields) {
    Load().SetSaveData(Game(1234, 5));
    // Closing and opening again makes the list below come from the file, not from memory.
    SaveStore::Close();
    ASSERT_TRUE(SaveStore::Open((dir / "save.db").string()));
    // Reads the records straight from the store, past SaveData, to see what was really written.
    const SaveStore::List list = SaveStore::LoadList(SaveData::kRecordsKey);
    ASSERT_EQ(list.found, SaveStore::Found::Yes);
    ASSERT_EQ(list.records.size(), 1u);
    const auto u = list.records[0].get<SaveDataUnit>();
    // The "1999" given by Game was replaced with the date of the fixed clock.
    EXPECT_EQ(u.year, "2024");
    EXPECT_EQ(u.month, "3");
    EXPECT_EQ(u.day, "7");
    EXPECT_EQ(u.time, "09:04:05");
    EXPECT_EQ(u.blockKind, 3);
    EXPECT_EQ(u.score, 1234);
    EXPECT_EQ(u.playtime, 60);
    EXPECT_EQ(u.maxCombo, 5);
    EXPECT_EQ(u.blockCount, 10);
    EXPECT_EQ(u.eraseBlockCount, 4);
    EXPECT_EQ(u.cucumberCount, 1);
    EXPECT_EQ(u.shakeCount, 2);
}

TEST_F(SaveDataTest, CatLevelsOnlyRise) {
    SaveData& save = Load();
    // Sets the level in memory; the stored one is set at the start of each pass.
    Bridge::cat3_lv = 5;
    struct {
        int kind, lv, expectedField;
        bool saved;
    } cases[] = {
        {3, 5, 5, false}, {3, 4, 5, false}, {3, 6, 6, true}, {0, 9, -1, false}, {10, 9, -1, false},
    };
    for (auto& c : cases) {
        // The stored level goes back to 5 each time but the one in Bridge does not, so the order
        // of the cases matters: the rise to 6 must follow the two that expect 5.
        SaveStore::SaveInt("cat3_Lv", 5);
        save.SaveCatLv(c.kind, c.lv);
        // -1 marks a kind outside 1 to 9, which has no field to look at.
        if (c.expectedField >= 0) {
            EXPECT_EQ(*Bridge::CatLevelField(c.kind), c.expectedField) << c.kind << "/" << c.lv;
        }
        // For kinds 0 and 10 this shows that the level of kind 3 was not overwritten by mistake.
        EXPECT_EQ(SaveStore::LoadInt("cat3_Lv", 0), c.saved ? c.lv : 5) << c.kind << "/" << c.lv;
    }
    for (int k = 1; k <= 9; ++k)
        if (k != 3) {
            EXPECT_EQ(*Bridge::CatLevelField(k), 0);
        }
}

TEST_F(SaveDataTest, PasswordsHaveTheLengthAndAlphabetAndDiffer) {
    const std::string alphabet = StringUtils::PASSWORD_CHARS;
    // 26 capitals, 26 small letters and 10 digits make 62.
    EXPECT_EQ(alphabet.size(), 62u);
    for (int len : {0, -3, 1, 16, 40}) {
        const std::string p = StringUtils::GeneratePassword(len);
        // Zero and negative lengths give an empty string.
        EXPECT_EQ(p.size(), static_cast<std::size_t>(std::max(len, 0))) << len;
        EXPECT_EQ(p.find_first_not_of(alphabet), std::string::npos) << p;
    }
    // Two draws of 16 characters from 62 can be equal in theory, but the chance is far too small
    // to matter.
    EXPECT_NE(StringUtils::GeneratePassword(16), StringUtils::GeneratePassword(16));
}

TEST_F(SaveDataTest, ALaterCopyLoadsEverythingButRecordsThenRemovesItself) {
    SaveData& first = Load();
    first.SetSaveData(Game(700));
    first.UpdateSaveData();
    const std::string firstCode = Bridge::code;
    EXPECT_EQ(firstCode.size(), 16u);

    // Changed in the store alone, so Bridge can get the new name only if the second copy really
    // loads.
    SaveStore::SaveString("playerName", "Renamed");
    engine::SceneManager::LoadScene("withSave");
    Frames(1);  // the load happens at the end of this frame
    EXPECT_NE(Bridge::code, firstCode) << "every load draws a new code";
    EXPECT_EQ(Bridge::playerName, "Renamed");
    EXPECT_EQ(SaveData::Instance, &first);
    // Counts the root objects that carry a SaveData: the first one, which survives the scene
    // change, and any copy the new scene brought.
    const auto copies = [] {
        int n = 0;
        for (auto* root : engine::SceneManager::RootObjects())
            if (root->GetComponent<SaveData>()) ++n;
        return n;
    };
    EXPECT_EQ(copies(), 2) << "the copy stays for its first frame";
    // The copy removes itself within its next frame, and Instance has pointed to the first object
    // all along.
    Frames(1);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(SaveData::Instance, &first);
    EXPECT_EQ(first.BestScore(), 700) << "the survivor keeps its derived values";
}

TEST_F(SaveDataTest, AnIdWithoutItsPasswordOrEntryCountsAsNotRegistered) {
    struct Case {
        const char* name;
        bool pass, entry;
        std::int64_t loadedId;
    };
    const Case cases[] = {
        {"whole identity", true, true, 81},
        {"no password", false, true, 0},
        {"no entry", true, false, 0},
        {"id alone", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Engine::ResetForTests();
        // Each case has its own file, named after it, so a pass or entry stored by an earlier case
        // cannot complete this identity.
        ASSERT_TRUE(SaveStore::Open((dir / (std::string(c.name) + ".db")).string()));
        SaveStore::SaveLong("playerID", 81);
        if (c.pass) SaveStore::SaveString("pass", std::string(40, 'p'));
        if (c.entry) SaveStore::SaveString("entry", "20240307090405");
        Load();
        // The id of 81 comes through just when both pass and entry are there; with either one
        // missing it reads 0.
        EXPECT_EQ(Bridge::playerID, c.loadedId);
    }
}

namespace {
// The best score and totals by the plain rules: every record, oldest first.
struct Expected {
    std::int64_t best = 0;
    std::string date;
    // All held in 64 bits, since the counts are 32-bit in a record but their sums may not fit.
    std::int64_t time = 0, combo = 0, cats = 0, shakes = 0, cucumbers = 0;
    // Compares all members, so a single EXPECT_EQ covers the best score, its date and every total.
    bool operator==(const Expected&) const = default;
};
// Lets GoogleTest print readable values when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Expected& e) {
    return o << e.best << " @" << e.date << " t" << e.time << " c" << e.combo << " cats" << e.cats
             << " s" << e.shakes << " k" << e.cucumbers;
}

// Works the totals out a second time from the stored records, without SaveData's own sums, so that
// a mistake there is not repeated here.
Expected ByThePlainRules() {
    Expected e;
    for (const auto& j : SaveStore::LoadList(SaveData::kRecordsKey).records) {
        const auto r = j.get<SaveDataUnit>();
        // Starting from 0 with "at least" settles the edge cases. Scores of 900, 500, 900 give the
        // date of the third game, three zeroes give the date of the last, and scores below zero
        // never count, leaving the date empty.
        if (r.score >= e.best) {
            e.best = r.score;
            e.date = r.year + "-" + r.month + "-" + r.day + " " + r.time;
        }
        e.time += r.playtime;
        if (r.maxCombo >= e.combo) e.combo = r.maxCombo;
        e.cats += r.eraseBlockCount;
        e.shakes += r.shakeCount;
        e.cucumbers += r.cucumberCount;
    }
    return e;
}

// The values are matched by position, so their order must follow the members of Expected.
Expected Derived(const SaveData& s) {
    return {s.BestScore(), s.BestScoreDateTime(), s.TotalTime(),    s.MaxCombo(),
            s.CatCount(),  s.ShakeCount(),        s.CucumberCount()};
}

// The date fields stay unset because SetSaveData fills them in. Cases that care about score and
// combo alone can rely on the other defaults.
SaveDataUnit Unit(std::int64_t score, std::int32_t combo, std::int64_t playtime = 61,
                  std::int32_t erased = 5, std::int32_t shakes = 2, std::int32_t cucumbers = 1) {
    SaveDataUnit u;
    u.blockKind = 3;
    u.score = score;
    u.playtime = playtime;
    u.maxCombo = combo;
    u.blockCount = 40;
    u.eraseBlockCount = erased;
    u.cucumberCount = cucumbers;
    u.shakeCount = shakes;
    return u;
}

std::vector<SaveDataUnit> Varied(int count) {
    // The seed is fixed, but the standard distributions and the order of evaluating arguments may
    // differ between toolchains. Tests should therefore compare with ByThePlainRules, not with
    // written-out totals.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::int64_t> score(-50, 5000), time(0, 3600);
    std::uniform_int_distribution<std::int32_t> small(0, 40);
    std::vector<SaveDataUnit> out;
    // Dividing by 50 and multiplying again rounds scores towards zero to a multiple of 50, 4999 to
    // 4950 for example. That leaves 102 possible scores, so 300 games are sure to contain equal
    // ones.
    for (int i = 0; i < count; ++i)
        out.push_back(Unit(score(random) / 50 * 50, small(random), time(random), small(random),
                           small(random), small(random)));
    return out;
}

// Stores `games` one by one, each at its own date, as finished games do.
void Play(SaveData& save, const std::vector<SaveDataUnit>& games) {
    for (std::size_t i = 0; i < games.size(); ++i) {
        const int n = static_cast<int>(i);
        // Spreads the games over valid, distinct dates: game 0 is on 2024-1-1 at 00:00:00, game 28
        // on 2024-2-1 at 04:28:16, and game 336 would open 2025. Days stop at 28 so that they
        // exist in every month. A second call starts from 2024-1-1 again, which is fine because
        // the totals go by the order of the records, not by their dates.
        LocalClock::SetFixed(engine::LocalDateTime{2024 + n / 336, 1 + n / 28 % 12, 1 + n % 28,
                                                   n % 24, n % 60, (n * 7) % 60});
        save.SetSaveData(games[i]);
    }
}
}  // namespace

TEST_F(SaveDataTest, TotalsKeptWithTheRecordsFollowThePlainRules) {
    // Half the 64-bit maximum, so two such scores or play times plus a few seconds still fit. Two
    // counts of kMax32 add up to 4294967294, which no 32-bit total could hold.
    constexpr std::int64_t kBig = std::numeric_limits<std::int64_t>::max() / 2;
    constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::vector<SaveDataUnit> games;
    };
    const Case cases[] = {
        {"no games", {}},
        {"all scores zero: the last date", {Unit(0, 0), Unit(0, 0), Unit(0, 0)}},
        {"equal top scores: the later date",
         {Unit(900, 3), Unit(500, 7), Unit(900, 2), Unit(10, 1)}},
        {"below zero never best", {Unit(-5, 0), Unit(-1, 0)}},
        {"below zero, then zero", {Unit(-5, 2), Unit(0, 0), Unit(-9, 1)}},
        {"combo ties and a best first", {Unit(7000, 9), Unit(10, 9), Unit(20, 4)}},
        {"beyond 32 bits",
         {Unit(kBig, kMax32, kBig, kMax32, kMax32, kMax32),
          Unit(kBig, 1, 5, kMax32, kMax32, kMax32)}},
        {"many varied", Varied(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Engine::ResetForTests();
        const auto file = dir / "totals.db";
        // The file is closed before it is removed, and every case then starts from an empty one.
        SaveStore::Close();
        std::filesystem::remove(file);
        ASSERT_TRUE(SaveStore::Open(file.string()));
        SaveData& save = Load();
        Play(save, c.games);
        // Taken from the records as stored, dates included, and so independent of what
        // UpdateSaveData does next.
        const Expected expected = ByThePlainRules();
        save.UpdateSaveData();
        EXPECT_EQ(Derived(save), expected) << "kept with every append";
        EXPECT_EQ(save.GetScoreCount(), static_cast<std::int32_t>(c.games.size()));

        // The same list saved without its totals, as an older build leaves it: summed afresh.
        SaveStore::SaveList(SaveData::kRecordsKey,
                            SaveStore::LoadList(SaveData::kRecordsKey).records);
        // Drops the SaveData object with the totals it holds, so the values below must come from
        // the file again.
        engine::Engine::ResetForTests();
        SaveData& fresh = Load();
        fresh.UpdateSaveData();
        EXPECT_EQ(Derived(fresh), expected) << "summed from the records";
        // ... and kept from then on, through more games.
        Play(fresh, {Unit(1, 1), Unit(0, 0)});
        // Worked out again because the two extra games changed the sums: the last value of
        // "expected" no longer applies.
        const Expected more = ByThePlainRules();
        fresh.UpdateSaveData();
        EXPECT_EQ(Derived(fresh), more) << "after more games";
    }
}

TEST_F(SaveDataTest, ASaveFileOfTheFirstFormatLoadsUnchanged) {
    // Closes the file opened in SetUp; this test builds its own with plain SQLite.
    SaveStore::Close();
    const auto file = dir / "first.db";
    {
        // The file as the first release wrote it: two games and an identity, no totals.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        const char* schema = R"(
            CREATE TABLE kv(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);
            INSERT INTO kv VALUES('playerID',3,81);
            INSERT INTO kv VALUES('playerName',4,'PLAYER');
            INSERT INTO kv VALUES('pass',4,'p');
            INSERT INTO kv VALUES('entry',4,'20240307090405');
            INSERT INTO kv VALUES('bgmVolume',2,7);
            INSERT INTO kv VALUES('playerSaveData',5,NULL);
            CREATE TABLE records(id INTEGER PRIMARY KEY, key TEXT NOT NULL, record TEXT NOT NULL);
            INSERT INTO records VALUES(1,'playerSaveData','{"blockCount":10,"blockKind":3,"cucumberCount":1,"day":"7","eraseBlockCount":4,"maxCombo":3,"month":"3","playtime":60,"score":900,"shakeCount":2,"time":"09:04:05","year":"2024"}');
            INSERT INTO records VALUES(2,'playerSaveData','{"blockCount":11,"blockKind":3,"cucumberCount":2,"day":"31","eraseBlockCount":5,"maxCombo":7,"month":"12","playtime":61,"score":500,"shakeCount":3,"time":"23:59:58","year":"2024"}');
            CREATE INDEX records_by_key ON records(key, id);
            PRAGMA application_id=1398162515;)";
        // Runs all the statements at once; the first failing one would stop the rest and fail the
        // test here.
        ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
        // The connection is closed before SaveStore opens the same file.
        sqlite3_close(db);
    }
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(SaveStore::Open(file.string()));
    SaveData& save = Load();
    // Opening and loading the old layout must not print a single message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Bridge::playerID, 81);
    EXPECT_EQ(Bridge::pass, "p");
    EXPECT_EQ(Bridge::bgm, 7);
    save.UpdateSaveData();
    // The two rows add up to 60 + 61 = 121 seconds, 4 + 5 = 9 cats, 2 + 3 = 5 shakes and 1 + 2 = 3
    // cucumbers. The best is 900 from the first row, the combo 7 from the second.
    EXPECT_EQ(Derived(save), (Expected{900, "2024-3-7 09:04:05", 121, 7, 9, 5, 3}));
    // Ties the best score. The clock from SetUp stands at 2024-3-7 09:04:05, the same moment as
    // the first row, so the date reads the same whichever game holds it.
    save.SetSaveData(Unit(900, 1, 10, 1, 1, 1));
    save.UpdateSaveData();
    EXPECT_EQ(Derived(save), (Expected{900, "2024-3-7 09:04:05", 131, 7, 10, 6, 4}));
    EXPECT_EQ(save.GetScoreCount(), 3);
}

TEST_F(SaveDataTest, AFailedReadNeverShrinksTheRecordsNorClearsTheTotals) {
    SaveStore::Close();
    FailingReads faults;
    // Locals are destroyed in reverse order, so this closes the store while faults still exists,
    // even when an ASSERT leaves the test early.
    const struct CloseFirst {
        ~CloseFirst() { SaveStore::Close(); }  // the file goes before the faults do
    } closeFirst;
    ASSERT_TRUE(SaveStore::Open((dir / "save.db").string()));
    SaveData& save = Load();
    Play(save, {Unit(900, 3), Unit(500, 7)});
    save.UpdateSaveData();
    const Expected before = Derived(save);
    ASSERT_EQ(before.best, 900);

    ::testing::internal::CaptureStderr();
    // Makes the next read fail. The check that none is pending proves that the call really met the
    // fault and did not pass without reading.
    faults.FailNext(1);
    save.UpdateSaveData();
    EXPECT_EQ(faults.pending(), 0);
    EXPECT_EQ(Derived(save), before) << "the values stay as they were";
    faults.FailNext(1);
    save.SetSaveData(Unit(1000, 1));
    EXPECT_EQ(faults.pending(), 0);
    // Both failed calls together print one line.
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);

    EXPECT_EQ(save.GetScoreCount(), 3) << "the game is added to the stored ones";
    save.UpdateSaveData();
    // The game stored during the failed read is counted in the totals as well, not merely kept in
    // the list.
    EXPECT_EQ(Derived(save), ByThePlainRules());
    EXPECT_EQ(save.BestScore(), 1000);

    faults.FailNext(1);
    EXPECT_EQ(save.GetScoreCount(), 3) << "a failed reload keeps the records last loaded";
    EXPECT_EQ(faults.pending(), 0);
}

TEST_F(SaveDataTest, AGameWhoseSaveFailsLeavesRecordsAndTotalsAsTheyWere) {
    SaveData& save = Load();
    Play(save, {Unit(900, 3), Unit(500, 7)});
    save.UpdateSaveData();
    const Expected before = Derived(save);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "save.db").c_str(), &db), SQLITE_OK);
        // A trigger is part of the database file, so one added through this second connection also
        // acts on the store's own. It aborts any update of a kv row whose new type is 5, while the
        // records table has no trigger of its own.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER fail BEFORE UPDATE ON kv WHEN NEW.type = 5"
                               " BEGIN SELECT RAISE(ABORT, 'totals'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ::testing::internal::CaptureStderr();
    save.SetSaveData(Unit(5000, 9));
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);
    // Still 2: the new record was not kept without its totals, so the two are saved together or
    // not at all.
    EXPECT_EQ(save.GetScoreCount(), 2);
    save.UpdateSaveData();
    EXPECT_EQ(Derived(save), before);
}

TEST_F(SaveDataTest, KeptTotalsOfAnotherShapeAreSummedAfresh) {
    SaveData& save = Load();
    Play(save, {Unit(900, 3), Unit(500, 7)});
    // A null, a plain string, an object with most keys missing, and one with every key but the
    // best score as text. None may be taken for valid totals.
    const nlohmann::json shapes[] = {
        nullptr,
        "totals",
        {{"bestScore", 1}},
        {{"bestScore", "900"},
         {"bestScoreDateTime", ""},
         {"totalTime", 0},
         {"maxCombo", 0},
         {"catCount", 0},
         {"shakeCount", 0},
         {"cucumberCount", 0}},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.dump());
        // Overwrites just the kept totals; the records they were made from stay as they are.
        ASSERT_TRUE(SaveStore::Save(SaveStore::Writes().Summary(SaveData::kRecordsKey, shape)));
        save.UpdateSaveData();
        EXPECT_EQ(Derived(save), ByThePlainRules());
        // The score of 0 leaves the best at 900, but the game adds 61 seconds, 5 cats, 2 shakes
        // and 1 cucumber, so leaving it out would show in the totals.
        save.SetSaveData(Unit(0, 0));  // and the game after it is counted
        save.UpdateSaveData();
        EXPECT_EQ(Derived(save), ByThePlainRules());
    }
}
