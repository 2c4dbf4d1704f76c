// The limiter on the mix: loud steps never clip, quiet mixes pass untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/audio/mixer.h"

namespace engine::audio_detail {
namespace {

constexpr int kRate = 48000;

// Interleaved stereo with the same value in both channels. The phase starts at 0 on each call, so
// equal arguments give equal samples.
std::vector<float> Sine(float amplitude, int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f)
        out[2 * f] = out[2 * f + 1] = amplitude * std::sin(6.2831853f * 440.f * f / kRate);
    return out;
}

TEST(Limiter, NoSampleOfALoudMixPassesTheCeilingAndAQuietOneIsUntouched) {
    for (float amplitude : {1.5f, 4.0f, 40.0f}) {
        // A new limiter for each amplitude, so gain lowered by one step cannot help the next.
        Limiter limiter(kRate);
        std::vector<float> mix = Sine(amplitude, kRate / 2);
        limiter.Process(mix.data(), kRate / 2);
        float peak = 0;
        for (float x : mix) peak = std::max(peak, std::fabs(x));
        EXPECT_LE(peak, 0.98f + 1e-6f) << amplitude;  // within rounding of the ceiling
        EXPECT_GT(peak, 0.9f) << amplitude << ": loud stays loud";
    }
    Limiter limiter(kRate);
    const std::vector<float> quiet = Sine(0.5f, 4800);
    std::vector<float> mix = quiet;
    limiter.Process(mix.data(), 4800);
    // Exact equality demands a gain of exactly 1 and no added delay, since a shifted sine would
    // differ.
    EXPECT_EQ(mix, quiet);
}

TEST(Limiter, ABurstIsFollowedByTheFullLevelAgainAndABrokenSampleIsDropped) {
    Limiter limiter(kRate);
    std::vector<float> burst = Sine(8.0f, 480);
    limiter.Process(burst.data(), 480);
    std::vector<float> after = Sine(0.5f, kRate);  // a second later: well past the release
    limiter.Process(after.data(), kRate);
    const std::vector<float> quiet = Sine(0.5f, kRate);
    // Frame 47000 is late in the second and away from a zero crossing (about -0.433), so a gain
    // still held down would show.
    EXPECT_NEAR(after[2 * (kRate - 1000)], quiet[2 * (kRate - 1000)], 1e-3f);

    float bad[4] = {std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.1f, 0.1f};
    limiter.Process(bad, 2);
    // One NaN silences both channels of its frame; the next frame passes at its own level, so the
    // NaN has not stuck in the limiter's state.
    EXPECT_EQ(bad[0], 0.f);
    EXPECT_EQ(bad[1], 0.f);
    EXPECT_NEAR(bad[2], 0.1f, 1e-6f);
}

}  // namespace
}  // namespace engine::audio_detail
