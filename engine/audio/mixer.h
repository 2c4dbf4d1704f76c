#pragma once
// The mixing core behind CueSource (private to engine/audio). It keeps sources and their
// voices, advances them frame by frame and, when given a buffer, adds their samples to it.
// The device backend runs Process from the audio callback; the silent backend runs it without
// a buffer on the game clock. Statuses change only in Sync, which the main thread calls once a
// frame. Every member locks, so the audio thread and the main thread may call at any time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/audio.h"

namespace engine::audio_detail {

// A decoded sound: interleaved stereo float frames at the mixer's rate. `samples` is empty in
// the silent backend, which needs only the length.
struct Sound {
    std::int64_t frames = 0;
    std::vector<float> samples;
};

struct VoiceParams {
    float gain = 1;
    bool loop = false;
    std::vector<std::int64_t> blockStarts{};  // in frames; empty: one block from 0
    std::int64_t fadeInFrames = 0;
};

class Mixer {
  public:
    explicit Mixer(int rate) : _rate(rate) {}
    int rate() const { return _rate; }

    int AddSource();
    // Drops the source and silences its voices at once.
    void RemoveSource(int source);
    void SetVolume(int source, float gain);
    void SetPaused(int source, bool paused);

    // Returns the voice id (from 0 up, never reused).
    std::int64_t Start(int source, std::shared_ptr<const Sound> sound, VoiceParams params);
    // Stops the source's voices: at once, or fading out over `fadeOutFrames`.
    void Stop(int source, std::int64_t fadeOutFrames);

    CueStatus SourceStatus(int source) const;
    // The source's voices that still sound (or are about to).
    int SoundingVoices(int source) const;
    int CurrentBlock(std::int64_t voice) const;
    void SetNextBlock(std::int64_t voice, int block);

    // Advances every unpaused voice by `frames`, adding its samples to `out` (2 × frames floats)
    // when `out` is not null. The sum is linear: a voice is never turned down because others
    // are loud. Only a sample that the sum pushes past full scale is clipped to it, and a
    // sample that is not a number is dropped.
    void Process(float* out, int frames);
    void Sync();
    void Clear();

  private:
    struct Voice {
        std::int64_t id = 0;
        int source = 0;
        std::shared_ptr<const Sound> sound;
        VoiceParams params;
        std::int64_t position = 0;
        int nextBlock = -1;
        // A fade runs from fadeFrom to fadeTo over fadeLength frames, counted, so it ends on
        // the exact frame whatever the rounding.
        float fade = 1;
        float fadeFrom = 1;
        float fadeTo = 1;
        std::int64_t fadeLength = 0;  // 0: not fading
        std::int64_t fadeDone = 0;
        bool stopping = false;  // fading out towards removal
        bool preparing = true;
        bool finished = false;  // ran to its end or faded out; removed at the next Sync
    };
    struct Source {
        int id = 0;
        float volume = 1;
        bool paused = false;
        bool ended = false;  // a voice ran to its end since the last Stop
    };

    Source* FindSource(int id);
    const Source* FindSource(int id) const;
    const Voice* FindVoice(std::int64_t id) const;
    static int BlockAt(const Voice& v);
    static void Advance(Voice& v, float volume, float* out, int frames);

    const int _rate;
    mutable std::mutex _mutex;
    std::vector<Source> _sources;
    std::vector<Voice> _voices;
    int _nextSource = 1;
    std::int64_t _nextVoice = 0;
};

}  // namespace engine::audio_detail
