// The volume steps as a player hears them: measured in the game's own output, as SDL's disk
// audio driver writes it (see support/sound_output.h).
#include <gtest/gtest.h>

#include <cmath>

#include "sound/sound_data.h"
#include "support/sound_output.h"
#include "support/temp_folder.h"

namespace {

using sound_output::Level;

TEST(Loudness, EveryStepIsHeardNothingReachesFullScaleAndLoudMusicLeavesAClickAlone) {
    TempFolder temp("loudness");
    sound_output::SoundOutput output(temp.path());
    ASSERT_EQ(output.problem(), "");
    const auto measured = output.Measure(SoundData::Decide, 2.0);
    ASSERT_TRUE(measured) << "the recording stalled";
    const auto& m = *measured;

    const struct {
        const char* kind;
        const std::array<Level, 11>& steps;
    } kinds[] = {{"music", m.music}, {"effects", m.effects}};
    for (const auto& k : kinds) {
        EXPECT_EQ(k.steps[0].peak, 0.0f) << k.kind << " step 0 is silent";
        for (int step = 1; step <= 10; ++step) {
            const Level& here = k.steps[static_cast<std::size_t>(step)];
            const Level& below = k.steps[static_cast<std::size_t>(step - 1)];
            EXPECT_GE(here.rmsDb, below.rmsDb + 1.0)
                << k.kind << " step " << step << " is not heard louder than step " << step - 1;
            EXPECT_LT(here.peak, 1.0f) << k.kind << " step " << step << " reaches full scale";
        }
    }
    EXPECT_GE(m.music[2].rmsDb, -30) << "the title music is faint at the default step";
    EXPECT_LE(m.music[2].rmsDb, -24) << "the title music is loud at the default step";

    // Taking the muted music out of the output leaves the click as it sounds alone.
    EXPECT_NEAR(m.clickMutedDb, m.effects[2].rmsDb, 0.1);
    EXPECT_NEAR(m.clickUnderLoudMusicDb, m.clickMutedDb, 1.5)
        << "the music at step 10 changes the click at effects step 2";

    // The loudest music step, over the whole tune: no note of it reaches full scale.
    const auto whole = output.WholeTune(10);
    ASSERT_TRUE(whole) << "the recording stalled";
    EXPECT_LT(whole->peak, 1.0f);
}

}  // namespace
