#pragma once
// One player of the sound router: a CueSource on the player's own object, with the game's
// volume steps 0..10 mapped onto fixed linear gains.
#include <array>
#include <cstdint>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/core.h"

class SoundPlayer : public engine::Component {
  public:
    // The CueSource on this object, taken at creation (and again by Reset).
    engine::CueSource* cueSource = nullptr;
    // Status of the source after the last Play, Stop or Pause.
    engine::CueStatus status = engine::CueStatus::Stop;

    // Takes the source, fills the gain table and sets the gain of step 4 (0.01).
    void Awake() override;
    // Takes the source's underlying player.
    void Start() override;

    // Starts the cue; keeps its playback handle and the source's status.
    void Play(const std::string& str);
    // Sets the source's gain to the table's value for `vol`; steps outside 0..10 are clamped.
    void SetVolume(std::int32_t vol);
    // Status of the underlying player; before Start, the source's own status.
    engine::CueStatus GetStatus() const;
    // Applies to cues started afterwards.
    void SetLoop(bool loop);
    void Stop();
    // true pauses, false resumes.
    void Pause(bool stop);
    // Does nothing: muting is done by applying step 0.
    void SetMute(bool mute);
    // Attaches a fader with a 2000 ms fade-in and a 1200 ms fade-out; the arguments are ignored.
    void SetAttachFader(std::int32_t fadeIn, std::int32_t fadeOut);
    void PlayAttackVoice();
    void PlayWinVoice();
    // Makes `id` the next block of the last playback, unless it is already the current one.
    void SetBlockId(std::int32_t id);
    void Reset();

    // The first SoundPlayer found in the loaded scenes, cached; nullptr (and one log line) when
    // there is none.
    static SoundPlayer* Instance();

  private:
    static inline engine::ComponentRef<SoundPlayer> _instance;
    engine::CuePlayer* _player = nullptr;
    // A cue sheet is known by its file (engine::CueSheets::Load); nothing sets or reads it.
    std::string _currentCueSheet;
    engine::CuePlayback _playback;
    std::array<float, 11> _soundVolume{};
};
