#pragma once
// The controller of the title scene "1_Title". At creation it finds the title's dialogs, the
// room panel and the sound manager by object name; at start-up it starts (or skips, once on-line)
// the account flow, places the room panel, applies the stored volumes, listens for input-device
// changes and runs the logo overlay or a 2 s wait. Then the menu buttons, the shortcut actions
// and the room buttons open dialogs, each dialog's report gives the menu back, and the Start
// button leaves for "2_Game" through the scene transition.
//
// Two flags gate input: `startTitle` (input accepted; set once per load, never cleared) and
// `currentTitle` (the menu is idle). A dialog that the scene lacks is never opened. Everything
// runs on the main thread.
#include <array>
#include <cstdint>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class ButtonAction;
class DeviceButtonImage;
class SaveData;
class SoundManager;
class LogoAnimation;
class OptionDialog;
class CreditDialog;
class HowToPlayDialog;
class ScoreDialog;
class LanguageDialog;
class RoomManager;
class RoomDialog;
class JoinRoomDialog;
class DelRoomDialog;
class ExitRoomDialog;
class NameEntry;

class TitleManager : public engine::Component {
  public:
    using Context = engine::InputAction::CallbackContext;

    // Scene data.
    engine::ComponentRef<engine::EventSystem> eventSystem;
    engine::ComponentRef<LogoAnimation> logo;
    engine::ComponentRef<SaveData> saveData;
    // Start, Score, Option, Exit; their objects are named "StartButton", "ScoreButton",
    // "OptionButton" and "ExitButton".
    std::array<engine::ComponentRef<ButtonAction>, 4> buttonComponent;
    // The last menu button that held the selection, 0..3.
    std::int32_t selectNo = 0;
    engine::ComponentRef<NameEntry> entryData;
    engine::ComponentRef<engine::PlayerInput> actionInput;
    engine::ComponentRef<DeviceButtonImage> deviceButton1, deviceButton2, deviceButton3;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Bound to the menu buttons, the room panel and the scene's shortcuts.
    void GameStart();
    void MyScore();
    void ShowOption();
    void EndGame();
    void ShowLanguage();
    void ShowCredit();
    void HowToPlay();
    void ShowRoom();
    void ShowJoinRoom();
    void ShowDelRoom();
    void ShowExitRoom();
    // Sound hooks; they sound also while a dialog is open.
    void TitleKeyMove();
    void ClickCat();
    void ClickCat2();
    // The cat-set chooser: Bridge.blockKindSelectNo = value + 1 (the game forces its own set).
    void OnBlockValueChanged(int value);
    // Input-action hooks without effect.
    void OnMove(const Context& context);
    void Navigate(const Context& context);
    void Cancel(const Context& context);
    void OnPress(const Context& context);
    void OnRelease(const Context& context);
    void OnBoth(const Context& context);

    bool startTitle() const { return _startTitle; }
    bool currentTitle() const { return _currentTitle; }

  private:
    using Result = Dialog::DialogResult;
    // The common opener: the guards, the cue, OpenDialog, the step after opening, the listener.
    void Open(Dialog* dialog, bool guard, const char* cue, const std::function<void()>& afterOpen,
              std::function<void(Result)> listener);
    // A listener that does `work` for either result, then selects `button` and idles the menu.
    std::function<void(Result)> GiveBack(std::function<void(Result)> work,
                                         std::function<int()> button);
    void SelectButton(int index);
    void PlaceRoomPanel();
    // After the create or join window: on OK show the room panel and slide it in.
    void RoomEntered(Result r);
    void OnLogin();
    void OnLogoFinished();
    void OnChangeDeviceTypeHandler();
    engine::Routine TitleStart();
    void PlaySE(const char* cue);

    engine::ComponentRef<SoundManager> _soundManager;
    engine::ComponentRef<OptionDialog> _optionDialog;
    engine::ComponentRef<CreditDialog> _creditDialog;
    engine::ComponentRef<HowToPlayDialog> _howToPlayDialog;
    engine::ComponentRef<ScoreDialog> _scoreDialog;
    engine::ComponentRef<LanguageDialog> _languageDialog;
    engine::ComponentRef<RoomManager> _roomManager;
    engine::ComponentRef<RoomDialog> _roomDialog;
    engine::ComponentRef<JoinRoomDialog> _joinRoomDialog;
    engine::ComponentRef<DelRoomDialog> _delRoomDialog;
    engine::ComponentRef<ExitRoomDialog> _exitRoomDialog;
    engine::ComponentRef<ConfirmationDialog> _confirmationDialog;
    // Owned by actionInput's set, which lives in the same scene.
    engine::InputAction* _key = nullptr;
    engine::InputAction* _buttonNorth = nullptr;
    engine::InputAction* _buttonWest = nullptr;
    engine::InputAction* _leftShoulder = nullptr;
    bool _startTitle = false;
    bool _currentTitle = true;
    bool _keyLanguagePermit = true;
    int _deviceListener = 0;
};
