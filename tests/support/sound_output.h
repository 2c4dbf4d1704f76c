#pragma once
// The game's own sound output, as a player's sound card would get it: the sound router with the
// game's cue sheets and the sounds of the build, mixed by the engine and handed to SDL, whose
// disk audio driver writes it to a file (32-bit float stereo at 48 kHz) a few times faster than
// real time. Levels are read from that file, never from the gains that should produce them.
//
// Used by the loudness test and the loudness benchmark. One SoundOutput at a time; it owns the
// engine from construction (non-headless, so the device opens) until it is destroyed.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "sound/sound_data.h"
#include "sound/sound_manager.h"
#include "tools/wav.h"

namespace sound_output {

constexpr int kRate = 48000;
constexpr double kSilentDb = -300;

inline double Db(double energy, std::int64_t samples) {
    return energy > 0 && samples > 0 ? 10 * std::log10(energy / static_cast<double>(samples))
                                     : kSilentDb;
}

struct Level {
    double rmsDb = kSilentDb;  // dBFS over the measured stretch
    float peak = 0;            // largest |sample|; 1 is full scale
};

struct Loudness {
    std::array<Level, 11> music;    // the title music alone, per music step
    std::array<Level, 11> effects;  // the click alone, per effects step
    double musicSeconds = 0;        // how much of the tune each music step measured
    // The click at effects step 2 while the music plays muted (step 0), and while it plays at
    // step 10: the click's own share of the output, the music taken out sample by sample.
    double clickMutedDb = kSilentDb;
    double clickUnderLoudMusicDb = kSilentDb;
};

class SoundOutput {
  public:
    using Kind = SoundManager::SoundKind;

    // `folder` holds the recording; it must exist and outlive this object.
    explicit SoundOutput(const std::filesystem::path& folder) : _file(folder / "output.f32") {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", _file.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "2", 1);  // ms per 1024-frame buffer: about 10x real time
        engine::Engine::Configure({.headless = false, .virtualClock = true});
        engine::Engine::ResetForTests();
        engine::SceneManager::Register("SoundOutput", [] { CreateSoundManagerObject(); });
        engine::SceneManager::LoadSceneNow("SoundOutput");
        engine::Engine::RunFrame();  // the players start
        _router = SoundManager::Instance;
        const engine::CueInfo* tune = engine::CueSheets::Find(SoundData::TitleBGM);
        if (tune) _tune = wav::Read(tune->file);
    }
    ~SoundOutput() {
        engine::Engine::ResetForTests();  // closes the device
        engine::Engine::Configure({.headless = true, .virtualClock = true});
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_DISKAUDIODELAY");
    }
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Why nothing can be measured, or empty when the device is open and the sounds are there.
    std::string problem() const {
        if (!_router) return "no sound router";
        if (engine::Audio::silent()) return "SDL's disk audio driver did not open";
        if (!_tune || _tune->channels != 2 || _tune->rate != kRate) return "no title music";
        return {};
    }

    // Every music step over the first `musicSeconds` of the tune, every effects step with
    // `click`, then `click` at effects step 2 under the music muted and at step 10. nullopt
    // when the recording stalls.
    std::optional<Loudness> Measure(const std::string& click, double musicSeconds) {
        Loudness out;
        out.musicSeconds = musicSeconds;
        const auto frames = static_cast<std::int64_t>(musicSeconds * kRate);
        for (int step = 0; step <= 10; ++step) {
            auto music = Music(step, frames);
            auto effect = Click(click, step);
            if (!music || !effect) return std::nullopt;
            out.music[static_cast<std::size_t>(step)] = *music;
            out.effects[static_cast<std::size_t>(step)] = *effect;
        }
        auto muted = ClickUnderMusic(click, 0);
        auto loud = ClickUnderMusic(click, 10);
        if (!muted || !loud) return std::nullopt;
        out.clickMutedDb = *muted;
        out.clickUnderLoudMusicDb = *loud;
        return out;
    }

    // `click` at `effectsStep` with the music at `musicStep`, as Measure takes it apart.
    std::optional<double> ClickUnder(const std::string& click, int musicStep, int effectsStep) {
        return ClickUnderMusic(click, musicStep, effectsStep);
    }

    // The music alone at `step`, over the whole tune once.
    std::optional<Level> WholeTune(int step) {
        return Music(step, static_cast<std::int64_t>(_tune->samples.size() / 2));
    }

  private:
    static std::int64_t LengthOf(const std::string& cueName) {
        const engine::CueInfo* cue = engine::CueSheets::Find(cueName);
        const auto audio = cue ? wav::Read(cue->file) : std::nullopt;
        return audio ? static_cast<std::int64_t>(std::llround(audio->seconds() * kRate)) : 0;
    }

    std::int64_t Written() const {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(_file, ec);
        return ec ? 0 : static_cast<std::int64_t>(bytes / kFrameBytes);
    }

    // Waits until the file holds `frames` frames; false when it stops growing for long.
    bool WaitFor(std::int64_t frames) const {
        auto last = Written();
        auto lastChange = std::chrono::steady_clock::now();
        while (true) {
            const auto now = Written();
            if (now >= frames) return true;
            if (now != last) {
                last = now;
                lastChange = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(10)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Frames [from, to), interleaved; waits until they are written. Empty on a stall.
    std::vector<float> Read(std::int64_t from, std::int64_t to) const {
        if (!WaitFor(to)) return {};
        std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(0, to - from)) *
                                   2);
        std::ifstream in(_file, std::ios::binary);
        in.seekg(from * kFrameBytes);
        in.read(reinterpret_cast<char*>(samples.data()),
                static_cast<std::streamsize>(samples.size() * sizeof(float)));
        if (!in) samples.clear();
        return samples;
    }

    // The first frame from `from` on for which `heard(frame, left, right)` holds, looking no
    // further than `within` frames; `from + within` when none does, nullopt on a stall. The
    // main thread may lag behind the audio thread by any number of buffers, so starts are
    // found in the recording rather than guessed from the time of the call.
    template <class Heard>
    std::optional<std::int64_t> Find(std::int64_t from, std::int64_t within, Heard heard) const {
        for (std::int64_t at = from; at < from + within; at += kBuffer) {
            const auto samples = Read(at, at + kBuffer);
            if (samples.empty()) return std::nullopt;
            for (std::int64_t f = 0; f < kBuffer; ++f)
                if (heard(at + f, samples[2 * f], samples[2 * f + 1])) return at + f;
        }
        return from + within;
    }
    std::optional<std::int64_t> FirstSound(std::int64_t from) const {
        return Find(from, kRate / 2,
                    [](std::int64_t, float l, float r) { return l != 0 || r != 0; });
    }

    // Silence from here on: the last buffers mixed before the stop are in the file by then.
    std::optional<std::int64_t> Quiet() {
        _router->Stop(Kind::BGM);
        _router->Stop(Kind::SE);
        const std::int64_t at = Written() + 4 * kBuffer;
        if (!WaitFor(at)) return std::nullopt;
        return Written();
    }

    static Level LevelOf(const std::vector<float>& samples) {
        Level level;
        double energy = 0;
        for (float s : samples) {
            energy += static_cast<double>(s) * s;
            level.peak = std::max(level.peak, std::fabs(s));
        }
        level.rmsDb = Db(energy, static_cast<std::int64_t>(samples.size()));
        return level;
    }

    // The music at `step` for `frames` frames from its first sample: from there on every step
    // plays the same notes, so the steps differ by their gain alone.
    std::optional<Level> Music(int step, std::int64_t frames) {
        const auto from = Quiet();
        if (!from) return std::nullopt;
        _router->SetVolume(Kind::BGM, step);
        _router->Play(Kind::BGM, SoundData::TitleBGM);
        const auto start = FirstSound(*from);
        if (!start) return std::nullopt;
        if (*start == *from + kRate / 2) return Level{};
        const auto samples = Read(*start, *start + frames);
        _router->Stop(Kind::BGM);
        if (samples.empty()) return std::nullopt;
        return LevelOf(samples);
    }

    // The click alone at `step`, from its first sample to its end.
    std::optional<Level> Click(const std::string& click, int step) {
        const auto from = Quiet();
        if (!from) return std::nullopt;
        _router->SetVolume(Kind::SE, step);
        _router->Play(Kind::SE, click);
        const auto start = FirstSound(*from);
        if (!start) return std::nullopt;
        if (*start == *from + kRate / 2) return Level{};
        const auto samples = Read(*start, *start + LengthOf(click));
        if (samples.empty()) return std::nullopt;
        return LevelOf(samples);
    }

    // The click at `effectsStep` with the music at `musicStep`. The music is fitted to the
    // output before the click and taken out of it sample by sample; what remains is the click
    // as it reached the output, measured over its length as Click measures it.
    std::optional<double> ClickUnderMusic(const std::string& click, int musicStep,
                                          int effectsStep = 2) {
        const auto from = Quiet();
        if (!from) return std::nullopt;
        _router->SetVolume(Kind::BGM, musicStep);
        _router->SetVolume(Kind::SE, effectsStep);
        _router->Play(Kind::BGM, SoundData::TitleBGM);
        const auto musicStart = FirstSound(*from);
        if (!musicStart || !WaitFor(*musicStart + kRate / 2)) return std::nullopt;
        const std::int64_t clickFrom = Written();
        _router->Play(Kind::SE, click);

        const auto& tune = _tune->samples;
        const auto reference = [&](std::int64_t frame, int channel) -> double {
            if (frame < *musicStart) return 0;
            const auto at = static_cast<std::size_t>(frame - *musicStart) % (tune.size() / 2);
            return tune[2 * at + static_cast<std::size_t>(channel)];
        };
        double gain = 0;
        if (*musicStart < clickFrom) {
            const auto before = Read(*musicStart, clickFrom);
            if (before.empty()) return std::nullopt;
            double cross = 0, power = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                const double ref = reference(*musicStart + static_cast<std::int64_t>(i / 2),
                                             static_cast<int>(i % 2));
                cross += before[i] * ref;
                power += ref * ref;
            }
            gain = power > 0 ? cross / power : 0;
        }
        const auto rest = [&](std::int64_t frame, int channel, float sample) {
            return sample - gain * reference(frame, channel);
        };
        const auto start = Find(clickFrom, kRate, [&](std::int64_t f, float l, float r) {
            return std::fabs(rest(f, 0, l)) > 1e-4 || std::fabs(rest(f, 1, r)) > 1e-4;
        });
        if (!start) return std::nullopt;
        const std::int64_t length = LengthOf(click);
        const auto samples = Read(*start, *start + length);
        _router->Stop(Kind::BGM);
        if (samples.empty()) return std::nullopt;
        double energy = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double r = rest(*start + static_cast<std::int64_t>(i / 2),
                                  static_cast<int>(i % 2), samples[i]);
            energy += r * r;
        }
        return Db(energy, static_cast<std::int64_t>(samples.size()));
    }

    static constexpr std::int64_t kBuffer = 1024;
    static constexpr std::int64_t kFrameBytes = 2 * sizeof(float);
    std::filesystem::path _file;
    SoundManager* _router = nullptr;
    std::optional<wav::Audio> _tune;
};

}  // namespace sound_output
