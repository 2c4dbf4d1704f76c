/*
 * Mixes voices of shared stereo sounds into one float buffer and reports how each source is doing.
 * Start appends a voice, Process advances it and marks it finished, and Sync later erases it and
 * records a natural end on its source. Until that Sync a finished voice still counts in
 * SourceStatus, though no longer in SoundingVoices. The Find helpers take no lock and return
 * pointers into the vectors, so their callers must hold the lock and drop the pointer before the
 * vector changes.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace engine::audio_detail {

int Mixer::AddSource() {
    std::lock_guard lock(_mutex);
    // Ids only grow, even across Clear, so an id kept after RemoveSource finds nothing instead of
    // another source.
    _sources.push_back({.id = _nextSource});
    return _nextSource++;
}

void Mixer::RemoveSource(int source) {
    std::lock_guard lock(_mutex);
    std::erase_if(_voices, [&](const Voice& v) { return v.source == source; });
    std::erase_if(_sources, [&](const Source& s) { return s.id == source; });
}

void Mixer::SetVolume(int source, float gain) {
    std::lock_guard lock(_mutex);
    if (auto* s = FindSource(source)) s->volume = gain;
}

void Mixer::SetPaused(int source, bool paused) {
    std::lock_guard lock(_mutex);
    if (auto* s = FindSource(source)) s->paused = paused;
}

std::int64_t Mixer::Start(int source, std::shared_ptr<const Sound> sound, VoiceParams params) {
    std::lock_guard lock(_mutex);
    Voice v;
    v.id = _nextVoice++;
    v.source = source;
    v.sound = std::move(sound);
    // Must read params before they are moved into the voice below.
    if (params.fadeInFrames > 0) {
        v.fade = v.fadeFrom = 0;
        v.fadeTo = 1;
        v.fadeLength = params.fadeInFrames;
    }
    v.params = std::move(params);
    // An unknown source still gets a valid voice id, but its voice is born finished: Process skips
    // it and the next Sync erases it.
    if (!FindSource(source)) v.finished = true;
    _voices.push_back(std::move(v));
    return _voices.back().id;
}

void Mixer::Stop(int source, std::int64_t fadeOutFrames) {
    std::lock_guard lock(_mutex);
    // Forgets an earlier natural end, so the status becomes Stop and not PlayEnd once the voices
    // are gone.
    if (auto* s = FindSource(source)) s->ended = false;
    if (fadeOutFrames <= 0) {
        std::erase_if(_voices, [&](const Voice& v) { return v.source == source; });
        return;
    }
    for (auto& v : _voices) {
        if (v.source != source || v.finished) continue;
        v.stopping = true;
        // From wherever a fade-in has got to, down to silence in exactly the fade-out time.
        v.fadeFrom = v.fade;
        v.fadeTo = 0;
        v.fadeLength = fadeOutFrames;
        v.fadeDone = 0;
        // A voice still at level 0, such as a fade-in that has not advanced yet, has nothing to
        // fade and ends here.
        if (v.fade <= 0) v.finished = true;
    }
}

CueStatus Mixer::SourceStatus(int source) const {
    std::lock_guard lock(_mutex);
    const Voice* newest = nullptr;
    for (auto& v : _voices)
        if (v.source == source) newest = &v;  // ids grow along the list
    if (newest) return newest->preparing ? CueStatus::Prep : CueStatus::Playing;
    const Source* s = FindSource(source);
    return s && s->ended ? CueStatus::PlayEnd : CueStatus::Stop;
}

int Mixer::SoundingVoices(int source) const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(std::count_if(_voices.begin(), _voices.end(), [&](const Voice& v) {
        return v.source == source && !v.finished;
    }));
}

int Mixer::CurrentBlock(std::int64_t voice) const {
    std::lock_guard lock(_mutex);
    const Voice* v = FindVoice(voice);
    return v && !v->finished ? BlockAt(*v) : -1;
}

void Mixer::SetNextBlock(std::int64_t voice, int block) {
    std::lock_guard lock(_mutex);
    auto* v = const_cast<Voice*>(FindVoice(voice));
    if (!v || v->finished) return;
    // A sound without block starts counts as one block, so only 0 is accepted. A block out of
    // range leaves an earlier request in place.
    const int blocks = std::max<int>(1, static_cast<int>(v->params.blockStarts.size()));
    if (block >= 0 && block < blocks) v->nextBlock = block;
}

void Mixer::Process(float* out, int frames) {
    std::lock_guard lock(_mutex);
    for (auto& v : _voices) {
        const Source* s = FindSource(v.source);
        // A paused voice keeps its position and its fade where they are, so both resume together.
        if (!s || s->paused || v.finished) continue;
        Advance(v, s->volume, out, frames);
    }
    if (!out) return;
    // Runs after all voices are summed, over both channels. The finite test comes first because
    // clamp would let a NaN through.
    for (int i = 0; i < 2 * frames; ++i)
        out[i] = std::isfinite(out[i]) ? std::clamp(out[i], -1.0f, 1.0f) : 0.0f;
}

void Mixer::Sync() {
    std::lock_guard lock(_mutex);
    for (auto& v : _voices) {
        v.preparing = false;
        // A voice that was fading out was stopped, so it does not count as having played to its
        // end.
        if (v.finished && !v.stopping)
            if (auto* s = FindSource(v.source)) s->ended = true;
    }
    std::erase_if(_voices, [](const Voice& v) { return v.finished; });
}

void Mixer::Clear() {
    std::lock_guard lock(_mutex);
    _voices.clear();
    _sources.clear();
}

Mixer::Source* Mixer::FindSource(int id) {
    for (auto& s : _sources)
        if (s.id == id) return &s;
    return nullptr;
}

const Mixer::Source* Mixer::FindSource(int id) const {
    return const_cast<Mixer*>(this)->FindSource(id);
}

const Mixer::Voice* Mixer::FindVoice(std::int64_t id) const {
    for (auto& v : _voices)
        if (v.id == id) return &v;
    return nullptr;
}

// The last start at or before the position wins: with starts 0, 100, 250 and position 120 the
// result is 1. Block 0 is the fallback.
int Mixer::BlockAt(const Voice& v) {
    const auto& starts = v.params.blockStarts;
    int block = 0;
    for (int i = 1; i < static_cast<int>(starts.size()); ++i)
        if (starts[static_cast<std::size_t>(i)] <= v.position) block = i;
    return block;
}

void Mixer::Advance(Voice& v, float volume, float* out, int frames) {
    const Sound& sound = *v.sound;
    const auto& starts = v.params.blockStarts;
    const bool hasSamples = out && !sound.samples.empty();
    if (sound.frames <= 0) {
        v.finished = true;
        return;
    }
    for (int f = 0; f < frames; ++f) {
        if (hasSamples) {
            // One float product per sample: the source volume is applied exactly, not in steps.
            const float gain = v.params.gain * volume * v.fade;
            const auto i = static_cast<std::size_t>(v.position) * 2;
            out[2 * f] += sound.samples[i] * gain;
            out[2 * f + 1] += sound.samples[i + 1] * gain;
        }
        // Taken before the position moves. With starts 0 and 100 and position 99 this gives block
        // 0, whose end at 100 triggers the jump; read one line later it would give block 1 and the
        // jump would wait for that block's end.
        const int block = v.nextBlock >= 0 ? BlockAt(v) : 0;
        ++v.position;
        if (v.fadeLength > 0) {
            // A fade-out from 1 over 4 frames plays at 1, 0.75, 0.5 and 0.25, then lands on 0 and
            // finishes.
            if (++v.fadeDone >= v.fadeLength) {
                v.fade = v.fadeTo;
                v.fadeLength = 0;
                if (v.stopping) {
                    v.finished = true;
                    return;
                }
            } else {
                const float k = static_cast<float>(v.fadeDone) / static_cast<float>(v.fadeLength);
                v.fade = v.fadeFrom + (v.fadeTo - v.fadeFrom) * k;
            }
        }
        // A request is used once, at the end of the current block. Without one, playback simply
        // runs on into the following block.
        if (v.nextBlock >= 0) {
            const auto next = static_cast<std::size_t>(block + 1);
            const std::int64_t blockEnd = next < starts.size() ? starts[next] : sound.frames;
            if (v.position >= blockEnd) {
                v.position = starts.empty() ? 0 : starts[static_cast<std::size_t>(v.nextBlock)];
                v.nextBlock = -1;
            }
        }
        // Checked after the jump, so a request pending in the last block can carry a voice that
        // does not loop back into the sound.
        if (v.position >= sound.frames) {
            if (!v.params.loop) {
                v.finished = true;
                return;
            }
            v.position = 0;
        }
    }
}

}  // namespace engine::audio_detail
