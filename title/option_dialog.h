#pragma once
// The settings dialog of the title: music and sound-effect mutes and volume steps (0 to 10),
// the full-screen switch and the rename request. Every setting is saved under its own key the
// moment it changes; a muted kind plays at step 0 while its stored step stays.
//
// Rows: 0 BGM mute, 1 BGM volume, 2 SE mute, 3 SE volume, 4 full screen, 5 player name. On rows
// 0 to 4 the dialog draws its own cursor and parks the interface selection on
// `forcusDummyButton`; on row 5 the cursor hides and `forcusSelectButton` (the name row's
// control) takes the selection. Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class CustomCheckBox;
class DeviceButtonImage;
class SoundManager;

// One segment of a volume bar; its child 0 is the lit part.
class VolumeOnOff : public engine::Component {
  public:
    engine::ObjectRef image;
    void Awake() override;
    void SetOn();
    void SetOff();
};

// The volume stepper of one sound kind: the step on the label of its child 0 and a bar of ten
// segments.
class OptionUpDown : public engine::Component {
  public:
    enum class VolumeKind { Bgm = 0, Se = 1, Voice = 2 };

    VolumeKind volumeKind = VolumeKind::Bgm;  // scene data
    std::string str = "bgmVolume";            // save key, chosen by volumeKind at creation
    std::int32_t volume = 2;                  // loaded at creation
    std::array<engine::ComponentRef<VolumeOnOff>, 10> image;  // scene data, lowest step first

    void Awake() override;
    void Start() override;
    // One step; refused silently outside 0..10.
    void VolumeDown();
    void VolumeUp();
    // Lights the segments below `step`.
    void SetImage(std::int32_t step);

  private:
    void Step(std::int32_t delta);
    engine::Text* _text = nullptr;  // child 0's label
    engine::ComponentRef<SoundManager> _soundManager;
};

class OptionDialog : public Dialog {
  public:
    // Scene data.
    engine::ComponentRef<engine::Text> playerName;
    engine::ComponentRef<engine::InputField> inputField;
    engine::ObjectRef windowModeObject;
    engine::ComponentRef<OptionUpDown> bgmOption;
    engine::ComponentRef<OptionUpDown> seOption;
    engine::ComponentRef<engine::Image> _moveCursor;
    engine::ComponentRef<DeviceButtonImage> deviceCursor;
    engine::ComponentRef<engine::PlayerInput> actionInput;

    // Found by object name at creation ("BGMMute", "SEMute", "Full"); they must be active.
    void Awake() override;
    // Refreshes the name field and the three marks (once per scene load).
    void Start() override;
    void Update() override;
    void LateUpdate() override;

    // The name shown anew from Bridge, the cursor to row 0; the title calls it right after
    // OpenDialog.
    void FormatSelect();
    void CursorUp();
    void CursorDown();
    void CursorLeft();
    void CursorRight();
    void CursorFire();
    // Row hooks: row 0 to 4, silently.
    void ForcusBGMMute();
    void ForcusBGM();
    void ForcusSEMute();
    void ForcusSE();
    void ForcusWindowMode();
    void ChangeBGMMute();
    void ChangeSEMute();
    void ChangeScreenSize();
    // Sends the rename; a success closes the dialog with OK.
    void SetName();
    void SelectInput();
    void SoundTest() {}

    std::int32_t selectNo() const { return _selectNo; }

    // World positions of the cursor on rows 0 to 4.
    static constexpr std::array<engine::Vector3, 5> kRowPositions{
        {{0, 2.6f, 0}, {0, 1.7f, 0}, {0, 0.8f, 0}, {0, -0.1f, 0}, {0, -1, 0}}};

  private:
    void GetUserEntryNo();
    bool NameFieldFocused() const;
    void MoveCursor(std::int32_t row);
    // Shows and stores the name; while the opening that sent the request lasts, also reports OK
    // and closes.
    void Rename(const std::string& name, bool stillOpen);

    engine::ComponentRef<CustomCheckBox> _bgmMuteBox;
    engine::ComponentRef<CustomCheckBox> _seMuteBox;
    engine::ComponentRef<CustomCheckBox> _fullScreenBox;
    std::int32_t _selectNo = 0;
    std::array<engine::Vector3, 5> _movePosition{};
    engine::InputAction* _key = nullptr;
    engine::InputAction* _fire = nullptr;
    engine::InputAction* _cancel = nullptr;
    bool _typing = false;  // the name field was being edited at the end of the last frame
};
