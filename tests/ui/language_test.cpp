// The language switch on the virtual clock: delayed apply, explicit switches, the string tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/l10n/l10n.h"
#include "engine/platform/platform.h"
#include "engine/store/store.h"
#include "engine/ui/ui.h"
#include "globals/bridge.h"
#include "ui/localization.h"

namespace {

using engine::Engine;
using engine::StringTables;
namespace fs = std::filesystem;

// Runs the language switch on a headless engine with a virtual clock and a save file of its own.
// The registered title scene holds one label and one Localization whose dropdown points at that
// label, so a test reads the applied language off the label, the string tables, Bridge::language
// and the store.
class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
        // One file per test: CTest runs the cases of this suite side by side.
        _store =
            fs::path(TEST_BINARY_DIR) /
            ("language_test-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".db");
        fs::remove(_store);
        ASSERT_TRUE(engine::SaveStore::Open(_store.string()));
        // A Japanese-system start: the tables start in "ja" until the stored language applies.
        StringTables::Configure({GAME_ASSET_DIR "/l10n", {"ja", "en", "zh"}, {"en", "ja"}, "ja"});
        // Bridge::language is a global, so it is set here for every case; tests that need another
        // start value overwrite it before they load the scene.
        Bridge::language = "ja";
        // The lambda runs again at every load, so a reloaded scene starts with "scene text" and a
        // fresh Localization.
        engine::SceneManager::Register("1_Title", [] {
            auto& label = engine::GameObject::Create("LanguageLabel");
            auto& text = label.AddComponent<engine::Text>();
            text.SetText("scene text");
            auto& l = engine::GameObject::Create("Localization").AddComponent<Localization>();
            l.dropdown = &text;
        });
    }
    // The store is closed before its file is removed, because some platforms refuse to delete an
    // open file.
    void TearDown() override {
        Engine::ResetForTests();
        engine::SaveStore::Close();
        fs::remove(_store);
    }
    // Needs a loaded title scene: the results of Find and GetComponent are dereferenced unchecked.
    static Localization& Loc() {
        return *engine::GameObject::Find("Localization")->GetComponent<Localization>();
    }
    static std::string Label() {
        return engine::GameObject::Find("LanguageLabel")->GetComponent<engine::Text>()->text();
    }
    static std::string Stored() { return engine::SaveStore::LoadString("language", "<none>"); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Engine::RunFrame();
    }
    fs::path _store;
};

TEST_F(LanguageTest, StoredEnglishIsAppliedOneSecondAfterTheTitleStarts) {
    Bridge::language = "en";
    engine::SceneManager::LoadSceneNow("1_Title");
    // With the four frames below this brackets the delay: nothing may have changed after frame 58,
    // and everything must have by frame 62.
    Frames(58);  // just under 1 s of game time
    EXPECT_EQ(Label(), "scene text");
    EXPECT_EQ(StringTables::currentLocale(), "ja");
    EXPECT_EQ(Stored(), "<none>");
    Frames(4);
    EXPECT_EQ(Label(), "English");
    EXPECT_EQ(StringTables::currentLocale(), "en");
    EXPECT_EQ(Stored(), "en");
    EXPECT_EQ(StringTables::Get("TextData", "game_restart"),
              "Start a new game from the beginning?");
}

TEST_F(LanguageTest, EachSwitchSelectsStoresAndRelabelsEvenTheCurrentLanguage) {
    engine::SceneManager::LoadSceneNow("1_Title");
    Frames(1);
    struct Case {
        Language language;
        const char* code;
        const char* label;
        const char* confirmation;  // "title_confirmation_gameEnd" in that language
    };
    // The zh row expects the Japanese word 中国語 as its label, although its confirmation text is
    // Chinese.
    const Case cases[] = {
        {Language::ja, "ja", "日本語", "ゲームを終了しますか？"},  // already current
        {Language::zh, "zh", "中国語", "要退出游戏吗？"},
        {Language::en, "en", "English", "Quit the game?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Store, global and label are overwritten before every switch, so a pass cannot live on
        // values left by the previous one. This matters most for the ja row, where the locale is
        // already right and a switch that returned early would otherwise go unnoticed.
        engine::SaveStore::SaveString("language", "<none>");
        Bridge::language = "<none>";
        engine::GameObject::Find("LanguageLabel")->GetComponent<engine::Text>()->SetText("x");
        Loc().ChangedLanguage(c.language);
        EXPECT_EQ(StringTables::currentLocale(), c.code);
        EXPECT_EQ(Bridge::language, c.code);
        EXPECT_EQ(Stored(), c.code);
        EXPECT_EQ(Label(), c.label);
        EXPECT_EQ(StringTables::Get("TextData", "title_confirmation_gameEnd"), c.confirmation);
    }
    // The expected values are those left by the last row, en.
    Loc().ChangedLanguage(static_cast<Language>(7));  // no such member: nothing changes
    EXPECT_EQ(Bridge::language, "en");
    EXPECT_EQ(Label(), "English");
}

TEST_F(LanguageTest, ASwitchOutlivesTheSceneAndIsAppliedAgainOnReturn) {
    engine::SceneManager::LoadSceneNow("1_Title");
    // 70 frames lie past the delayed apply of the starting "ja", so the explicit switch to English
    // comes after it.
    Frames(70);
    Loc().ChangedLanguage(Language::en);
    // Unlike LoadSceneNow, this load needs the following frame before the new scene's label can be
    // found.
    engine::SceneManager::LoadScene("1_Title");
    Frames(1);
    EXPECT_EQ(Label(), "scene text");  // the new scene's label
    // The locale belongs to the static tables and not to the scene, so it stays English while the
    // new label still waits for its delayed apply.
    EXPECT_EQ(StringTables::currentLocale(), "en");
    Frames(70);
    EXPECT_EQ(Label(), "English");
    EXPECT_EQ(Stored(), "en");
}

TEST_F(LanguageTest, AStoredValueThatNamesNoLanguageIsNotApplied) {
    Bridge::language = "fr";
    engine::SceneManager::LoadSceneNow("1_Title");
    // About twice the delay, so an apply that was going to happen would have happened by now.
    Frames(120);
    EXPECT_EQ(Label(), "scene text");
    EXPECT_EQ(StringTables::currentLocale(), "ja");
    EXPECT_EQ(Stored(), "<none>");
    EXPECT_EQ(Bridge::language, "fr");
}

TEST(LanguageNames, MembersAndCodes) {
    for (Language l : {Language::ja, Language::en, Language::zh})
        EXPECT_EQ(LanguageFromName(LanguageName(l)), l);
    EXPECT_EQ(LanguageFromName("EN"), std::nullopt);
    EXPECT_EQ(LanguageFromName(""), std::nullopt);
}

// Every locale's table holds the same keys, all texts, among them the ones the code looks up.
TEST(TextDataTables, EveryLocaleHasEveryKey) {
    // Filled from the first locale, ja, which the other two are then compared with.
    std::set<std::string> reference;
    for (const char* locale : {"ja", "en", "zh"}) {
        SCOPED_TRACE(locale);
        std::ifstream in(std::string(GAME_ASSET_DIR "/l10n/TextData.") + locale + ".json");
        // With exceptions off, a missing or malformed file gives a discarded value, which is not
        // an object, so the assertion below reports it under the locale's trace.
        const auto doc = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(doc.is_object());
        std::set<std::string> keys;
        for (const auto& [k, v] : doc.items()) {
            // The type is tested first because get<std::string>() throws on a value that is not a
            // string.
            EXPECT_TRUE(v.is_string() && !v.get<std::string>().empty()) << k;
            keys.insert(k);
        }
        // Comparing the locales with one another cannot show a key that is missing from all three;
        // this list does so for the keys named here.
        for (const char* k : {"title_confirmation", "title_confirmation_gameEnd", "game_back_title",
                              "game_restart", "title_setting"})
            EXPECT_TRUE(keys.contains(k)) << k;
        if (reference.empty()) reference = keys;
        EXPECT_EQ(keys, reference);
    }
}

}  // namespace
