/*
 * Writes three small JSON tables into a temporary folder and checks what a lookup returns for each
 * locale. A lookup tries the current locale, then the fallback locales in order, and gives the key
 * itself when none has a text. The tables are shared static state, so each test configures them
 * afresh in SetUp and resets the engine afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/l10n/l10n.h"
#include "support/temp_folder.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Each key is named after the locales that have it, so "ja_en" is missing from the Chinese table.
class StringTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Engine::Configure({.headless = true, .virtualClock = true});
        Write("TextData.ja.json", R"({"only_ja": "日本語だけ", "all": "全部", "ja_en": "日英"})");
        Write("TextData.en.json", R"({"all": "All", "ja_en": "Both", "en_zh": "English", "n": 5})");
        Write("TextData.zh.json", R"({"all": "全部的", "en_zh": "中文"})");
        // Folder, known locales, fallback order, then the locale to start in.
        StringTables::Configure({_dir.string(), {"ja", "en", "zh"}, {"en", "ja"}, "ja"});
    }
    void TearDown() override { Engine::ResetForTests(); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(_dir / name) << text;
    }
    // Must stay above `_dir`, which is initialised from it.
    TempFolder _folder{"l10n-tables"};
    const fs::path _dir = _folder.path();
};

TEST_F(StringTablesTest, LookupFallsBackFromCurrentToEnglishToJapaneseToTheKey) {
    struct Case {
        const char* locale;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"zh", "all", "全部的"},      {"zh", "ja_en", "Both"},    {"zh", "only_ja", "日本語だけ"},
        {"zh", "missing", "missing"}, {"en", "en_zh", "English"}, {"ja", "en_zh", "English"},
        {"ja", "ja_en", "日英"},      {"en", "n", "n"},  // not a text: as if missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key);
        ASSERT_TRUE(StringTables::SetCurrentLocale(c.locale));
        EXPECT_EQ(StringTables::Get("TextData", c.key), c.expected);
    }
    // Find looks in the one locale it is given and does not fall back.
    EXPECT_EQ(StringTables::Find("TextData", "zh", "ja_en"), std::nullopt);
}

// Choosing the current locale again succeeds silently; an unknown one is refused and changes
// nothing.
TEST_F(StringTablesTest, LocaleChangeIsAnnouncedOnlyWhenItChanges) {
    std::vector<std::string> heard;
    const int id =
        StringTables::AddLocaleChangedListener([&](const std::string& l) { heard.push_back(l); });
    EXPECT_TRUE(StringTables::SetCurrentLocale("en"));
    EXPECT_TRUE(StringTables::SetCurrentLocale("en"));
    EXPECT_FALSE(StringTables::SetCurrentLocale("fr"));
    EXPECT_EQ(StringTables::currentLocale(), "en");
    EXPECT_TRUE(StringTables::SetCurrentLocale("zh"));
    StringTables::RemoveLocaleChangedListener(id);
    EXPECT_TRUE(StringTables::SetCurrentLocale("ja"));
    EXPECT_EQ(heard, (std::vector<std::string>{"en", "zh"}));
}

// With English unreadable and Chinese gone, both lookups end at the Japanese text.
TEST_F(StringTablesTest, DamagedOrMissingTableFallsBackAndResetSelectsTheStartupLocale) {
    Write("TextData.en.json", "{ not json");
    fs::remove(_dir / "TextData.zh.json");
    StringTables::Configure({_dir.string(), {"ja", "en", "zh"}, {"en", "ja"}, "en"});
    EXPECT_EQ(StringTables::currentLocale(), "en");
    EXPECT_EQ(StringTables::Get("TextData", "all"), "全部");
    StringTables::SetCurrentLocale("zh");
    EXPECT_EQ(StringTables::Get("TextData", "ja_en"), "日英");
    // Entries added from code work even for a locale whose file is missing.
    StringTables::AddEntries("TextData", "zh", {{"ja_en", "两者"}});
    EXPECT_EQ(StringTables::Get("TextData", "ja_en"), "两者");
    Engine::ResetForTests();
    // The reset goes back to the configured "en", not to the "zh" chosen last.
    EXPECT_EQ(StringTables::currentLocale(), "en");
}

}  // namespace
}  // namespace engine
