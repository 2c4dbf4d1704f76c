#include "sound/sound_player.h"

#include <algorithm>

#include "engine/log/log.h"

namespace {
// Steps 1..4 rise by 3.5, 2.5 and 1.9 dB. Above them each step adds the same 1.4 dB, up to
// where the loudest cue of a kind still peaks below full scale on its own (the cue sheets'
// gains are set for that): every step is heard, and no step leans on the mix being clipped or
// turned down.
constexpr std::array<float, 11> kSoundVolume = {0.0f,     0.004f,   0.006f,   0.008f,
                                                0.01f,    0.01177f, 0.01384f, 0.01629f,
                                                0.01917f, 0.02255f, 0.02653f};
constexpr float kCreationGain = 0.01f;
}  // namespace

void SoundPlayer::Awake() {
    cueSource = GetComponent<engine::CueSource>();
    _soundVolume = kSoundVolume;
    if (cueSource) cueSource->SetVolume(kCreationGain);
}

void SoundPlayer::Start() {
    if (cueSource) _player = &cueSource->player();
}

void SoundPlayer::Play(const std::string& str) {
    if (!cueSource) return;
    _playback = cueSource->Play(str);
    status = cueSource->status();
}

void SoundPlayer::SetVolume(std::int32_t vol) {
    if (!cueSource) return;
    // Clamping comes before the cast, since a negative step would become a huge index: -3 reads
    // entry 0 and 15 reads entry 10.
    cueSource->SetVolume(_soundVolume[static_cast<std::size_t>(std::clamp(vol, 0, 10))]);
}

engine::CueStatus SoundPlayer::GetStatus() const {
    if (_player) return _player->GetStatus();
    return cueSource ? cueSource->status() : engine::CueStatus::Error;
}

void SoundPlayer::SetLoop(bool loop) {
    if (cueSource) cueSource->SetLoop(loop);
}

void SoundPlayer::Stop() {
    if (!cueSource) return;
    cueSource->Stop();
    status = cueSource->status();
}

void SoundPlayer::Pause(bool stop) {
    if (!cueSource) return;
    cueSource->Pause(stop);
    status = cueSource->status();
}

void SoundPlayer::SetMute(bool) {}

void SoundPlayer::SetAttachFader(std::int32_t, std::int32_t) {
    // Start may not have run yet, so the player is then taken from the source directly.
    engine::CuePlayer* player = _player ? _player : cueSource ? &cueSource->player() : nullptr;
    if (!player) return;
    player->AttachFader();
    player->SetFadeInTime(2000);
    player->SetFadeOutTime(1200);
}

void SoundPlayer::PlayAttackVoice() {
    if (cueSource) cueSource->Play("se_decide1");
}

void SoundPlayer::PlayWinVoice() {
    if (cueSource) cueSource->Play("Win");
}

void SoundPlayer::SetBlockId(std::int32_t id) {
    if (_playback.id() == engine::CuePlayback::kInvalidId) return;
    if (_playback.GetCurrentBlockIndex() != id) _playback.SetNextBlockIndex(id);
}

void SoundPlayer::Reset() { cueSource = GetComponent<engine::CueSource>(); }

SoundPlayer* SoundPlayer::Instance() {
    // The scene search below runs only while the cached reference yields nothing.
    if (auto* cached = _instance.get()) return cached;
    for (auto* root : engine::SceneManager::RootObjects()) {
        if (auto* found = root->GetComponentInChildren<SoundPlayer>()) {
            _instance = found;
            return found;
        }
    }
    // The type name and "is nothing", with no space between: the line reads as it always has.
    engine::Log::Error("SoundPlayeris nothing");
    return nullptr;
}
