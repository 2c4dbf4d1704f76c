/*
 * Checks the static state in Bridge that the rest of the game reads: screen metrics derived from
 * Screen, the cat voice tables, the startup defaults and the server address. Metrics go in through
 * Screen::SetMetrics and come out through Bridge::SetScreen, while LogTest::Init does the whole
 * setup in one call. As this state outlives a test, each test first sets what it reads, and those
 * that change the screen size or the server address to unusual values put them back.
 */
#include "globals/bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "engine/core/engine.h"
#include "engine/platform/screen.h"

using engine::Rect;
using engine::Screen;

namespace {
// One screen in pixels, with its safe area, and the values Bridge should derive from it in game
// units.
struct ScreenCase {
    const char* name;
    int width, height;
    Rect safe;
    float rate;
    engine::Vector2 size, min, max;
};

// The tolerance covers expected values rounded to two decimals, such as 498.46 for 1080 / (2340 /
// 1080).
void ExpectNear(engine::Vector2 actual, engine::Vector2 expected, const char* what,
                const char* name) {
    EXPECT_NEAR(actual.x, expected.x, 0.01f) << name << " " << what << ".x";
    EXPECT_NEAR(actual.y, expected.y, 0.01f) << name << " " << what << ".y";
}
}  // namespace

TEST(BridgeScreen, MetricsCoverTheScreenAndRespectTheSafeArea) {
    // In these cases the rate is the larger of width / 1920 and height / 1080, and the size is the
    // pixels divided by it. The notch case gives max(1.25, 1) = 1.25 and 1920 x 864; its safe area
    // starts at 120 / 1.25 = 96, so the minimum x is 96 - 960 = -864. In the inset case y = 40
    // raises the minimum by 30, from -540 to -510.
    const ScreenCase cases[] = {
        {"1920x1080", 1920, 1080, {0, 0, 1920, 1080}, 1.0f, {1920, 1080}, {-960, -540}, {960, 540}},
        {"1024x768",
         1024,
         768,
         {0, 0, 1024, 768},
         768.0f / 1080,
         {1440, 1080},
         {-720, -540},
         {720, 540}},
        {"2400x1080 notch",
         2400,
         1080,
         {120, 0, 2160, 1080},
         1.25f,
         {1920, 864},
         {-864, -432},
         {864, 432}},
        {"2560x1440 inset",
         2560,
         1440,
         {0, 40, 2560, 1400},
         1440.0f / 1080,
         {1920, 1080},
         {-960, -510},
         {960, 540}},
        {"portrait",
         1080,
         2340,
         {0, 0, 1080, 2340},
         2340.0f / 1080,
         {498.46f, 1080},
         {-249.23f, -540},
         {249.23f, 540}},
    };
    for (const auto& c : cases) {
        // Must come before SetScreen, which works from the current metrics.
        Screen::SetMetrics(c.width, c.height, c.safe);
        Bridge::SetDefaults(Bridge::kDefaultServerUrl);
        Bridge::SetScreen();
        EXPECT_FLOAT_EQ(Bridge::scr, static_cast<float>(c.height) / c.width) << c.name;
        EXPECT_NEAR(Bridge::rate, c.rate, 1e-5) << c.name;
        ExpectNear(Bridge::screenSize, c.size, "screenSize", c.name);
        ExpectNear(Bridge::screenMinSize, c.min, "screenMinSize", c.name);
        ExpectNear(Bridge::screenMaxSize, c.max, "screenMaxSize", c.name);
        EXPECT_TRUE(std::isfinite(Bridge::screenMinSize.x) &&
                    std::isfinite(Bridge::screenMaxSize.y))
            << c.name;
    }
    Screen::SetMetrics(1920, 1080);
}

TEST(BridgeVoices, ContactTableIsSymmetricAndUsesFifteenCues) {
    Bridge::SetCatVoice();
    Bridge::SetEraceCatVoice();
    struct {
        int a, b;
        const char* cue;
    } cases[] = {
        {2, 8, "pawsdrop_SE_cat_merge1"},
        {8, 2, "pawsdrop_SE_cat_merge1"},
        {1, 1, "pawsdrop_SE_cat_new_1"},
        {3, 9, "pawsdrop_SE_cat_nomatch2"},
        {7, 9, "pawsdrop_SE_cat_new_8_angry_trim"},
        {4, 7, "pawsdrop_SE_cat_merge2"},
        {5, 9, "pawsdrop_SE_cat_new_8_angry"},
    };
    for (auto& c : cases) EXPECT_EQ(Bridge::GetCatSE(c.a, c.b), c.cue) << c.a << "," << c.b;

    std::set<std::string> distinct;
    for (int a = 1; a <= 9; ++a)
        for (int b = 1; b <= 9; ++b) {
            // Symmetry leaves at most 45 different pairs out of the 81, and those share fifteen
            // cues.
            EXPECT_EQ(Bridge::GetCatSE(a, b), Bridge::GetCatSE(b, a)) << a << "," << b;
            distinct.insert(Bridge::GetCatSE(a, b));
        }
    EXPECT_EQ(distinct.size(), 15u);
    EXPECT_EQ(Bridge::GetCatSE(0, 3), "") << "outside 1..9: no cue, no read past the table";
    EXPECT_EQ(Bridge::GetCatSE(3, 10), "");
}

// Each kind's erase voice is its own, a cue the cat sound sheet plays, and the diagonal of the
// contact table, except kind 1, which erases with "merge1" where the diagonal has "new_1".
TEST(BridgeVoices, EraseListIsTheDiagonalButForKindOne) {
    Bridge::SetCatVoice();
    Bridge::SetEraceCatVoice();
    std::ifstream sheetFile(GAME_ASSET_DIR "/sound/cat.json");
    // With exceptions turned off, a missing or malformed file gives a discarded value, which
    // contains no "cues", so the next line stops the test instead of a throw.
    const nlohmann::json sheet = nlohmann::json::parse(sheetFile, nullptr, false);
    ASSERT_TRUE(sheet.contains("cues"));
    const std::string prefix = "pawsdrop_SE_cat_";
    std::set<std::string> distinct;
    for (int k = 1; k <= 9; ++k) {
        // Kinds count from 1, the list from 0.
        const std::string& cue = Bridge::_eraceCatVoiceStr[static_cast<std::size_t>(k - 1)];
        // A search from the back limited to position 0 is a "starts with" test.
        EXPECT_EQ(cue.rfind(prefix, 0), 0u) << "kind " << k;
        EXPECT_TRUE(sheet["cues"].contains(cue)) << "kind " << k << ": " << cue;
        distinct.insert(cue);
        if (k != 1) {
            EXPECT_EQ(cue, Bridge::GetCatSE(k, k)) << "kind " << k;
        }
    }
    EXPECT_EQ(distinct.size(), 9u);
    EXPECT_EQ(Bridge::_eraceCatVoiceStr[0], prefix + "merge1");
    EXPECT_EQ(Bridge::GetCatSE(1, 1), prefix + "new_1");
}

TEST(BridgeStartup, InitGivesDefaultsBeforeAnySaveLoad) {
    // Set before Init because the rate of 1 expected below belongs to this size.
    Screen::SetMetrics(1920, 1080);
    LogTest::Init();
    EXPECT_EQ(Bridge::playerName, "0");
    EXPECT_EQ(Bridge::pass, "0");
    EXPECT_EQ(Bridge::entry, "0");
    EXPECT_EQ(Bridge::code, "0");
    EXPECT_EQ(Bridge::language, "ja");
    // The path is appended directly, so the url has to end with a slash, as checked below.
    EXPECT_EQ(Bridge::server, Bridge::url + "php/");
    EXPECT_EQ(Bridge::url.rfind("https://", 0), 0u);
    EXPECT_EQ(Bridge::url.back(), '/');
    EXPECT_FLOAT_EQ(Bridge::rate, 1.0f);
    EXPECT_EQ(Bridge::GetCatSE(2, 8), "pawsdrop_SE_cat_merge1");
    EXPECT_EQ(engine::Engine::targetFrameRate(), 60);
}

TEST(BridgeStartup, ServerSettingMustBeHttpsAndEndsWithASlash) {
    // The setting is shared, so it is kept here and put back at the end.
    const std::string before = LogTest::ServerUrlSetting();
    LogTest::SetServerUrlSetting("http://example.test/");
    EXPECT_EQ(LogTest::ServerUrlSetting(), before) << "plain http is refused";
    LogTest::SetServerUrlSetting("https://scores.example.test/game");
    EXPECT_EQ(LogTest::ServerUrlSetting(), "https://scores.example.test/game/");
    LogTest::SetServerUrlSetting(before);
}
