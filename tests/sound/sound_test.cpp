
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "sound/sound_manager.h"
#include "sound/sound_player.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "tools/wav.h"

using engine::CueStatus;
using engine::GameObject;
using Kind = SoundManager::SoundKind;

namespace {

// Frames of the virtual clock (1/60 s) until a cue of the build's sound folder has run out.
int FramesOf(const std::string& cue) {
    // Gives -1 when the cue is in no sheet or its file can't be read, so callers assert on the
    // length before they count frames with it.
    const engine::CueInfo* info = engine::CueSheets::Find(cue);
    if (!info) return -1;
    const auto audio = wav::Read(info->file);
    // A cue that ends inside a frame still occupies that frame, hence the round up. The small
    // subtraction absorbs floating-point error: 20 s computed as 1200.0000000002 frames stays 1200
    // instead of becoming 1201.
    return audio ? static_cast<int>(std::ceil(audio->seconds() * 60 - 1e-9)) : -1;
}

// Serves both as a cue name and, with .wav added, as the file name in the sheet that the block
// test writes.
constexpr const char* kTune = "pawsdropjazz_bluesA_20240403demo";
constexpr const char* kClick = "pawsdropSE_click1";

class SoundManagerTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LoadScene("1_Title", [] { CreateSoundManagerObject(); });
        // Borrowed, not owned: the engine reset in TearDown ends its use. If it is null, the fatal
        // assertion below keeps the test body from running.
        router = SoundManager::Instance;
        ASSERT_NE(router, nullptr);
        Frames(1);  // the players start
    }
    float Gain(Kind kind) const { return Player(kind)->cueSource->volume(); }
    SoundPlayer* Player(Kind kind) const {
        // Any kind other than BGM and SE lands on the voice player, so pass only the three real
        // kinds here.
        return kind == Kind::BGM  ? router->playerBGM
               : kind == Kind::SE ? router->playerSE
                                  : router->playerVOICE;
    }
    SoundManager* router = nullptr;
};

TEST_F(SoundManagerTest, VolumeStepsMapToTheGainTable) {
    for (Kind kind : {Kind::BGM, Kind::SE, Kind::VOICE}) EXPECT_EQ(Gain(kind), 0.01f);
    const float gains[] = {0,        0.004f,   0.006f,   0.008f,   0.01f,   0.01177f,
                           0.01384f, 0.01629f, 0.01917f, 0.02255f, 0.02653f};
    for (int step = 0; step <= 10; ++step) {
        router->SetVolume(Kind::SE, step);
        EXPECT_EQ(Gain(Kind::SE), gains[step]) << "step " << step;
    }
    // No caller goes outside 0..10; if one did, the step is held inside the table.
    const struct {
        int step;
        float gain;
    } outside[] = {{-1, 0}, {11, 0.02653f}, {1000, 0.02653f}};
    for (const auto& c : outside) {
        router->SetVolume(Kind::SE, c.step);
        EXPECT_EQ(Gain(Kind::SE), c.gain) << "step " << c.step;
    }
    EXPECT_EQ(Gain(Kind::BGM), 0.01f);
    EXPECT_EQ(Gain(Kind::VOICE), 0.01f);
}

TEST_F(SoundManagerTest, MuteIsStepZeroAndTheStoredStepComesBack) {
    struct Case {
        const char* what;
        void (*apply)(SoundManager&);
        float seGain;
    };
    const Case cases[] = {
        {"stored step 7", [](SoundManager& m) { m.SetVolume(Kind::SE, 7); }, 0.01629f},
        {"muted by step 0", [](SoundManager& m) { m.SetVolume(Kind::SE, 0); }, 0},
        {"unmuted to step 7", [](SoundManager& m) { m.SetVolume(Kind::SE, 7); }, 0.01629f},
        {"SetMute with a step", [](SoundManager& m) { m.SetMute(Kind::SE, 0); }, 0},
        {"SetMute back", [](SoundManager& m) { m.SetMute(Kind::SE, 7); }, 0.01629f},
        {"player mute flag", [](SoundManager& m) { m.playerSE->SetMute(true); }, 0.01629f},
    };
    for (const auto& c : cases) {
        c.apply(*router);
        EXPECT_EQ(Gain(Kind::SE), c.seGain) << c.what;
    }
    EXPECT_EQ(Gain(Kind::BGM), 0.01f);
}

TEST_F(SoundManagerTest, AKindOutsideTheThreeDoesNothing) {
    const auto other = static_cast<Kind>(3);
    router->Play(other, kClick);
    router->SetVolume(other, 10);
    router->SetMute(other, 10);
    router->SetLoop(other, true);
    router->Pause(other, kClick);
    router->Stop(other);
    // The status query is the one call here with a visible answer for an unknown kind; the loop
    // below checks that the other calls changed no real player.
    EXPECT_EQ(router->GetStatus(other), CueStatus::Error);
    for (Kind kind : {Kind::BGM, Kind::SE, Kind::VOICE}) {
        EXPECT_EQ(router->GetStatus(kind), CueStatus::Stop);
        EXPECT_EQ(Gain(kind), 0.01f);
        EXPECT_FALSE(Player(kind)->cueSource->loop());
    }
}

TEST_F(SoundManagerTest, StatusRunsFromPreparingToPlayEndOnTheGameClock) {
    const int length = FramesOf(kClick);
    ASSERT_GT(length, 1) << "the build's sounds are missing";
    router->Play(Kind::SE, kClick);
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::Prep);
    EXPECT_EQ(router->playerSE->status, CueStatus::Prep);
    Frames(1);
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::Playing);
    // With a length of 30, one frame has run and 28 more reach frame 29, the last that still
    // reports Playing; the next single frame completes 30 and gives PlayEnd.
    Frames(length - 2);
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::Playing);
    Frames(1);
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::PlayEnd);
    EXPECT_EQ(router->GetStatus(Kind::VOICE), CueStatus::Stop);
    EXPECT_EQ(router->GetStatus(Kind::BGM), CueStatus::Stop);

    // An unknown cue reports Error at once, without a frame being run, and Stop clears that state.
    router->Play(Kind::SE, "no_such_cue");
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::Error);
    router->Stop(Kind::SE);
    EXPECT_EQ(router->playerSE->status, CueStatus::Stop);
}

TEST_F(SoundManagerTest, TitleMusicLoopsAndCuesOverlap) {
    const int length = FramesOf(kTune);
    ASSERT_GT(length, 30 * 60);
    router->Play(Kind::BGM, kTune);
    // Runs a second past the end of the tune, where a cue that didn't loop would report PlayEnd.
    Frames(length + 60);
    EXPECT_EQ(router->GetStatus(Kind::BGM), CueStatus::Playing);

    // A second cue does not stop the first: the player stays busy until the longer one ends.
    router->Play(Kind::SE, "pawsdrop_SE_particle");
    router->Play(Kind::SE, kClick);
    // The click has ended by now, so Playing can only come from the longer particle cue.
    Frames(FramesOf(kClick) + 1);
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::Playing);
    Frames(FramesOf("pawsdrop_SE_particle"));
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::PlayEnd);
}

TEST_F(SoundManagerTest, PauseStopAndFaderActOnThePlayer) {
    router->Play(Kind::BGM, kTune);
    Frames(2);
    router->playerBGM->Pause(true);
    // Pausing doesn't show in the status, which stays Playing; only the source's paused flag
    // tells.
    EXPECT_EQ(router->playerBGM->status, CueStatus::Playing);
    EXPECT_TRUE(router->playerBGM->cueSource->paused());
    router->playerBGM->Pause(false);
    EXPECT_FALSE(router->playerBGM->cueSource->paused());

    // The fader's times are fixed: a 1.2 s fade-out (72 frames) before the music stops.
    router->playerBGM->SetAttachFader(0, 0);
    // With the fader attached, Stop starts the fade rather than ending playback: 1.2 s at 60
    // frames a second is 72, so frame 71 still plays.
    router->Stop(Kind::BGM);
    Frames(71);
    EXPECT_EQ(router->GetStatus(Kind::BGM), CueStatus::Playing);
    Frames(1);
    EXPECT_EQ(router->GetStatus(Kind::BGM), CueStatus::Stop);

    router->SetLoop(Kind::SE, true);
    router->Play(Kind::SE, kClick);
    Frames(FramesOf(kClick) * 3);
    EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::Playing);
}

TEST_F(SoundManagerTest, PlayerShortcutsStartTheirCues) {
    struct Case {
        const char* what;
        void (*start)(SoundManager&);
    };
    const Case cases[] = {
        {"PlayAttackVoice", [](SoundManager& m) { m.playerSE->PlayAttackVoice(); }},
        {"PlayWinVoice", [](SoundManager& m) { m.playerSE->PlayWinVoice(); }},
        {"Pause of the router", [](SoundManager& m) { m.Pause(Kind::SE, "screenshot"); }},
    };
    for (const auto& c : cases) {
        // No frame runs between rows, so without this Stop the Prep left by one row would let the
        // next pass even if it started nothing.
        router->Stop(Kind::SE);
        c.start(*router);
        EXPECT_EQ(router->GetStatus(Kind::SE), CueStatus::Prep) << c.what;
    }
}

TEST_F(SoundManagerTest, SetBlockIdChangesTheNextBlockOnlyWhenItDiffers) {
    // The tune with two blocks of 20 s, from a sheet of the test's own beside the game's.
    const TempFolder folder("sound-test");
    const auto sheet = folder.path() / "blocks.json";
    // The temporary stream closes at the end of this statement, so the sheet is fully on disk
    // before Load reads it.
    std::ofstream(sheet) << R"({"cues": {"tune_blocks": {"file": ")" << kTune
                         << R"(.wav", "blocks": [0, 20]}}})";
    ASSERT_TRUE(engine::CueSheets::Load(sheet.string(), TEST_BINARY_DIR "/assets/sound"));
    const int length = FramesOf("tune_blocks");
    ASSERT_EQ(length, 2400);
    struct Case {
        int id;
        CueStatus atEnd;
    };
    // Asked in block 1: id 0 sends the playback back to block 0, id 1 changes nothing.
    for (const Case c : {Case{0, CueStatus::Playing}, Case{1, CueStatus::PlayEnd}}) {
        router->Stop(Kind::BGM);
        router->playerBGM->SetBlockId(0);  // no playback yet: nothing
        router->Play(Kind::BGM, "tune_blocks");
        // 1260 frames are 21 s, one second into block 1, which begins at frame 1200. The remaining
        // 1140 frames reach the end at 2400, where the chosen block decides between playing on and
        // ending.
        Frames(1260);
        router->playerBGM->SetBlockId(c.id);
        Frames(length - 1260);
        EXPECT_EQ(router->GetStatus(Kind::BGM), c.atEnd) << "id " << c.id;
    }
}

// ---- one router for the whole run ----

struct RouterProbe : engine::Component {
    SoundManager* atAwake = nullptr;
    void Awake() override {
        // The result of Find isn't checked, so a scene that uses this probe must also create a
        // router object.
        atAwake = GameObject::Find("SoundManager")->GetComponent<SoundManager>();
        // A caller that found the later copy before it hid itself still reaches the router.
        atAwake->SetVolume(Kind::SE, 10);
    }
};

class SoundRouterLifetimeTest : public EngineFixture {};

// Counts root objects by name, so a later copy is included until it has been removed.
int RoutersInScene() {
    int n = 0;
    for (auto* root : engine::SceneManager::RootObjects())
        if (root->name() == "SoundManager") ++n;
    return n;
}

TEST_F(SoundRouterLifetimeTest, TheFirstRouterSurvivesSceneLoadsAndLaterCopiesRemoveThemselves) {
    auto scene = [] {
        GameObject::Create("Probe").AddComponent<RouterProbe>();
        CreateSoundManagerObject();
    };
    engine::SceneManager::Register("2_Game", scene);
    engine::SceneManager::Register("1_Title", scene);
    engine::SceneManager::LoadSceneNow("1_Title");
    SoundManager* first = SoundManager::Instance;
    ASSERT_NE(first, nullptr);
    Frames(1);
    first->Play(Kind::BGM, kTune);
    Frames(10);

    for (const char* next : {"2_Game", "1_Title", "2_Game"}) {
        first->SetVolume(Kind::SE, 2);
        engine::SceneManager::LoadScene(next);
        Frames(1);  // the load happens at the end of this frame
        EXPECT_EQ(SoundManager::Instance, first);
        EXPECT_EQ(GameObject::Find("SoundManager")->GetComponent<SoundManager>(), first) << next;
        EXPECT_EQ(first->playerSE->cueSource->volume(), 0.02653f) << "the copy routed to " << next;
        EXPECT_EQ(RoutersInScene(), 2);  // the copy goes at the end of its first frame
        Frames(1);
        EXPECT_EQ(RoutersInScene(), 1);
        // The title music plays on: a caller that starts it only when stopped leaves it alone.
        EXPECT_NE(first->GetStatus(Kind::BGM), CueStatus::Stop);
    }
}

TEST_F(SoundRouterLifetimeTest, SoundPlayerInstanceFindsAPlayerOrReportsNone) {
    EXPECT_EQ(SoundPlayer::Instance(), nullptr);
    LoadScene("s", [] { CreateSoundManagerObject(); });
    SoundPlayer* found = SoundPlayer::Instance();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SoundPlayer::Instance(), found);
    // The reset destroys the scene's player, so a pointer still cached after it would dangle.
    engine::Engine::ResetForTests();
    EXPECT_EQ(SoundPlayer::Instance(), nullptr);  // the cache does not outlive the player
}

}  // namespace
