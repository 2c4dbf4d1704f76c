// The cue sheets against the game's code tables and the sounds the build made.
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "globals/bridge.h"
#include "sound/sound_data.h"
#include "sound/sound_manager.h"
#include "support/engine_fixture.h"
#include "tools/wav.h"

namespace {

// Every cue name the game's code plays or keeps.
std::set<std::string> GameCueNames() {
    std::set<std::string> names = {SoundData::TitleBGM, SoundData::StartGame, SoundData::Credit,
                                   SoundData::Cat, SoundData::Cat2, SoundData::Decide,
                                   SoundData::Cancel, SoundData::TitleKeyMove, SoundName::SE_decide,
                                   SoundName::SE_cancel,
                                   // written at the call sites and by the players
                                   "pawsdropSE_click2", "pawsdrop_SE_cat_merge1_custom",
                                   "pawsdrop_SE_particle", "screenshot", "se_decide1", "Win"};
    Bridge::SetCatVoice();
    Bridge::SetEraceCatVoice();
    for (const auto& row : Bridge::_catVoiceStr)
        for (const auto& cue : row) names.insert(cue);
    for (const auto& cue : Bridge::_eraceCatVoiceStr) names.insert(cue);
    return names;
}

class CueSheetTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LoadScene("s", [] { CreateSoundManagerObject(); });
    }
};

TEST_F(CueSheetTest, EveryCueOfTheGameResolvesToAFileTheBuildMade) {
    const auto names = GameCueNames();
    for (const auto& name : names) {
        const engine::CueInfo* cue = engine::CueSheets::Find(name);
        ASSERT_NE(cue, nullptr) << name << " is in no cue sheet";
        EXPECT_TRUE(std::filesystem::exists(cue->file)) << cue->file;
        EXPECT_EQ(cue->loop, name == SoundData::TitleBGM) << name;
    }
}

// Files are normalised near -1 dBFS. At the default step the title music plays at a
// comfortable level and every other cue is clearly heard beside it; at the loudest step no cue
// reaches full scale on its own, so nothing has to be clipped or turned down.
TEST_F(CueSheetTest, LevelsAreComfortableAtTheDefaultStepAndBelowFullScaleAtTheLoudest) {
    SoundPlayer& player = *SoundManager::Instance->playerSE;
    player.SetVolume(2);
    const double atDefault = player.cueSource->volume();
    player.SetVolume(10);
    const double atLoudest = player.cueSource->volume();

    const auto cues = engine::CueSheets::CueNames();
    ASSERT_FALSE(cues.empty());
    for (const auto& name : cues) {
        const engine::CueInfo* cue = engine::CueSheets::Find(name);
        const auto audio = wav::Read(cue->file);
        ASSERT_TRUE(audio) << cue->file;
        EXPECT_EQ(audio->rate, 48000) << name;
        const auto levels = wav::Measure(*audio);
        EXPECT_NEAR(wav::ToDb(levels.peak), -1, 0.2) << name;
        EXPECT_GT(wav::ToDb(levels.rms), -30) << name << " is almost silent";
        const double rmsAtDefault = wav::ToDb(levels.rms * cue->gain * atDefault);
        if (name == SoundData::TitleBGM) {
            EXPECT_GE(rmsAtDefault, -30) << "the music is faint at step 2";
            EXPECT_LE(rmsAtDefault, -24) << "the music is loud at step 2";
        } else {
            EXPECT_GE(rmsAtDefault, -32) << name << " is faint at step 2";
            EXPECT_LE(rmsAtDefault, -18) << name << " is loud at step 2";
        }
        EXPECT_LT(wav::ToDb(levels.peak * cue->gain * atLoudest), -0.5)
            << name << " reaches full scale at step 10";
    }
}

TEST_F(CueSheetTest, TitleTuneIsLongAndLoopsWithoutAJump) {
    const auto audio = wav::Read(engine::CueSheets::Find(SoundData::TitleBGM)->file);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_GE(audio->seconds(), 30);
    const auto& s = audio->samples;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        double steps = 0;
        for (std::size_t i = ch + 2; i < s.size(); i += 2) steps += std::fabs(s[i] - s[i - 2]);
        const double meanStep = steps / static_cast<double>(s.size() / 2);
        const double seam = std::fabs(s[ch] - s[s.size() - 2 + ch]);
        EXPECT_LT(seam, 3 * meanStep) << "channel " << ch;
    }
}

}  // namespace
