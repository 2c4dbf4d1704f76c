/*
 * Runs the title menu: it waits for the logo, follows the selected button, opens the dialogs and
 * starts the game. Two flags control it. _startTitle turns true once the logo is over, and
 * _currentTitle is true while the menu, not a dialog, has control. Open clears _currentTitle and
 * the listener built by GiveBack sets it again, so one dialog is up at a time. Awake must have
 * found the dialogs and actions before Start and Update use them.
 */
#include "title/title_manager.h"

#include <cassert>
#include <string>

#include "engine/core/engine.h"
#include "engine/render/render.h"
#include "engine/transition/transition.h"
#include "globals/bridge.h"
#include "globals/save_data.h"
#include "online/name_entry.h"
#include "online/room_manager.h"
#include "sound/sound_manager.h"
#include "title/how_to_play_dialog.h"
#include "title/logo_animation.h"
#include "title/option_dialog.h"
#include "title/score_dialog.h"
#include "title/title_dialogs.h"
#include "ui/button_action.h"
#include "ui/input_device_manager.h"
#include "ui/widgets.h"

using namespace engine;

namespace {
constexpr const char* kGameScene = "2_Game";
constexpr const char* kClick = "pawsdropSE_click1";
// The position in this list is the menu index. Update turns a name into selectNo and SelectButton
// uses that number on buttonComponent, so both must keep the same order.
constexpr const char* kMenuNames[4] = {"StartButton", "ScoreButton", "OptionButton", "ExitButton"};

// The component T of the active object `name`, or empty.
template <class T>
ComponentRef<T> FindNamed(const char* name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}
}  // namespace

void TitleManager::Awake() {
    _startTitle = false;
    _soundManager = FindNamed<SoundManager>("SoundManager");
    _optionDialog = FindNamed<OptionDialog>("OptionDialog");
    _creditDialog = FindNamed<CreditDialog>("CreditDialog");
    _howToPlayDialog = FindNamed<HowToPlayDialog>("HowToPlayDialog");
    _scoreDialog = FindNamed<ScoreDialog>("ScoreDialog");
    _languageDialog = FindNamed<LanguageDialog>("LanguageDialog");
    _roomManager = FindNamed<RoomManager>("RoomManager");
    _roomDialog = FindNamed<RoomDialog>("RoomDialog");
    _joinRoomDialog = FindNamed<JoinRoomDialog>("JoinRoomDialog");
    _delRoomDialog = FindNamed<DelRoomDialog>("DelRoomDialog");
    _exitRoomDialog = FindNamed<ExitRoomDialog>("ExitRoomDialog");
    _confirmationDialog = FindNamed<ConfirmationDialog>("ConfirmationDialog");

    SelectButton(0);
    selectNo = 0;

    // Without an input component the four action pointers stay null and Update passes over them.
    if (PlayerInput* input = actionInput.get()) {
        InputActionSet& actions = input->actions();
        _key = &actions.FindAction("Navigate");
        _buttonNorth = &actions.FindAction("Language");
        _buttonWest = &actions.FindAction("HowToCancel");
        _leftShoulder = &actions.FindAction("Credit");
    }
    _keyLanguagePermit = true;
    _currentTitle = true;
}

void TitleManager::Start() {
    // Already on-line from an earlier visit: the room panel can be placed at once. Otherwise it
    // waits for OnLogin.
    if (Bridge::onLine) {
        PlaceRoomPanel();
        NameEntry::RenewLogin();  // this visit drew a new code
    } else {
        entryData = FindNamed<NameEntry>("NameEntry");
        if (NameEntry* entry = entryData.get()) {
            entry->SetNameEntry();
            // The flow outlives the title scene: a late login only marks the run on-line.
            ComponentRef<TitleManager> self(this);
            entry->complete = [self](bool) {
                if (TitleManager* t = self.get())
                    t->OnLogin();
                else
                    Bridge::onLine = true;
            };
        }
    }

    if (SoundManager* s = _soundManager.get()) {
        // Steps first, mutes after: the zero has to be the last volume set. Bridge keeps the steps
        // themselves for a later unmute.
        s->SetVolume(SoundManager::SoundKind::BGM, Bridge::bgm);
        s->SetVolume(SoundManager::SoundKind::SE, Bridge::se);
        if (Bridge::bgmMute) s->SetVolume(SoundManager::SoundKind::BGM, 0);
        if (Bridge::seMute) s->SetVolume(SoundManager::SoundKind::SE, 0);
    }

    // The handle is kept because the callback captures this object and has to be removed in
    // OnDestroy.
    if (InputDeviceManager* devices = InputDeviceManager::Instance)
        _deviceListener = devices->OnChangeDeviceType.Add([this] { OnChangeDeviceTypeHandler(); });

    if (LogoAnimation* l = logo.get()) {
        // The listener is attached after the call. On a first visit that is early enough, since
        // the sequence reports about 6 s later. On later visits the report inside the call finds
        // no listener, so TitleStart opens the menu instead.
        l->LogoAnemeStart(Bridge::logo);
        l->FixDialog = [this](LogoAnimation::LogoAnimationResult) { OnLogoFinished(); };
    }
    if (Bridge::logo) StartCoroutine(TitleStart());
}

void TitleManager::OnDestroy() {
    // The device manager may be gone already at shutdown, and a handle of 0 means nothing was
    // registered.
    if (_deviceListener && InputDeviceManager::Instance)
        InputDeviceManager::Instance->OnChangeDeviceType.Remove(_deviceListener);
    _deviceListener = 0;
}

Routine TitleManager::TitleStart() {
    // On later visits the menu ignores input for its first 2 s.
    co_await Wait(2);
    _startTitle = true;
}

void TitleManager::OnLogoFinished() {
    if (SoundManager* s = _soundManager.get()) {
        // Music that is already playing is left running instead of starting over.
        if (s->GetStatus(SoundManager::SoundKind::BGM) == CueStatus::Stop)
            s->Play(SoundManager::SoundKind::BGM, "pawsdropjazz_bluesA_20240403demo");
    }
    _startTitle = true;
}

void TitleManager::OnLogin() {
    Bridge::onLine = true;
    PlaceRoomPanel();
}

void TitleManager::PlaceRoomPanel() {
    RoomManager* rooms = _roomManager.get();
    if (!rooms) return;
    // A room number of exactly 8 characters counts as being in a room; any other length resets the
    // panel to no room.
    if (Bridge::roomNo.size() == 8) {
        rooms->SetRoomNo(Bridge::roomNo);
        if (!Bridge::roomPass.empty()) rooms->SetRoomPassword(Bridge::roomPass);
        rooms->SetJoinRoom(false, true, Bridge::roomOwner);
    } else {
        rooms->SetJoinRoom(false, false, false);
    }
}

void TitleManager::Update() {
    if (!_startTitle) return;
    // Runs even while a dialog has control. A selected object that is not one of the four buttons
    // leaves selectNo alone, so closing a dialog returns to the last menu button.
    if (EventSystem* es = eventSystem.get()) {
        if (GameObject* selected = es->currentSelectedGameObject()) {
            for (int i = 0; i < 4; ++i)
                if (selected->name() == kMenuNames[i]) selectNo = i;
        }
    }
    if (!_currentTitle) return;

    if (_key && _key->WasPressedThisFrame()) {
        // The permit still holds the answer of the previous frame. Going up from ScoreButton to
        // StartButton therefore does not open the language dialog; only the next press up does.
        if (_keyLanguagePermit && _key->ReadVector2().y > 0) ShowLanguage();
        // A diagonal press can ask for two dialogs; the first one clears _currentTitle and Open
        // turns the second away.
        if (_key->ReadVector2().x < 0) ShowCredit();
        if (_key->ReadVector2().x > 0) HowToPlay();
    }
    _keyLanguagePermit = selectNo == 0;
    if (_buttonNorth && _buttonNorth->WasPressedThisFrame()) ShowLanguage();
    if (_buttonWest && _buttonWest->WasPressedThisFrame()) HowToPlay();
    if (_leftShoulder && _leftShoulder->WasPressedThisFrame()) ShowCredit();
}

// ---------------------------------------------------------------- openers

void TitleManager::Open(Dialog* dialog, bool guard, const char* cue,
                        const std::function<void()>& afterOpen,
                        std::function<void(Result)> listener) {
    // Every refusal happens here, before anything has changed, so a refused call makes no sound
    // and leaves the menu in control.
    if (!_currentTitle || !_startTitle || !dialog || dialog->GetDialogOpen() || !guard) return;
    _currentTitle = false;
    PlaySE(cue);
    dialog->OpenDialog();
    // Runs only after the null test above, which is why the callers' lambdas may use their dialog
    // pointer unchecked.
    if (afterOpen) afterOpen();
    // Replaces the listener of the previous opening. It must end by setting _currentTitle, or the
    // menu stays locked.
    dialog->FixDialog = std::move(listener);
}

std::function<void(Dialog::DialogResult)> TitleManager::GiveBack(std::function<void(Result)> work,
                                                                 std::function<int()> button) {
    // The extra work runs first, then the button is selected, and only then does the menu take
    // control again. The button is a function so that selectNo is read when the dialog closes, not
    // when it opens.
    return [this, work = std::move(work), button = std::move(button)](Result r) {
        if (work) work(r);
        SelectButton(button());
        _currentTitle = true;
    };
}

void TitleManager::MyScore() {
    // Always returns to ScoreButton, index 1, also when the selection was elsewhere.
    Open(_scoreDialog.get(), true, kClick, {}, GiveBack({}, [] { return 1; }));
}

void TitleManager::ShowOption() {
    OptionDialog* d = _optionDialog.get();
    Open(
        d, true, kClick, [d] { d->FormatSelect(); }, GiveBack({}, [] { return 2; }));
}

void TitleManager::EndGame() {
    ConfirmationDialog* d = _confirmationDialog.get();
    // Repeats the tests of Open instead of calling it, because the question has to be set before
    // the window opens and Open only offers a step afterwards.
    if (!_currentTitle || !_startTitle || !d || d->GetDialogOpen()) return;
    _currentTitle = false;
    PlaySE(kClick);
    d->SetConfirmation(ConfirmationDialog::Location::TitleExit);
    d->OpenDialog();
    d->FixDialog = [this](Result r) {
        // On OK the menu is not given back: the program is quitting and nothing more should open.
        if (r == Result::OK) {
            Engine::Quit();
            return;
        }
        SelectButton(3);
        _currentTitle = true;
    };
}

void TitleManager::ShowLanguage() {
    LanguageDialog* d = _languageDialog.get();
    Open(
        d, true, kClick, [d] { d->SetForcus(); }, GiveBack({}, [this] { return selectNo; }));
}

void TitleManager::ShowCredit() {
    Open(_creditDialog.get(), true, "pawsdrop_SE_cat_merge2", {},
         GiveBack({}, [this] { return selectNo; }));
}

void TitleManager::HowToPlay() {
    HowToPlayDialog* d = _howToPlayDialog.get();
    Open(
        d, true, kClick, [d] { d->FormatPage(); }, GiveBack({}, [this] { return selectNo; }));
}

void TitleManager::RoomEntered(Result r) {
    // A cancelled dialog changes no room state.
    if (r != Result::OK) return;
    // Reads Bridge, so the number of the new room has to be there before this call.
    PlaceRoomPanel();
    if (RoomManager* rooms = _roomManager.get()) rooms->CreateJoinRoom();
}

void TitleManager::ShowRoom() {
    RoomDialog* d = _roomDialog.get();
    // The guard refuses while a full 8-character room number is held.
    Open(d, Bridge::roomNo.size() < 8, kClick, {},
         GiveBack(
             [this, d](Result r) {
                 RoomEntered(r);
                 // Clears the typed text after OK and Cancel alike, so the next opening starts
                 // empty.
                 d->ClearInputText();
             },
             [this] { return selectNo; }));
}

void TitleManager::ShowJoinRoom() {
    JoinRoomDialog* d = _joinRoomDialog.get();
    // Joining is refused to the owner of a room and to a guest who is already in one.
    const bool guard = !Bridge::roomOwner && Bridge::roomNo.size() != 8;
    Open(
        d, guard, kClick,
        [d] {
            if (auto* field = d->inputRoomNo1.get()) field->Select();
        },
        GiveBack(
            [this, d](Result r) {
                RoomEntered(r);
                d->ClearInputText();
            },
            [this] { return selectNo; }));
}

void TitleManager::ShowDelRoom() {
    // Owners delete and guests exit. This guard and the one in ShowExitRoom need opposite values
    // of roomOwner, so at most one of the two dialogs can open, and neither without a room number.
    const bool guard = Bridge::roomOwner && !Bridge::roomNo.empty();
    Open(_delRoomDialog.get(), guard, kClick, {},
         GiveBack(
             [this](Result r) {
                 if (r != Result::OK) return;
                 if (RoomManager* rooms = _roomManager.get()) rooms->ExitDelRoom();
             },
             [this] { return selectNo; }));
}

void TitleManager::ShowExitRoom() {
    const bool guard = !Bridge::roomOwner && !Bridge::roomNo.empty();
    Open(_exitRoomDialog.get(), guard, kClick, {},
         GiveBack(
             [this](Result r) {
                 // Leaving uses the same manager call as deleting.
                 if (r != Result::OK) return;
                 if (RoomManager* rooms = _roomManager.get()) rooms->ExitDelRoom();
             },
             [this] { return selectNo; }));
}

void TitleManager::GameStart() {
    if (!_startTitle || !_currentTitle) return;
    // Cleared before the scene change so that a second press cannot start it twice.
    _currentTitle = false;
    PlaySE("pawsdrop_SE_cat_merge1");
    // A scene missing from the build would leave the menu dead: give it back instead.
    SceneTransition::Options cover;
    cover.emblem = Sprites::Get("effects/particle_paw");
    if (!SceneTransition::ChangeScene(kGameScene, cover)) _currentTitle = true;
}

// ---------------------------------------------------------------- hooks

void TitleManager::TitleKeyMove() {
    // The sound hooks stay silent until the logo is over.
    if (_startTitle) PlaySE("pawsdropSE_01_decideB");
}
void TitleManager::ClickCat() {
    if (_startTitle) PlaySE("pawsdrop_SE_cat_merge1");
}
void TitleManager::ClickCat2() {
    if (_startTitle) PlaySE("pawsdrop_SE_cat_merge2");
}

void TitleManager::OnBlockValueChanged(int value) {
    // The list counts from 0 and Bridge from 1: the first entry is stored as 1.
    if (_startTitle) Bridge::blockKindSelectNo = value + 1;
}

void TitleManager::OnMove(const Context& context) {
    if (_startTitle) (void)context.performed();
}
void TitleManager::Navigate(const Context& context) {
    if (_startTitle) (void)context.performed();
}
void TitleManager::Cancel(const Context& context) {
    if (_startTitle) (void)context.performed();
}
void TitleManager::OnPress(const Context& context) {
    if (_startTitle) (void)context.performed();
}
void TitleManager::OnRelease(const Context& context) {
    if (_startTitle) (void)context.performed();
}
void TitleManager::OnBoth(const Context& context) {
    if (_startTitle) (void)context.performed();
}

void TitleManager::OnChangeDeviceTypeHandler() {
    // Ignored while a dialog has control, since the selection at the end would pull the focus from
    // the dialog to the menu.
    if (!_currentTitle) return;
    InputDeviceManager* devices = InputDeviceManager::Instance;
    if (!devices) return;
    const auto type = devices->CurrentDeviceType();
    const std::string name = InputDeviceManager::NameOf(type);
    // The device name goes both to the save data and to Bridge, while the three prompts take the
    // type itself.
    if (SaveData* s = saveData.get()) s->SetDevice(name);
    Bridge::device = name;
    for (auto* prompt : {deviceButton1.get(), deviceButton2.get(), deviceButton3.get()})
        if (prompt) prompt->ChangeButtonString(type);
    SelectButton(0);
}

// ---------------------------------------------------------------- helpers

void TitleManager::SelectButton(int index) {
    // The assert stops debug builds on a wrong index; with asserts compiled out, the test below
    // turns the call into a no-op.
    assert(index >= 0 && index < static_cast<int>(buttonComponent.size()) &&
           "menu index out of range");
    if (index < 0 || index >= static_cast<int>(buttonComponent.size())) return;
    if (ButtonAction* b = buttonComponent[static_cast<std::size_t>(index)].get()) b->Select();
}

void TitleManager::PlaySE(const char* cue) {
    // Without a sound manager the menu works on silently.
    if (SoundManager* s = _soundManager.get()) s->Play(SoundManager::SoundKind::SE, cue);
}
