/*
 * Runs the pause menu while it is open: it tracks the highlighted button, closes on the menu key
 * and leads to a restart or to the title. Both of those pass through Confirm, which loads a scene
 * only after an OK. currentConfirmation keeps the menu key away from the menu while the question
 * is up, and _goToNext stops further requests once a scene has been chosen.
 */
#include "game/menu_dialog.h"

#include "sound/sound_manager.h"
#include "ui/button_action.h"

using engine::GameObject;

void MenuDialog::Awake() {
    SetUpDialog();
    if (actionInput) _menukey = &actionInput->actions().FindAction("Menu");
    _goToNext = false;
}

void MenuDialog::Start() {
    if (GameObject* o = GameObject::Find("ConfirmationDialog"))
        _confirmationDialog = o->GetComponent<ConfirmationDialog>();
}

void MenuDialog::Update() {
    if (!dialogOpen) return;
    if (eventSystem)
        if (GameObject* selected = eventSystem->currentSelectedGameObject()) {
            // A selected object with another name, or no selection, leaves selectNo at its last
            // value.
            const std::string& name = selected->name();
            if (name == "ToGameButton")
                selectNo = 0;
            else if (name == "RestartButton")
                selectNo = 1;
            else if (name == "NextTitleButton")
                selectNo = 2;
        }
    // Without the currentConfirmation test, the key would close the menu underneath an open
    // confirmation.
    if (_menukey && _menukey->WasPressedThisFrame() && !currentConfirmation) OnCancel();
}

void MenuDialog::Restart() {
    Confirm(ConfirmationDialog::Location::GameRestart, engine::SceneManager::activeSceneName(), 1);
}

void MenuDialog::NextTitle() { Confirm(ConfirmationDialog::Location::GameTitle, "1_Title", 2); }

void MenuDialog::Confirm(ConfirmationDialog::Location location, std::string scene,
                         std::size_t button) {
    if (_goToNext) return;
    PlaySE("pawsdropSE_click2");
    ConfirmationDialog* confirm = _confirmationDialog.get();
    if (!confirm) return;  // a scene without the confirmation: the menu stays usable
    currentConfirmation = true;
    confirm->SetConfirmation(location);
    confirm->OpenDialog();
    // The scene name is moved into the listener because the answer arrives after Confirm has
    // returned.
    confirm->FixDialog = [this, scene = std::move(scene), button](DialogResult result) {
        if (result == DialogResult::OK) {
            _goToNext = true;
            engine::SceneManager::LoadScene(scene);
        }
        currentConfirmation = false;
        if (ButtonAction* b = buttonComponent[button]) b->Select();
    };
}

void MenuDialog::SetData(const std::string& time) {
    if (playTime) playTime->SetText(time);
}
