#include <filesystem>
#include <set>
#include <string>

#include "engine/platform/platform.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "globals/save_data.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"

using engine::GameObject;
using engine::LocalClock;
using engine::SaveStore;

namespace {
class SaveDataTest : public EngineFixture {
protected:
    TempFolder folder{"savedata-test"};
    const std::filesystem::path dir = folder.path();

    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(SaveStore::Open((dir / "save.db").string()));
        Bridge::SetDefaults(Bridge::kDefaultServerUrl);
        engine::Platform::SetSystemLanguageForTests("en");
        LocalClock::SetFixed(engine::LocalDateTime{2024, 3, 7, 9, 4, 5});
    }
    void TearDown() override {
        EngineFixture::TearDown();
        SaveStore::Close();
        LocalClock::SetFixed(std::nullopt);
        engine::Platform::SetSystemLanguageForTests(std::nullopt);
    }

    // A scene holding one save-data object, as the title and game scenes do.
    static void RegisterScene() {
        engine::SceneManager::Register("withSave", [] { GameObject::Create("SaveData").AddComponent<SaveData>(); });
    }
    static SaveData& Load() {
        RegisterScene();
        engine::SceneManager::LoadSceneNow("withSave");
        return *SaveData::Instance;
    }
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
    struct { const char* system; const char* language; } cases[] = {{"en", "en"}, {"zh", "ja"}, {"ja", "ja"}, {"", "ja"}};
    for (auto& c : cases) {
        engine::Engine::ResetForTests();
        engine::Platform::SetSystemLanguageForTests(std::string(c.system));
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
        for (int k = 1; k <= 9; ++k) EXPECT_EQ(*Bridge::CatLevelField(k), 0) << k;
    }
}

TEST_F(SaveDataTest, LoadReadsEveryStoredKeyIntoBridge) {
    SaveStore::SaveLong("playerID", 42);
    SaveStore::SaveString("playerName", "Mike");
    SaveStore::SaveString("language", "zh");
    SaveStore::SaveInt("bgmVolume", 7);
    SaveStore::SaveBool("seMute", true);
    SaveStore::SaveString("roomNo", "AB12CD34");
    SaveStore::SaveInt("cat3_Lv", 5);
    SaveStore::SaveString("seVolume", "loud");  // mistyped: loads the default
    Load();
    EXPECT_EQ(Bridge::playerID, 42);
    EXPECT_EQ(Bridge::playerName, "Mike");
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
    LocalClock::SetFixed(engine::LocalDateTime{2024, 12, 31, 23, 59, 58});
    save.SetSaveData(Game(900, 2));
    EXPECT_EQ(save.BestScore(), 0) << "appending does not update the totals";
    save.UpdateSaveData();
    EXPECT_EQ(save.BestScore(), 900);
    EXPECT_EQ(save.BestScoreDateTime(), "2024-12-31 23:59:58") << "a later equal score takes over the date";
    EXPECT_EQ(save.TotalTime(), 180);
    EXPECT_EQ(save.MaxCombo(), 7);
    EXPECT_EQ(save.CatCount(), 12);
    EXPECT_EQ(save.ShakeCount(), 6);
    EXPECT_EQ(save.CucumberCount(), 3);
    EXPECT_EQ(save.GetScoreCount(), 3);
    EXPECT_EQ(save.GetScoreData(),
              "1 : 2024/3/7/09:04:05 | 900 | 60 | 1 | 2\n"
              "2 : 2024/3/7/09:04:05 | 500 | 60 | 1 | 2\n"
              "3 : 2024/12/31/23:59:58 | 900 | 60 | 1 | 2\n");
}

TEST_F(SaveDataTest, AllZeroRecordsKeepTheLastDateAndNoRecordsGiveZeroes) {
    SaveData& save = Load();
    save.UpdateSaveData();
    EXPECT_EQ(save.BestScore(), 0);
    EXPECT_EQ(save.BestScoreDateTime(), "");
    save.SetSaveData(Game(0));
    LocalClock::SetFixed(engine::LocalDateTime{2025, 1, 2, 3, 4, 5});
    save.SetSaveData(Game(0));
    save.UpdateSaveData();
    EXPECT_EQ(save.BestScore(), 0);
    EXPECT_EQ(save.BestScoreDateTime(), "2025-1-2 03:04:05");
}

TEST_F(SaveDataTest, RecordsSurviveAReopenWithAllTwelveFields) {
    Load().SetSaveData(Game(1234, 5));
    SaveStore::Close();
    ASSERT_TRUE(SaveStore::Open((dir / "save.db").string()));
    auto list = SaveStore::LoadList(SaveData::kRecordsKey);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    const auto u = (*list)[0].get<SaveDataUnit>();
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
    Bridge::cat3_lv = 5;
    struct { int kind, lv, expectedField; bool saved; } cases[] = {
        {3, 5, 5, false}, {3, 4, 5, false}, {3, 6, 6, true}, {0, 9, -1, false}, {10, 9, -1, false},
    };
    for (auto& c : cases) {
        SaveStore::SaveInt("cat3_Lv", 5);
        save.SaveCatLv(c.kind, c.lv);
        if (c.expectedField >= 0) {
            EXPECT_EQ(*Bridge::CatLevelField(c.kind), c.expectedField) << c.kind << "/" << c.lv;
        }
        EXPECT_EQ(SaveStore::LoadInt("cat3_Lv", 0), c.saved ? c.lv : 5) << c.kind << "/" << c.lv;
    }
    for (int k = 1; k <= 9; ++k)
        if (k != 3) {
            EXPECT_EQ(*Bridge::CatLevelField(k), 0);
        }
}

TEST_F(SaveDataTest, PasswordsHaveTheLengthAndAlphabetAndDiffer) {
    const std::string alphabet = StringUtils::PASSWORD_CHARS;
    EXPECT_EQ(alphabet.size(), 62u);
    for (int len : {0, -3, 1, 16, 40}) {
        const std::string p = StringUtils::GeneratePassword(len);
        EXPECT_EQ(p.size(), static_cast<std::size_t>(std::max(len, 0))) << len;
        EXPECT_EQ(p.find_first_not_of(alphabet), std::string::npos) << p;
    }
    EXPECT_NE(StringUtils::GeneratePassword(16), StringUtils::GeneratePassword(16));
}

TEST_F(SaveDataTest, ALaterCopyLoadsEverythingButRecordsThenRemovesItself) {
    SaveData& first = Load();
    first.SetSaveData(Game(700));
    first.UpdateSaveData();
    const std::string firstCode = Bridge::code;
    EXPECT_EQ(firstCode.size(), 16u);

    SaveStore::SaveString("playerName", "Renamed");
    engine::SceneManager::LoadScene("withSave");
    Frames(1);  // the load happens at the end of this frame
    EXPECT_NE(Bridge::code, firstCode) << "every load draws a new code";
    EXPECT_EQ(Bridge::playerName, "Renamed");
    EXPECT_EQ(SaveData::Instance, &first);
    const auto copies = [] {
        int n = 0;
        for (auto* root : engine::SceneManager::RootObjects())
            if (root->GetComponent<SaveData>()) ++n;
        return n;
    };
    EXPECT_EQ(copies(), 2) << "the copy stays for its first frame";
    Frames(1);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(SaveData::Instance, &first);
    EXPECT_EQ(first.BestScore(), 700) << "the survivor keeps its derived values";
}
