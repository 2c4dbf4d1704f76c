/*
 * Holds the setup of the state shared through Bridge: server addresses, player and sound defaults,
 * screen geometry, voice cues and cat levels. LogTest::Init runs the whole setup. The server root
 * lives apart from Bridge in ServerSetting, and a changed root reaches Bridge::url and
 * Bridge::server only when Init next passes it to SetDefaults.
 */
#include "globals/bridge.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/core/engine.h"
#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/screen.h"

namespace {
// Joined in front of the entries of both voice tables, so "new_1" becomes "pawsdrop_SE_cat_new_1".
constexpr const char* kVoicePrefix = "pawsdrop_SE_cat_";

// Contact voices by pair of kinds (row = first kind - 1), symmetric.
constexpr const char* kCatVoice[9][9] = {
    {"new_1", "new_1", "new_5_sad", "new_4_sad", "new_2_long", "new_0", "new_3_sad", "new_1",
     "new_6_ikaku"},
    {"new_1", "new_9_angry2_trim", "new_5_sad", "new_4_sad", "new_2_long", "new_0", "new_3_sad",
     "merge1", "new_9_angry2_trim"},
    {"new_5_sad", "new_5_sad", "new_5_sad", "merge2", "new_5_sad", "new_5_sad", "merge2",
     "new_5_sad", "nomatch2"},
    {"new_4_sad", "new_4_sad", "merge2", "new_4_sad", "new_4_sad", "new_4_sad", "merge2",
     "new_4_sad", "new_7_ikaku"},
    {"new_2_long", "new_2_long", "new_5_sad", "new_4_sad", "new_2_long", "new_2_long", "new_3_sad",
     "new_2_long", "new_8_angry"},
    {"new_0", "new_0", "new_5_sad", "new_4_sad", "new_2_long", "new_0", "new_3_sad", "merge1",
     "nomatch1"},
    {"new_3_sad", "new_3_sad", "merge2", "merge2", "new_3_sad", "new_3_sad", "new_3_sad",
     "new_3_sad", "new_8_angry_trim"},
    {"new_1", "merge1", "new_5_sad", "new_4_sad", "new_2_long", "merge1", "new_3_sad",
     "new_8_angry_trim", "nomatch1"},
    {"new_6_ikaku", "new_9_angry2_trim", "nomatch2", "new_7_ikaku", "new_8_angry", "nomatch1",
     "new_8_angry_trim", "nomatch1", "new_6_ikaku"},
};

// One erase cue per kind at index kind - 1: kind 1 has "merge1", kind 9 "new_6_ikaku".
constexpr const char* kEraseVoice[9] = {"merge1",    "new_9_angry2_trim", "new_5_sad",
                                        "new_4_sad", "new_2_long",        "new_0",
                                        "new_3_sad", "new_8_angry_trim",  "new_6_ikaku"};

// `url` as a server root (an https URL ending with "/"); nullopt, with one line on stderr that
// names the root kept instead, when it is not an https URL.
std::optional<std::string> ServerRoot(const std::string& url, const std::string& kept) {
    // The scheme alone is 8 characters long, so the size test refuses a URL with nothing after it.
    // The prefix test is case-sensitive.
    if (url.rfind("https://", 0) != 0 || url.size() <= 8) {
        engine::Log::UserError("server URL must start with https:// — keeping " + kept);
        return std::nullopt;
    }
    // SetDefaults appends "php/" directly to the root, so the closing slash has to be there.
    return url.back() == '/' ? url : url + "/";
}

// The environment is read once, on the first call; later changes to the variable have no effect.
// An unset or empty variable gives the default silently, a refused one gives it with the error
// line. The reference returned lets SetServerUrlSetting replace the value in place.
std::string& ServerSetting() {
    static std::string setting = [] {
        const char* env = std::getenv("PAWSDROP_SERVER_URL");
        const std::string fallback = Bridge::kDefaultServerUrl;
        return env && *env ? ServerRoot(env, fallback).value_or(fallback) : fallback;
    }();
    return setting;
}
}  // namespace

void Bridge::SetDefaults(const std::string& serverUrl) {
    onLine = false;
    playerID = 0;
    url = serverUrl;
    server = url + "php/";
    storeUrl.clear();
    playerName = pass = entry = code = "0";
    ver.clear();
    roomOwner = false;
    roomNo.clear();
    roomPass.clear();
    language = "ja";
    device = "Keyboard";
    logo = false;
    desktopDirectoryPath = engine::Platform::DesktopPath();
    tutorialPlay = false;
    bgm = se = voice = 2;
    bgmMute = seMute = voiceMute = false;
    blockKindSelectNo = 1;
    // CatLevelField returns null only outside 1..9, so this loop may dereference it unchecked.
    for (std::int32_t k = 1; k <= 9; ++k) *CatLevelField(k) = 0;
    // Emptied cues stay empty until SetCatVoice and SetEraceCatVoice fill them; until then
    // GetCatSE answers with an empty string even for valid kinds.
    for (auto& row : _catVoiceStr) row.fill({});
    _eraceCatVoiceStr.fill({});
    baseSize = {1920, 1080};
    // Taken only here: SetScreen reads this size but does not renew it.
    originalScreenSize = {static_cast<float>(engine::Screen::width()),
                          static_cast<float>(engine::Screen::height())};
    screenSize = {1920, 1080};
    rate = scr = 0;
    screenMinSize = screenMaxSize = {0, 0};
}

void Bridge::SetScreen() {
    const float w = static_cast<float>(engine::Screen::width());
    const float h = static_cast<float>(engine::Screen::height());
    scr = h / w;
    screenSize = {static_cast<float>(baseSize.x), static_cast<float>(baseSize.y)};
    constexpr float kDesignRatio = 1080.0f / 1920.0f;
    // Wider than 16:9, the width stays 1920 and the height shrinks: 2560 x 1080 gives scr 0.42,
    // rate 1.333 and a height of 810. A portrait 1080 x 1920 takes the other branch, with rate
    // 1.778 and a width of 607.5.
    if (scr < kDesignRatio) {
        rate = originalScreenSize.x / 1920.0f;
        screenSize.y = originalScreenSize.y / rate;
    } else {
        // Taller than 16:9 (portrait included), or exactly 16:9: the height stays 1080.
        rate = originalScreenSize.y / 1080.0f;
        if (scr > kDesignRatio) screenSize.x = originalScreenSize.x / rate;
    }
    const engine::Rect safe = engine::Screen::safeArea();
    // The insets of the safe area are divided by rate to bring them into the units of screenSize,
    // so rate must be final by now. An edge that the safe area reaches has inset 0.
    const float left = safe.x > 0 ? safe.x / rate : 0;
    const float bottom = safe.y > 0 ? safe.y / rate : 0;
    const float right = safe.x + safe.width < originalScreenSize.x
                            ? (originalScreenSize.x - safe.x - safe.width) / rate
                            : 0;
    const float top = safe.y + safe.height < originalScreenSize.y
                          ? (originalScreenSize.y - safe.y - safe.height) / rate
                          : 0;
    // The limits are measured from the screen centre. At 1920 x 1080 with a left inset of 60 and
    // no right one, x runs from 60 - 960 = -900 to 960.
    screenMinSize = engine::Vector2{left, bottom} - screenSize * 0.5f;
    screenMaxSize = screenSize * 0.5f - engine::Vector2{right, top};
}

void Bridge::SetCatVoice() {
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            _catVoiceStr[r][c] = std::string(kVoicePrefix) + kCatVoice[r][c];
}

void Bridge::SetEraceCatVoice() {
    for (int k = 0; k < 9; ++k) _eraceCatVoiceStr[k] = std::string(kVoicePrefix) + kEraseVoice[k];
}

std::string Bridge::GetCatSE(std::int32_t attackCatKind, std::int32_t receiveCatKind) {
    // No caller passes a kind outside 1..9; answer "no cue" rather than read past the table.
    if (attackCatKind < 1 || attackCatKind > 9 || receiveCatKind < 1 || receiveCatKind > 9)
        return {};
    // The first kind picks the row: kinds 3 and 4 read [2][3], which is "pawsdrop_SE_cat_merge2"
    // once the table is filled.
    return _catVoiceStr[attackCatKind - 1][receiveCatKind - 1];
}

void Bridge::SetGoalTime(float) {}

// The pointer leads to the shared field itself, so writing through it changes the level for all
// readers. A kind outside 1..9 gives null, which a caller must test for unless its range is
// certain.
std::int32_t* Bridge::CatLevelField(std::int32_t kind) {
    switch (kind) {
        case 1:
            return &cat1_lv;
        case 2:
            return &cat2_lv;
        case 3:
            return &cat3_lv;
        case 4:
            return &cat4_lv;
        case 5:
            return &cat5_lv;
        case 6:
            return &cat6_lv;
        case 7:
            return &cat7_lv;
        case 8:
            return &cat8_lv;
        case 9:
            return &cat9_lv;
        default:
            return nullptr;
    }
}

void LogTest::SetServerUrlSetting(const std::string& url) {
    // A refused URL leaves the current setting in place, and the error line names that setting
    // rather than the built-in default.
    if (auto root = ServerRoot(url, ServerSetting())) ServerSetting() = *root;
}

std::string LogTest::ServerUrlSetting() { return ServerSetting(); }

void LogTest::Init() {
    engine::Log::SetEnabled(false);
    // Must come before the three calls below: SetScreen needs baseSize and originalScreenSize from
    // it, and it would wipe the rate, limits and voice cues if it ran after them.
    Bridge::SetDefaults(ServerUrlSetting());
    Bridge::SetScreen();
    Bridge::SetCatVoice();
    Bridge::SetEraceCatVoice();
    engine::Engine::SetTargetFrameRate(60);
}
