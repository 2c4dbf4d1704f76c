#pragma once
// Process-wide game state shared by both scenes. Static fields only; never instantiated.
// Main thread only (server completions are delivered on the main thread too).
#include <array>
#include <cstdint>
#include <string>

#include "engine/core/math.h"

struct Vector2Int {
    std::int32_t x = 0, y = 0;
    constexpr bool operator==(const Vector2Int&) const = default;
};

class Bridge {
  public:
    Bridge() = delete;

    static inline bool onLine = false;
    static inline std::int64_t playerID = 0;
    static inline std::string url;
    static inline std::string server;
    static inline std::string storeUrl;
    static inline std::string playerName = "0";
    static inline std::string pass = "0";
    static inline std::string entry = "0";
    static inline std::string code = "0";
    static inline std::string ver;
    static inline bool roomOwner = false;
    static inline std::string roomNo;
    static inline std::string roomPass;
    static inline std::string language = "ja";
    static inline std::string device = "Keyboard";
    static inline bool logo = false;
    static inline std::string desktopDirectoryPath;
    static inline bool tutorialPlay = false;
    static inline std::int32_t bgm = 2;
    static inline std::int32_t se = 2;
    static inline std::int32_t voice = 2;
    static inline bool bgmMute = false;
    static inline bool seMute = false;
    static inline bool voiceMute = false;
    static inline std::int32_t blockKindSelectNo = 1;
    static inline std::int32_t cat1_lv = 0, cat2_lv = 0, cat3_lv = 0, cat4_lv = 0, cat5_lv = 0,
                               cat6_lv = 0, cat7_lv = 0, cat8_lv = 0, cat9_lv = 0;
    static inline std::array<std::array<std::string, 9>, 9> _catVoiceStr;
    static inline std::array<std::string, 9> _eraceCatVoiceStr;
    static inline Vector2Int baseSize{1920, 1080};
    static inline engine::Vector2 originalScreenSize;
    static inline engine::Vector2 screenSize{1920, 1080};
    static inline float rate = 0;
    static inline float scr = 0;
    static inline engine::Vector2 screenMinSize;
    static inline engine::Vector2 screenMaxSize;

    // The server root used when no setting names one: our local server on loopback.
    static constexpr const char* kDefaultServerUrl = "https://127.0.0.1:8443/";

    // Every field back to its default; the screen size and desktop folder are read now.
    // `serverUrl` is the server-root setting (an https URL ending with "/").
    static void SetDefaults(const std::string& serverUrl);
    static void SetScreen();
    static void SetCatVoice();
    static void SetEraceCatVoice();
    static std::string GetCatSE(std::int32_t attackCatKind, std::int32_t receiveCatKind);
    static void SetGoalTime(float time);

    // The recorded level field of cat kind 1..9; nullptr outside that range.
    static std::int32_t* CatLevelField(std::int32_t kind);
};

// The start-up hook: runs once, before the first scene loads.
class LogTest {
  public:
    static void Init();
    // The server-root setting Init uses: the command line's, else PAWSDROP_SERVER_URL, else
    // the default. Anything that is not an https URL, from either, is refused with one line on
    // stderr naming the root kept; a missing final "/" is added.
    static void SetServerUrlSetting(const std::string& url);
    static std::string ServerUrlSetting();
};
