/*
 * Cue playback on top of one process-wide AudioSystem, which owns the mixer, the cue table and the
 * decoded sounds. Loading a sheet fills the cue table and reads the sound files. Play then looks
 * up the cue and its sound and starts a voice in the mixer under the source's number. The mixer is
 * moved forward either by the SDL audio callback or, when silent, by BeginFrame on game time, and
 * BeginFrame syncs it once a frame in both cases. The backend has to be chosen before a sound is
 * loaded, because the choice decides how files are read.
 */
#include "engine/audio/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/audio/mixer.h"
#include "engine/core/engine.h"
#include "engine/log/log.h"
#include "engine/time/time.h"

namespace engine {

using audio_detail::Mixer;
using audio_detail::Sound;

// Settings of one source. Play reads the fader, fade-in and loop values when a cue starts, so
// changing them leaves voices already started alone, while volume and pause are also passed to the
// mixer at once.
struct CueSourceState {
    int source = 0;
    bool error = false;
    bool fader = false;
    int fadeInMs = 0;
    int fadeOutMs = 0;
    float volume = 1;
    bool loop = false;
    bool paused = false;
};

namespace {
// The device is opened in this format and SDL converts to the hardware's, so every decoded
// sound and the mix buffer share one layout: stereo float frames at this rate.
constexpr int kRate = 48000;
constexpr int kChannels = 2;

struct AudioSystem : EngineSystem {
    Mixer mixer{kRate};
    bool chosen = false;  // backend picked (on first use after start or Reset)
    bool silent = true;
    bool deviceOpen = false;
    double owedFrames = 0;
    std::map<std::string, std::shared_ptr<const Sound>> sounds;  // null: could not be read
    std::set<std::string> reported;
    std::map<std::string, CueInfo, std::less<>> cues;
    std::set<std::string> loadedSheets;

    // With a device open, the audio callback moves the mixer, so only the sync is done here.
    // Before a backend is chosen there is nothing to do.
    void BeginFrame() override {
        if (!chosen) return;
        if (silent) {
            // The game clock drives the silent backend: this frame's time, in whole frames.
            owedFrames += static_cast<double>(Time::deltaTime()) * kRate;
            // The fraction is carried over so that rounding never adds up to drift: 480.48 frames
            // owed plays 480 and keeps 0.48. The small epsilon stops a sum such as 799.9999999
            // from losing a whole frame.
            const auto frames = static_cast<int>(std::floor(owedFrames + 1e-6));
            owedFrames -= frames;
            if (frames > 0) mixer.Process(nullptr, frames);
        }
        mixer.Sync();
    }

    // The device is closed first, so no callback can be running while the mixer is emptied.
    void Reset() override {
        CloseDevice();
        mixer.Clear();
        cues.clear();
        loadedSheets.clear();
        reported.clear();
    }

    void Choose() {
        if (chosen) return;
        chosen = true;
        // Headless is tested first, so a headless run never touches the audio device.
        silent = Engine::headless() || !OpenDevice();
    }

    bool OpenDevice() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log::UserError(std::string("no audio device, the game stays silent: ") +
                           SDL_GetError());
            return false;
        }
        // The 0 allows no format changes, which is what lets PostMix and Decode treat the data as
        // stereo floats at kRate. A buffer of 1024 frames lasts about 21 ms.
        if (Mix_OpenAudioDevice(kRate, AUDIO_F32SYS, kChannels, 1024, nullptr, 0) != 0) {
            Log::UserError(std::string("cannot open the audio device, the game stays silent: ") +
                           Mix_GetError());
            // Balances the successful init above, since deviceOpen stays false and CloseDevice
            // would skip it.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        Mix_SetPostMix(&AudioSystem::PostMix, this);
        deviceOpen = true;
        return true;
    }

    // May be called repeatedly: deviceOpen guards the SDL calls, so the run at exit does nothing
    // to a device already closed. Clearing chosen makes the next use pick a backend again.
    void CloseDevice() {
        if (deviceOpen) {
            Mix_SetPostMix(nullptr, nullptr);
            Mix_CloseAudio();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            deviceOpen = false;
        }
        // Decoded sounds belong to the backend that made them.
        sounds.clear();
        chosen = false;
        owedFrames = 0;
    }

    // Called by SDL_mixer on its audio thread, not the main thread. A stereo float frame takes 8
    // bytes, so 8192 bytes are 1024 frames.
    static void SDLCALL PostMix(void* self, Uint8* stream, int bytes) {
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = bytes / static_cast<int>(sizeof(float) * kChannels);
        static_cast<AudioSystem*>(self)->mixer.Process(out, frames);
    }

    void ReportOnce(const std::string& key, const std::string& line, bool userMustSee) {
        if (!reported.insert(key).second) return;
        if (userMustSee)
            Log::UserError(line);
        else
            Log::Warning(line);
    }

    // Failures are cached as null too, so an unreadable file is not tried again until CloseDevice
    // clears the map.
    std::shared_ptr<const Sound> LoadSound(const std::string& path) {
        if (auto it = sounds.find(path); it != sounds.end()) return it->second;
        auto sound = silent ? ReadLength(path) : Decode(path);
        if (!sound) ReportOnce("file:" + path, "cannot read sound file " + path, true);
        sounds[path] = sound;
        return sound;
    }

    // Needs the open device: Mix_LoadWAV converts to the device's format, and only that makes
    // reading the bytes as floats valid.
    static std::shared_ptr<const Sound> Decode(const std::string& path) {
        Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
        if (!chunk) return nullptr;
        auto sound = std::make_shared<Sound>();
        const auto* data = reinterpret_cast<const float*>(chunk->abuf);
        const std::size_t count = chunk->alen / sizeof(float);
        sound->samples.assign(data, data + count);
        sound->frames = static_cast<std::int64_t>(count / kChannels);
        Mix_FreeChunk(chunk);
        return sound;
    }

    // Silent backend: only the length, read from the file without a device.
    static std::shared_ptr<const Sound> ReadLength(const std::string& path) {
        SDL_AudioSpec spec;
        Uint8* buffer = nullptr;
        Uint32 bytes = 0;
        if (!SDL_LoadWAV(path.c_str(), &spec, &buffer, &bytes)) return nullptr;
        SDL_FreeWAV(buffer);
        const int frameBytes = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
        if (frameBytes <= 0 || spec.freq <= 0) return nullptr;
        auto sound = std::make_shared<Sound>();
        // Rescales the length to kRate. For 16-bit stereo at 44100 Hz, 176400 bytes / 4 = 44100
        // frames, times 48000 / 44100 gives 48000, one second. The cast comes before the
        // multiplication so that long files do not overflow 32 bits.
        sound->frames =
            static_cast<std::int64_t>(bytes / static_cast<Uint32>(frameBytes)) * kRate / spec.freq;
        return sound;
    }
};

AudioSystem& Sys() {
    // Never destroyed: components freed at exit may still release their sources.
    static AudioSystem* system = [] {
        auto* s = new AudioSystem;
        Engine::AddSystem(s);
        std::atexit([] { Audio::Shutdown(); });
        return s;
    }();
    return *system;
}

// 250 ms gives 12000 frames. Widening first matters, as an int product would overflow beyond about
// 44 seconds.
std::int64_t MsToFrames(int ms) { return static_cast<std::int64_t>(ms) * kRate / 1000; }
}  // namespace

// ---------------- CueSheets ----------------

bool CueSheets::Load(const std::string& sheetPath, const std::string& soundFolder) {
    auto& sys = Sys();
    if (sys.loadedSheets.count(sheetPath)) return true;
    std::ifstream in(sheetPath);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check catches.
    const auto sheet = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || sheet.is_discarded() || !sheet.contains("cues") || !sheet["cues"].is_object()) {
        Log::UserError("cannot read cue sheet " + sheetPath);
        return false;
    }
    // Marked only after the sheet proved readable, so a failed load can be tried again.
    sys.loadedSheets.insert(sheetPath);
    for (const auto& [name, entry] : sheet["cues"].items()) {
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) {
            Log::UserError("cue " + name + " in " + sheetPath + " names no file");
            // One bad entry is skipped; the rest of the sheet still loads and the result is still
            // true.
            continue;
        }
        CueInfo cue;
        cue.name = name;
        cue.file = (std::filesystem::path(soundFolder) / entry["file"].get<std::string>()).string();
        if (auto it = entry.find("loop"); it != entry.end() && it->is_boolean()) cue.loop = *it;
        if (auto it = entry.find("gain"); it != entry.end() && it->is_number())
            cue.gain = std::max(0.0f, it->get<float>());
        if (auto it = entry.find("blocks"); it != entry.end() && it->is_array())
            for (const auto& b : *it)
                if (b.is_number()) cue.blocks.push_back(std::max(0.0, b.get<double>()));
        std::sort(cue.blocks.begin(), cue.blocks.end());
        // Block 0 has to begin at the sound's start, so the smallest time is forced to 0 after
        // sorting: [4.5, 0.2] becomes [0, 4.5].
        if (!cue.blocks.empty()) cue.blocks.front() = 0;
        sys.cues[name] = std::move(cue);
    }
    // Decoding now keeps the first Play of a long cue (the music) from stalling a frame.
    sys.Choose();
    for (const auto& [name, entry] : sheet["cues"].items())
        if (const CueInfo* cue = Find(name)) sys.LoadSound(cue->file);
    return true;
}

// The map's transparent comparator allows lookup by string_view without building a string. The
// pointer stays usable until Reset clears the cues; reloading a name overwrites the entry in
// place.
const CueInfo* CueSheets::Find(std::string_view cueName) {
    auto& cues = Sys().cues;
    auto it = cues.find(cueName);
    return it == cues.end() ? nullptr : &it->second;
}

std::vector<std::string> CueSheets::CueNames() {
    std::vector<std::string> names;
    for (const auto& [name, cue] : Sys().cues) names.push_back(name);
    return names;
}

// ---------------- CuePlayback ----------------

int CuePlayback::GetCurrentBlockIndex() const {
    return _id == kInvalidId ? -1 : Sys().mixer.CurrentBlock(_id);
}

void CuePlayback::SetNextBlockIndex(int index) {
    if (_id != kInvalidId) Sys().mixer.SetNextBlock(_id, index);
}

// ---------------- CuePlayer ----------------

CuePlayer::CuePlayer() : _state(std::make_unique<CueSourceState>()) {
    _state->source = Sys().mixer.AddSource();
}

CuePlayer::~CuePlayer() { Sys().mixer.RemoveSource(_state->source); }

CueStatus CuePlayer::GetStatus() const {
    // The error lives here, not in the mixer, and hides the mixer's status even while earlier cues
    // still sound.
    if (_state->error) return CueStatus::Error;
    return Sys().mixer.SourceStatus(_state->source);
}

void CuePlayer::AttachFader() { _state->fader = true; }
void CuePlayer::DetachFader() { _state->fader = false; }
bool CuePlayer::faderAttached() const { return _state->fader; }
void CuePlayer::SetFadeInTime(int milliseconds) { _state->fadeInMs = std::max(0, milliseconds); }
void CuePlayer::SetFadeOutTime(int milliseconds) { _state->fadeOutMs = std::max(0, milliseconds); }

// ---------------- CueSource ----------------

CueSource::CueSource() : _player(new CuePlayer) {}
CueSource::~CueSource() = default;

CuePlayback CueSource::Play(std::string_view cueName) {
    auto& sys = Sys();
    sys.Choose();
    auto& st = *_player->_state;
    const CueInfo* cue = CueSheets::Find(cueName);
    if (!cue) {
        st.error = true;
        sys.ReportOnce("cue:" + std::string(cueName),
                       "no cue sheet holds the cue " + std::string(cueName), false);
        return {};
    }
    auto sound = sys.LoadSound(cue->file);
    if (!sound) {
        st.error = true;
        return {};
    }
    st.error = false;
    audio_detail::VoiceParams params;
    params.gain = cue->gain;
    params.loop = cue->loop || st.loop;
    // Seconds to the nearest frame: 4.5 becomes 216000.
    for (double start : cue->blocks) params.blockStarts.push_back(std::llround(start * kRate));
    if (st.fader) params.fadeInFrames = MsToFrames(st.fadeInMs);
    return CuePlayback(sys.mixer.Start(st.source, std::move(sound), std::move(params)));
}

void CueSource::Stop() {
    auto& st = *_player->_state;
    st.error = false;
    // Zero frames means no fade-out, the case without a fader.
    Sys().mixer.Stop(st.source, st.fader ? MsToFrames(st.fadeOutMs) : 0);
}

void CueSource::Pause(bool paused) {
    _player->_state->paused = paused;
    Sys().mixer.SetPaused(_player->_state->source, paused);
}

bool CueSource::paused() const { return _player->_state->paused; }

int CueSource::soundingCount() const { return Sys().mixer.SoundingVoices(_player->_state->source); }

void CueSource::SetVolume(float gain) {
    _player->_state->volume = std::max(0.0f, gain);
    Sys().mixer.SetVolume(_player->_state->source, _player->_state->volume);
}

float CueSource::volume() const { return _player->_state->volume; }
void CueSource::SetLoop(bool loop) { _player->_state->loop = loop; }
bool CueSource::loop() const { return _player->_state->loop; }

// ---------------- CueSheetList, Audio ----------------

void CueSheetList::Awake() {
    for (const auto& sheet : sheets)
        CueSheets::Load((std::filesystem::path(sheetFolder) / sheet).string(), soundFolder);
}

bool Audio::silent() {
    // Asking may open the device, because the answer is unknown until a backend is chosen.
    Sys().Choose();
    return Sys().silent;
}

void Audio::Shutdown() { Sys().CloseDevice(); }

}  // namespace engine
