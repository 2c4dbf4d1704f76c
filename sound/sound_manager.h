#pragma once
// The one sound router of the run. It sits on the object "SoundManager", survives scene loads,
// and plays cues by name on three players: music (BGM), sound effects (SE) and voice (VOICE).
#include <cstdint>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "sound/sound_player.h"

class SoundManager : public engine::Component {
  public:
    enum class SoundKind : std::int32_t { BGM = 0, SE = 1, VOICE = 2 };

    // The first router created in the process; cleared when it is destroyed.
    static inline SoundManager* Instance = nullptr;

    // Set in the scene. The players are children of the router's object, so they live as long
    // as it does.
    engine::CueSheetList* cueSheets = nullptr;
    SoundPlayer* playerBGM = nullptr;
    SoundPlayer* playerSE = nullptr;
    SoundPlayer* playerVOICE = nullptr;

    // The first router becomes Instance and survives scene loads. A later copy is removed at
    // the end of the frame; it hides itself from look-ups by name at once, and anything that
    // already holds it is routed to Instance, so every caller reaches the working router.
    void Awake() override;
    void OnDestroy() override;

    // A kind other than the three does nothing (GetStatus: Error).
    void Play(SoundKind kind, const std::string& str);
    void SetVolume(SoundKind kind, std::int32_t vol);
    engine::CueStatus GetStatus(SoundKind kind);
    void SetLoop(SoundKind kind, bool loop);
    void Stop(SoundKind kind);
    // Starts the named cue, exactly as Play does.
    void Pause(SoundKind kind, const std::string& str);
    // Exactly as SetVolume.
    void SetMute(SoundKind kind, std::int32_t vol);

  private:
    SoundPlayer* PlayerOf(SoundKind kind) const;
};

// Builds the root object "SoundManager" as the scenes hold it: the router, its cue-sheet list
// and the players "BGM", "SE" and "VOICE" as children, each with its CueSource. Empty folders
// mean the game's cue sheets and the sounds made at build time.
engine::GameObject& CreateSoundManagerObject(const std::string& sheetFolder = {},
                                             const std::string& soundFolder = {});
