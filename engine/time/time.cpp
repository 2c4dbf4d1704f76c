/*
 * Keeps the frame clock, the local calendar clock and a shared random engine in file-level state
 * behind static methods. BeginFrame moves the frame clock and the getters return what it stored,
 * so readers within one frame agree. Calendar reads use the system clock unless a fixed value is
 * set.
 */
#include "engine/time/time.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

namespace engine {
namespace {
struct TimeState {
    bool virtualClock = false;
    float delta = 0, unscaledDelta = 0, scale = 1;
    double gameTime = 0, realTime = 0;
    std::int64_t frames = 0;
} g_time;

std::optional<LocalDateTime> g_fixedNow;
// Seeded from random_device on the first call. InitState reseeds this same engine, so equal seeds
// give equal draws afterwards.
std::mt19937& Generator() {
    static std::mt19937 gen{std::random_device{}()};
    return gen;
}

// std::tm counts years from 1900 and months from 0: March 2024 becomes tm_year 124, tm_mon 2. The
// -1 in tm_isdst leaves mktime to work out whether daylight saving applies.
std::tm ToTm(const LocalDateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return tm;
}
}  // namespace

float Time::deltaTime() { return g_time.delta; }
float Time::unscaledDeltaTime() { return g_time.unscaledDelta; }
double Time::time() { return g_time.gameTime; }
double Time::realtimeSinceStartup() { return g_time.realTime; }
std::int64_t Time::frameCount() { return g_time.frames; }
float Time::timeScale() { return g_time.scale; }
// A negative scale is stored as 0, which pauses game time. The current frame's delta keeps its
// value until the next BeginFrame.
void Time::SetTimeScale(float scale) { g_time.scale = scale < 0 ? 0 : scale; }
bool Time::IsVirtual() { return g_time.virtualClock; }

void Time::Reset(bool virtualClock) {
    // Replaces the whole state, scale included, so the flag must be set afterwards.
    g_time = TimeState{};
    g_time.virtualClock = virtualClock;
}

void Time::BeginFrame(double realSecondsElapsed) {
    g_time.unscaledDelta = static_cast<float>(realSecondsElapsed);
    // With 0.02 s elapsed and a scale of 0.5, delta is 0.01; realTime gains 0.02 and gameTime
    // 0.01.
    g_time.delta = g_time.unscaledDelta * g_time.scale;
    g_time.realTime += realSecondsElapsed;
    g_time.gameTime += g_time.delta;
    ++g_time.frames;
}

LocalDateTime LocalClock::Now() {
    if (g_fixedNow) return *g_fixedNow;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void LocalClock::SetFixed(std::optional<LocalDateTime> fixed) { g_fixedNow = fixed; }

std::string LocalClock::LongTimeText(const LocalDateTime& t) {
    std::tm tm = ToTm(t);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, "%X", &tm);
    // strftime returns 0 when the text does not fit, which gives an empty string here.
    return std::string(buf, n);
}

std::string LocalClock::Format(const LocalDateTime& t, const std::string& pattern) {
    auto pad2 = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        // The run length picks the width: year 2005 gives "2005" for yyyy and "05" for yy; month 3
        // gives "03" for MM and "3" for M.
        auto field = [&](int value, bool yearField) -> std::string {
            if (yearField) return run >= 4 ? std::to_string(value) : pad2(value % 100);
            return run >= 2 ? pad2(value) : std::to_string(value);
        };
        switch (c) {
            case 'y':
                out += field(t.year, true);
                break;
            case 'M':
                out += field(t.month, false);
                break;
            case 'd':
                out += field(t.day, false);
                break;
            case 'H':
                out += field(t.hour, false);
                break;
            case 'm':
                out += field(t.minute, false);
                break;
            case 's':
                out += field(t.second, false);
                break;
            default:
                out.append(run, c);
                break;
        }
        i += run;
    }
    return out;
}

std::int64_t LocalClock::ToUnixSeconds(const LocalDateTime& t) {
    std::tm tm = ToTm(t);
    // mktime reads the fields as local time and returns -1 when it cannot represent them.
    return static_cast<std::int64_t>(std::mktime(&tm));
}

void Random::InitState(std::uint32_t seed) { Generator().seed(seed); }

int Random::Range(int minInclusive, int maxExclusive) {
    // The distribution needs min <= max; past this guard, maxExclusive - 1 cannot overflow either.
    // Range(0, 3) yields 0, 1 or 2.
    if (maxExclusive <= minInclusive) return minInclusive;
    return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(Generator());
}

float Random::Range(float minInclusive, float maxInclusive) {
    if (maxInclusive <= minInclusive) return minInclusive;
    // The distribution excludes its upper bound; one step past it makes the maximum reachable.
    const float upper = std::nextafter(maxInclusive, std::numeric_limits<float>::infinity());
    // The widened bound can itself come out through rounding, so the result is capped.
    return std::min(std::uniform_real_distribution<float>(minInclusive, upper)(Generator()),
                    maxInclusive);
}

float Random::Value() { return Range(0.0f, 1.0f); }

}  // namespace engine
