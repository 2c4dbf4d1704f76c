#pragma once
// Cue-based audio: cue sheets as data, a CueSource component per player, playback handles.
//
// A cue sheet is a JSON file that maps cue names to sound files:
//   {"cues": {"name": {"file": "name.wav", "loop": false, "gain": 1.0, "blocks": [0, 4.5]}}}
// "file" is relative to the sound folder given when the sheet is loaded; "loop" (default false)
// repeats the whole sound; "gain" (default 1) is the cue's linear base gain; "blocks" (optional)
// are the start times in seconds of the cue's blocks, the first being 0.
//
// Sound goes through SDL_mixer's device. When the engine is headless, or no audio device can be
// opened, a silent backend takes its place: nothing is heard, but every status, position and
// block index advances by the sounds' lengths on the game clock, as it would on a device.
// Statuses change once a frame, at the start of the frame, so they are stable during a frame.
//
// Failures never throw: an unknown cue, or a sound file that cannot be read, gives the status
// Error and one log line per cue or file. Everything here is main-thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"

namespace engine {

enum class CueStatus : std::int32_t {
    Stop = 0,     // nothing started, or stopped
    Prep = 1,     // started in this frame, not yet heard
    Playing = 2,  // at least one started cue still sounds (paused cues count)
    PlayEnd = 3,  // every started cue ran to its end
    Error = 4,    // the last start named an unknown cue or an unreadable file
};

struct CueInfo {
    std::string name;
    std::string file;  // full path of the sound file
    bool loop = false;
    float gain = 1;
    std::vector<double> blocks;  // block start times in seconds; empty: one block from 0
};

// The loaded cue sheets. Sheets stay loaded until ResetForTests.
class CueSheets {
  public:
    // Loads one sheet and decodes its sounds. A sheet already loaded (same path) is skipped; a
    // cue name that an earlier sheet holds is replaced. false, with one line on stderr, when the
    // sheet cannot be read; a sound file that cannot be read is reported here once.
    static bool Load(const std::string& sheetPath, const std::string& soundFolder);
    // nullptr when no loaded sheet holds the name.
    static const CueInfo* Find(std::string_view cueName);
    static std::vector<std::string> CueNames();
};

// Handle of one started cue. Cheap to copy; it never keeps the sound alive, and every call on a
// finished or invalid playback does nothing.
class CuePlayback {
  public:
    static constexpr std::int64_t kInvalidId = -1;
    CuePlayback() = default;
    std::int64_t id() const { return _id; }
    // Index of the block the playback is in; -1 when it has ended or is invalid.
    int GetCurrentBlockIndex() const;
    // When the playback reaches the end of its current block it continues at the start of
    // block `index` instead. An index the cue lacks is ignored. Without a next block the
    // playback runs on into the following block.
    void SetNextBlockIndex(int index);

  private:
    friend class CueSource;
    explicit CuePlayback(std::int64_t id) : _id(id) {}
    std::int64_t _id = kInvalidId;
};

struct CueSourceState;

// The player under a CueSource: its status and its fader. Owned by the CueSource and lives as
// long as it does.
class CuePlayer {
  public:
    ~CuePlayer();
    CuePlayer(const CuePlayer&) = delete;
    CuePlayer& operator=(const CuePlayer&) = delete;

    CueStatus GetStatus() const;
    // With a fader attached, every cue started afterwards fades in from silence over the
    // fade-in time, and Stop fades the playing cues out over the fade-out time before they stop
    // (they count as Playing meanwhile). Times in milliseconds; 0 means at once.
    void AttachFader();
    void DetachFader();
    bool faderAttached() const;
    void SetFadeInTime(int milliseconds);
    void SetFadeOutTime(int milliseconds);

  private:
    friend class CueSource;
    CuePlayer();
    std::unique_ptr<CueSourceState> _state;
};

// A source of cues on an object. Several cues may sound at once; starting one never stops
// another. Destroying the source silences its cues at once.
class CueSource : public Component {
  public:
    CueSource();
    ~CueSource() override;

    // Starts the named cue. An unknown cue or unreadable file gives an invalid playback and
    // the status Error until the next Play or Stop.
    CuePlayback Play(std::string_view cueName);
    void Stop();
    // Pauses (true) or resumes (false) every cue of the source; paused cues keep their place.
    void Pause(bool paused);
    bool paused() const;
    // Linear gain, 1 = the cue's own level; applied exactly to the cues playing now and later.
    void SetVolume(float gain);
    float volume() const;
    // Makes cues started afterwards loop as well as those whose sheet says so.
    void SetLoop(bool loop);
    bool loop() const;
    CueStatus status() const { return _player->GetStatus(); }
    // How many of the cues started on this source still sound (a cue started in this frame
    // included): several starts in one frame count one each.
    int soundingCount() const;
    CuePlayer& player() { return *_player; }

  private:
    std::unique_ptr<CuePlayer> _player;
};

// Lists the cue sheets a scene loads; they are loaded in its creation step.
class CueSheetList : public Component {
  public:
    std::string sheetFolder;
    std::string soundFolder;
    std::vector<std::string> sheets;  // file names inside sheetFolder

    void Awake() override;
};

class Audio {
  public:
    // True when nothing can be heard (headless, or no device); statuses advance all the same.
    static bool silent();
    // Closes the device. The program calls it before SDL_Quit; it also runs at exit.
    static void Shutdown();
};

}  // namespace engine
