#pragma once
// Game time, the local date and time, and the one global random generator.
// Everything here is main-thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// Frame timing. The engine loop advances it; game code only reads it.
class Time {
  public:
    static float deltaTime();          // game seconds of this frame (scaled)
    static float unscaledDeltaTime();  // real seconds of this frame
    static double time();              // game seconds since start-up, as of this frame
    static double realtimeSinceStartup();
    static float fixedDeltaTime() { return 1.0f / 60.0f; }
    static std::int64_t frameCount();
    static float timeScale();
    static void SetTimeScale(float scale);
    // A virtual clock advances exactly 1/frameRate per frame, whatever the wall clock does.
    static bool IsVirtual();

    // Engine loop only.
    static void Reset(bool virtualClock);
    static void BeginFrame(double realSecondsElapsed);
};

struct LocalDateTime {
    int year = 1970, month = 1, day = 1;  // month 1..12
    int hour = 0, minute = 0, second = 0;
    constexpr bool operator==(const LocalDateTime&) const = default;
};

// Wall-clock local date and time. Tests fix it; then Now() returns the fixed value.
class LocalClock {
  public:
    static LocalDateTime Now();
    static void SetFixed(std::optional<LocalDateTime> fixed);
    // The time of day in the long time format of the current LC_TIME locale (strftime "%X").
    // The program selects the user's locale for LC_TIME at start; tests run in the C locale.
    static std::string LongTimeText(const LocalDateTime& t);
    // Pattern letters: yyyy yy MM M dd d HH H mm m ss s; anything else is copied.
    static std::string Format(const LocalDateTime& t, const std::string& pattern);
    // Seconds since the Unix epoch of a local date and time (for seeding from the clock).
    static std::int64_t ToUnixSeconds(const LocalDateTime& t);
};

// The engine's one global generator.
class Random {
  public:
    static void InitState(std::uint32_t seed);
    static int Range(int minInclusive, int maxExclusive);  // returns min when the range is empty
    static float Range(float minInclusive, float maxInclusive);
    static float Value();  // [0, 1]
};

}  // namespace engine
