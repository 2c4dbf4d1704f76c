#pragma once
// The pause menu of the play screen: the play time so far and three buttons (back to the game,
// play again, back to the title). Play again and back to the title ask through the scene's
// confirmation dialog and then load their scene directly. The game controller opens it and
// installs the listener that resumes play; the "Menu" action closes it once it is open.
#include <array>
#include <string>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class ButtonAction;

class MenuDialog : public Dialog {
  public:
    // Scene data, all of the same scene. The event system whose current selection names the
    // highlighted button ("ToGameButton", "RestartButton", "NextTitleButton").
    engine::EventSystem* eventSystem = nullptr;
    engine::Text* playTime = nullptr;
    // Entry 1 the play-again button, entry 2 the back-to-title button.
    std::array<ButtonAction*, 3> buttonComponent{};
    // 0, 1 or 2 for the highlighted button.
    int selectNo = 0;
    // True while a confirmation opened from this menu is up.
    bool currentConfirmation = false;
    engine::PlayerInput* actionInput = nullptr;
    ConfirmationDialog* confirmationDialog = nullptr;  // optional; nothing reads it

    void Awake() override;
    void Start() override;
    void Update() override;

    void Restart();
    void NextTitle();
    void SetData(const std::string& time);

    bool goToNext() const { return _goToNext; }

  private:
    // Asks with `location`; on OK loads `scene`; then selects buttonComponent[button].
    void Confirm(ConfirmationDialog::Location location, std::string scene, std::size_t button);

    engine::ComponentRef<ConfirmationDialog> _confirmationDialog;
    engine::InputAction* _menukey = nullptr;
    bool _goToNext = false;
};
