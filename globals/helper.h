#pragma once
// Small leftovers nothing in the game uses yet.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/time/time.h"

// Picks one element with the engine's random generator. The list must not be empty.
class Helper : public engine::Component {
  public:
    template <class T>
    static const T& GetRandom(const std::vector<T>& list) {
        return list[static_cast<std::size_t>(
            engine::Random::Range(0, static_cast<int>(list.size())))];
    }
    template <class T, std::size_t N>
    static const T& GetRandom(const T (&array)[N]) {
        return array[engine::Random::Range(0, static_cast<int>(N))];
    }
};

struct RankingItem {
    std::int32_t season = 0;
    std::int32_t stage = 0;
    std::int32_t player = 0;
    std::string name;
    std::int32_t win = 0;
    std::int64_t time = 0;
    std::int32_t steps = 0;
    float distance = 0;
    std::int32_t damage = 0;
    std::int32_t lift = 0;
    std::int32_t bomb = 0;
    std::int32_t artifacts = 0;
    std::string achievement;
    std::string date;
};
