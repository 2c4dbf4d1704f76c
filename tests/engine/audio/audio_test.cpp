/*
 * Tests sound playback at three levels. The mixer tests drive a Mixer by hand, rendering a few
 * sample frames at a time and comparing the samples or the status that result. The CueSource tests
 * go through a cue sheet loaded from a temporary folder and let the virtual clock do the
 * rendering, so lengths can be checked to the exact game frame. The last fixture opens a real SDL
 * device on the dummy driver, where playback runs in real time and has to be waited for.
 */
#include "engine/audio/audio.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/mixer.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "tools/wav.h"

using namespace engine;
using audio_detail::Mixer;
using audio_detail::Sound;
using audio_detail::VoiceParams;

namespace {

// A stereo sound whose left sample k is (k + 1) / 1000, right the negative: every frame is told
// apart, so the output shows which frame of the sound was played.
std::shared_ptr<const Sound> Ramp(int frames) {
    // Samples are interleaved, left then right. Counting from k + 1 gives frame 0 the value 0.001
    // instead of 0, which PlayedFrames would take for silence.
    auto s = std::make_shared<Sound>();
    s->frames = frames;
    for (int k = 0; k < frames; ++k) {
        s->samples.push_back(static_cast<float>(k + 1) / 1000);
        s->samples.push_back(-static_cast<float>(k + 1) / 1000);
    }
    return s;
}

// Moves the mixer on by `frames`, so a second call continues where the first one ended. The buffer
// holds two floats for each frame.
std::vector<float> Render(Mixer& m, int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2, 0);
    m.Process(out.data(), frames);
    return out;
}

// Which frame of Ramp each output frame played (-1: silence).
std::vector<int> PlayedFrames(const std::vector<float>& out) {
    // Reads the left channel only, so the step is 2. A sample of 0.003 becomes 3 and then frame 2;
    // rounding absorbs the float error. This works for a single voice at full gain, since any
    // other gain or a second voice would shift the numbers.
    std::vector<int> frames;
    for (std::size_t i = 0; i < out.size(); i += 2)
        frames.push_back(out[i] == 0 ? -1 : static_cast<int>(std::lround(out[i] * 1000)) - 1);
    return frames;
}

TEST(MixerTest, GainIsTheExactProductOfCueGainAndVolume) {
    const float sample = 0.7f;
    auto sound = std::make_shared<Sound>();
    sound->frames = 1;
    sound->samples = {sample, -sample};
    // Small volumes would vanish or jump on a 128-step scale (1/128 = 0.0078).
    const struct {
        float cueGain, volume;
    } cases[] = {{1, 0.004f}, {1, 0.006f}, {2.2f, 0.006f}, {2.2f, 0.01f}, {2.0f, 0.5f}, {1, 1}};
    for (const auto& c : cases) {
        Mixer m(48000);
        const int src = m.AddSource();
        m.SetVolume(src, c.volume);
        m.Start(src, sound, {.gain = c.cueGain});
        const auto out = Render(m, 1);
        // The comparison is exact, so the grouping matters: cue gain and volume are multiplied
        // first, then the sample. Float products can differ in the last bit when grouped
        // otherwise.
        EXPECT_EQ(out[0], sample * (c.cueGain * c.volume)) << c.cueGain << " x " << c.volume;
        EXPECT_EQ(out[1], -sample * (c.cueGain * c.volume));
    }
}

TEST(MixerTest, VolumeChangeReachesAPlayingVoiceAndVoicesAdd) {
    Mixer m(48000);
    const int a = m.AddSource(), b = m.AddSource();
    m.Start(a, Ramp(10), {});
    m.Start(b, Ramp(10), {});
    auto out = Render(m, 2);
    EXPECT_FLOAT_EQ(out[0], 2 * 0.001f);
    // Set two frames into the sound. Both voices are now at frame 2, worth 0.003 each, so a volume
    // fixed at the start of the voice would still give 0.006.
    m.SetVolume(a, 0);
    out = Render(m, 1);
    EXPECT_FLOAT_EQ(out[0], 0.003f);  // frame 2 of b only
}

// A loud voice never turns a quiet one down: only the samples whose sum passes full scale are
// clipped, and a sample that is not a number is dropped.
TEST(MixerTest, ASumPastFullScaleIsClippedThereAndNowhereElse) {
    // The right channel is the negative of the left, so clipping is checked at -1 as well as at 1.
    auto sound = [](std::vector<float> left) {
        auto s = std::make_shared<Sound>();
        s->frames = static_cast<std::int64_t>(left.size());
        for (float x : left) s->samples.insert(s->samples.end(), {x, -x});
        return s;
    };
    Mixer m(48000);
    const int loud = m.AddSource(), quiet = m.AddSource();
    m.Start(loud, sound({0.5f, 1.2f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f}), {});
    m.Start(quiet, sound({0.1f, 0.1f, 0.1f, 0.1f, 0.1f}), {});
    const auto out = Render(m, 5);
    // Frame 1 sums to 1.3 and is cut to 1, while frames 2 and 4 are back at 0.6 with no lasting
    // reduction. In frame 3 the quiet voice's 0.1 is lost too: the whole sum is replaced by 0, not
    // just the bad part.
    const float expected[] = {0.6f, 1.0f, 0.6f, 0.0f, 0.6f};
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(out[2 * f], expected[f]) << "frame " << f;
        EXPECT_EQ(out[2 * f + 1], -expected[f]) << "frame " << f;
    }
}

TEST(MixerTest, PlaybackRunsToItsEndOrLoopsSeamlessly) {
    struct Case {
        const char* name;
        bool loop;
        std::vector<int> played;
        CueStatus after;
    };
    const Case cases[] = {
        {"once", false, {0, 1, 2, 3, -1, -1, -1}, CueStatus::PlayEnd},
        {"loop", true, {0, 1, 2, 3, 0, 1, 2}, CueStatus::Playing},
    };
    for (const auto& c : cases) {
        Mixer m(48000);
        const int src = m.AddSource();
        m.Start(src, Ramp(4), {.loop = c.loop});
        // Nothing has been rendered yet, so the voice is started but not playing.
        EXPECT_EQ(m.SourceStatus(src), CueStatus::Prep) << c.name;
        // Seven frames are asked of a four-frame sound in one call, so the wrap from frame 3 to
        // frame 0 happens inside a single buffer and must leave no gap.
        EXPECT_EQ(PlayedFrames(Render(m, 7)), c.played) << c.name;
        m.Sync();
        EXPECT_EQ(m.SourceStatus(src), c.after) << c.name;
    }
}

TEST(MixerTest, NextBlockIsTakenAtTheEndOfTheCurrentBlock) {
    struct Case {
        const char* name;
        int next;  // -1: none set
        std::vector<int> played;
    };
    // Blocks start at frames 0, 3 and 6 of a 9-frame sound; the next block is set in frame 1.
    const Case cases[] = {
        {"none: runs on", -1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"back to 0", 0, {0, 1, 2, 0, 1, 2, 3, 4}},
        {"skip to 2", 2, {0, 1, 2, 6, 7, 8, -1, -1}},
        {"out of range: ignored", 3, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        Mixer m(48000);
        const int src = m.AddSource();
        const auto voice = m.Start(src, Ramp(9), {.blockStarts = {0, 3, 6}});
        auto played = PlayedFrames(Render(m, 1));
        // Set while frame 1 is next, yet the jump waits until block 0 ends after frame 2. It also
        // counts only once: in "back to 0" the second pass through block 0 runs on into frames 3
        // and 4. "skip to 2" plays frames 6 to 8 and then falls silent.
        if (c.next >= 0) m.SetNextBlock(voice, c.next);
        for (int f : PlayedFrames(Render(m, 7))) played.push_back(f);
        EXPECT_EQ(played, c.played) << c.name;
    }
}

TEST(MixerTest, CurrentBlockFollowsThePosition) {
    Mixer m(48000);
    const int src = m.AddSource();
    const auto voice = m.Start(src, Ramp(9), {.blockStarts = {0, 3, 6}});
    std::vector<int> blocks;
    for (int i = 0; i < 9; ++i) {
        // Asked before the frame is rendered, so entry i is the block that holds frame i.
        blocks.push_back(m.CurrentBlock(voice));
        Render(m, 1);
    }
    EXPECT_EQ(blocks, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(m.CurrentBlock(voice), -1);  // ended
}

TEST(MixerTest, FadeInRampsUpAndFadeOutStopsWithoutPlayEnd) {
    auto flat = std::make_shared<Sound>();
    flat->frames = 100;
    flat->samples.assign(200, 1.0f);
    Mixer m(48000);
    const int src = m.AddSource();
    // With a fade of 4 frames, frame k is played at k / 4 until it reaches 1. The left sample of
    // frame k is at index 2k, so in[6] is frame 3 at 0.75.
    m.Start(src, flat, {.loop = true, .fadeInFrames = 4});
    const auto in = Render(m, 6);
    EXPECT_FLOAT_EQ(in[0], 0);
    EXPECT_FLOAT_EQ(in[2], 0.25f);
    EXPECT_FLOAT_EQ(in[6], 0.75f);
    EXPECT_FLOAT_EQ(in[8], 1);
    EXPECT_FLOAT_EQ(in[10], 1);

    // The fade-out mirrors the fade-in: its first frame is still at full level and the next at
    // 0.75.
    m.Stop(src, 4);
    const auto out = Render(m, 3);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[2], 0.75f);
    m.Sync();
    EXPECT_EQ(m.SourceStatus(src), CueStatus::Playing);
    // Three of the four fade frames were rendered above, so these two carry the voice past the end
    // of its fade. The status then is Stop, which tells a stopped sound from one that ran out.
    Render(m, 2);
    m.Sync();
    EXPECT_EQ(m.SourceStatus(src), CueStatus::Stop);
}

TEST(MixerTest, PausedSourceKeepsItsPlace) {
    Mixer m(48000);
    const int src = m.AddSource();
    m.Start(src, Ramp(6), {});
    auto played = PlayedFrames(Render(m, 2));
    // A paused source gives silence without moving its position, so frame 2 follows after the
    // pause rather than frame 4. Its status stays Playing throughout.
    m.SetPaused(src, true);
    for (int f : PlayedFrames(Render(m, 2))) played.push_back(f);
    m.Sync();
    EXPECT_EQ(m.SourceStatus(src), CueStatus::Playing);
    m.SetPaused(src, false);
    for (int f : PlayedFrames(Render(m, 2))) played.push_back(f);
    EXPECT_EQ(played, (std::vector<int>{0, 1, -1, -1, 2, 3}));
}

// ---- CueSource on the silent backend, on the virtual clock (800 sample frames a frame) ----

class CueSourceTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteTone("half.wav", 48000, 0.5);
        WriteTone("half22k.wav", 22050, 0.5);
        // "missing" names a file that is never written and "nofile" names none. Neither makes the
        // whole sheet fail, as the load below must succeed.
        std::ofstream(folder / "sheet.json") << R"({"cues": {
            "half": {"file": "half.wav"},
            "half22k": {"file": "half22k.wav"},
            "looped": {"file": "half.wav", "loop": true},
            "blocks": {"file": "half.wav", "blocks": [0, 0.25]},
            "missing": {"file": "nothing_here.wav"},
            "nofile": {"loop": true}
        }})";
        ASSERT_TRUE(CueSheets::Load((folder / "sheet.json").string(), folder.string()));
        source = &GameObject::Create("player").AddComponent<CueSource>();
    }
    void WriteTone(const std::string& name, int rate, double seconds) {
        wav::Audio a;
        a.rate = rate;
        // A constant level is enough, because these tests look at lengths and statuses and not at
        // the samples.
        a.samples.assign(static_cast<std::size_t>(rate * seconds), 0.25f);
        ASSERT_TRUE(wav::Write((folder / name).string(), a));
    }
    TempFolder temp{"audio-test"};
    const std::filesystem::path folder = temp.path();
    CueSource* source = nullptr;
};

TEST_F(CueSourceTest, StatusFollowsTheSoundsLengthOnTheGameClock) {
    struct Case {
        const char* cue;
        int frames;
        CueStatus expected;
    };
    // Half a second is 24000 sample frames at 48000 Hz, which is 30 game frames of 800, so 29
    // still plays and 30 has ended. The 22050 Hz file must last as long: its 11025 samples, played
    // without conversion, would be over after 14. At 95 frames the looped cue has passed its end
    // three times.
    const Case cases[] = {
        {"half", 0, CueStatus::Prep},        {"half", 1, CueStatus::Playing},
        {"half", 29, CueStatus::Playing},    {"half", 30, CueStatus::PlayEnd},
        {"half22k", 29, CueStatus::Playing}, {"half22k", 30, CueStatus::PlayEnd},
        {"looped", 95, CueStatus::Playing},  {"missing", 0, CueStatus::Error},
        {"unknown", 0, CueStatus::Error},    {"nofile", 0, CueStatus::Error},
    };
    for (const auto& c : cases) {
        // Clears what the case before left, be it a playing sound or an Error. No fader is
        // attached, so the stop takes effect at once.
        source->Stop();
        ASSERT_EQ(source->status(), CueStatus::Stop);
        const CuePlayback playback = source->Play(c.cue);
        Frames(c.frames);
        EXPECT_EQ(source->status(), c.expected) << c.cue << " after " << c.frames << " frames";
        EXPECT_EQ(source->player().GetStatus(), c.expected);
        // Compares two conditions, so it checks both ways: a failed Play returns an invalid
        // handle, and a successful one never does.
        EXPECT_EQ(playback.id() == CuePlayback::kInvalidId, c.expected == CueStatus::Error)
            << c.cue;
    }
}

TEST_F(CueSourceTest, ErrorLastsUntilTheNextPlayOrStop) {
    source->Play("unknown");
    Frames(3);
    EXPECT_EQ(source->status(), CueStatus::Error);
    source->Play("half");
    EXPECT_EQ(source->status(), CueStatus::Prep);
    // The failure shows even though "half" had just been started on the same source.
    source->Play("missing");
    EXPECT_EQ(source->status(), CueStatus::Error);
    source->Stop();
    EXPECT_EQ(source->status(), CueStatus::Stop);
}

TEST_F(CueSourceTest, PauseHoldsThePlaybackAndTheSourceLoopFlagMakesCuesLoop) {
    source->Play("half");
    Frames(10);
    source->Pause(true);
    Frames(100);
    EXPECT_EQ(source->status(), CueStatus::Playing);
    source->Pause(false);
    // 10 frames before the pause and 19 after it make 29 of the sound's 30; the 100 paused frames
    // count for nothing.
    Frames(19);
    EXPECT_EQ(source->status(), CueStatus::Playing);
    Frames(1);
    EXPECT_EQ(source->status(), CueStatus::PlayEnd);

    source->SetLoop(true);
    source->Play("half");
    // Long enough to pass the end twice, at 30 and 60. The cue itself does not ask to loop, so
    // only the source's flag can keep it playing.
    Frames(61);
    EXPECT_EQ(source->status(), CueStatus::Playing);
}

TEST_F(CueSourceTest, FaderFadesOutOverItsTimeBeforeStopping) {
    source->player().AttachFader();
    source->player().SetFadeInTime(100);
    source->player().SetFadeOutTime(500);
    // A looping cue cannot run out during the test, so the change to Stop below can only come from
    // the fade. The 40 frames also outlast the 100 ms fade-in, which is 6 frames.
    source->Play("looped");
    Frames(40);
    source->Stop();
    // 500 ms is 30 game frames: the source still counts as playing after 29 and has stopped after
    // one more.
    Frames(29);
    EXPECT_EQ(source->status(), CueStatus::Playing);
    Frames(1);
    EXPECT_EQ(source->status(), CueStatus::Stop);

    source->player().DetachFader();
    source->Play("looped");
    Frames(2);
    // With the fader gone, the stop shows at once, without a frame being run.
    source->Stop();
    EXPECT_EQ(source->status(), CueStatus::Stop);
}

TEST_F(CueSourceTest, PlaybackReportsAndChangesItsBlock) {
    CuePlayback playback = source->Play("blocks");
    Frames(5);
    EXPECT_EQ(playback.GetCurrentBlockIndex(), 0);
    Frames(10);  // 0.25 s: block 1 starts
    EXPECT_EQ(playback.GetCurrentBlockIndex(), 1);
    // Given during block 1, the last block, whose end would otherwise be the end of the sound.
    playback.SetNextBlockIndex(0);
    Frames(15);  // end of block 1: back to the start instead of the end of the sound
    EXPECT_EQ(source->status(), CueStatus::Playing);
    EXPECT_EQ(playback.GetCurrentBlockIndex(), 0);
    // The request was used up by the first jump, so this time block 1 follows block 0 and the
    // sound ends after its 30 frames.
    Frames(30);
    EXPECT_EQ(source->status(), CueStatus::PlayEnd);
    EXPECT_EQ(playback.GetCurrentBlockIndex(), -1);
    CuePlayback().SetNextBlockIndex(1);  // an invalid playback ignores it
    EXPECT_EQ(CuePlayback().GetCurrentBlockIndex(), -1);
}

TEST_F(CueSourceTest, SheetsThatCannotBeReadAreRefused) {
    std::ofstream(folder / "broken.json") << R"({"cues": {"a": )";
    EXPECT_FALSE(CueSheets::Load((folder / "broken.json").string(), folder.string()));
    EXPECT_FALSE(CueSheets::Load((folder / "absent.json").string(), folder.string()));
    // The sheet from SetUp was accepted, but its cue without a file was left out.
    EXPECT_EQ(CueSheets::Find("nofile"), nullptr);
    // Still found after two failed loads, so a refused sheet does not discard the cues already
    // loaded. The gain of 1 is the default, as the sheet gives none, and the file name is joined
    // to the folder passed to Load.
    const CueInfo* looped = CueSheets::Find("looped");
    ASSERT_NE(looped, nullptr);
    EXPECT_TRUE(looped->loop);
    EXPECT_EQ(looped->gain, 1.0f);
    EXPECT_EQ(looped->file, (folder / "half.wav").string());
}

// With a real device (SDL's dummy driver) the sounds are decoded through SDL_mixer.
class AudioDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the engine is configured and reset, because SDL reads the variable when it
        // opens its audio.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Engine::Configure({.headless = false, .virtualClock = true});
        Engine::ResetForTests();
    }
    void TearDown() override {
        Engine::ResetForTests();
        // Puts back the headless setting, which belongs to the whole engine and would otherwise
        // carry over to tests run later in this process.
        Engine::Configure({.headless = true, .virtualClock = true});
    }
    TempFolder temp{"audio-test"};
    const std::filesystem::path folder = temp.path();
};

TEST_F(AudioDeviceTest, DecodesThroughTheDeviceAndReportsMissingFiles) {
    wav::Audio a;
    a.rate = 44100;
    a.samples.assign(4410, 0.1f);
    ASSERT_TRUE(wav::Write((folder / "one.wav").string(), a));
    std::ofstream(folder / "sheet.json") << R"({"cues": {"loop": {"file": "one.wav", "loop": true},
        "once": {"file": "one.wav"}, "gone": {"file": "gone.wav"}}})";
    ASSERT_TRUE(CueSheets::Load((folder / "sheet.json").string(), folder.string()));
    auto& source = GameObject::Create("player").AddComponent<CueSource>();
    if (Audio::silent()) GTEST_SKIP() << "SDL's dummy audio driver did not open";
    source.Play("loop");
    EXPECT_EQ(source.status(), CueStatus::Prep);
    Engine::RunFrame();
    EXPECT_EQ(source.status(), CueStatus::Playing);
    source.Play("gone");
    EXPECT_EQ(source.status(), CueStatus::Error);

    // The device's callback plays the 0.1 s cue to its end; give it ample real time.
    source.Stop();
    source.Play("once");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The device plays in real time, which the virtual clock cannot hurry, so each pass sleeps and
    // then runs a frame before the status is read again. The deadline keeps a stuck device from
    // hanging the test; the check after the loop then fails instead.
    while (source.status() != CueStatus::PlayEnd && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Engine::RunFrame();
    }
    EXPECT_EQ(source.status(), CueStatus::PlayEnd);
}

}  // namespace
