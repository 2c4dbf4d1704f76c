/*
 * Turns key presses and clicks in the settings window into changes of volume, mutes, screen mode
 * and player name. OptionDialog keeps the current row in _selectNo and sends left and right to one
 * of two OptionUpDown steppers, which light their VolumeOnOff segments. Sound settings go three
 * ways at once: to the sound manager for the ear, to Bridge for the rest of the run, and to
 * SaveStore for the next one. Awake finds the boxes and input actions that Start and Update use.
 * The player name alone waits for a server reply before it changes.
 */
#include "title/option_dialog.h"

#include <functional>

#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/tween/tween.h"
#include "globals/bridge.h"
#include "online/server_request.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"
#include "ui/input_device_manager.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::SaveStore;
using engine::Vector2;
using engine::Vector3;
using Kind = SoundManager::SoundKind;

namespace {
// Seconds shared by the closing fade, the frame's shrink and the timer that replaces the shrink,
// so all of them end together.
constexpr float kFade = 0.3f;
// The click cue belongs to toggles and the name row, the decide cue to cursor moves and volume
// steps.
constexpr const char* kClick = "pawsdropSE_click1";
constexpr const char* kDecide = "pawsdropSE_01_decideB";

// Gives null when the object or the component is missing; the results are kept in references that
// are tested before each use.
template <class T>
T* FindComponent(const char* name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

// Writes the whole colour, so any tint on the cursor image is replaced by white.
void SetCursorAlpha(const engine::ComponentRef<engine::Image>& cursor, float alpha) {
    if (engine::Image* image = cursor.get()) image->SetColor({1, 1, 1, alpha});
}

void Select(engine::Selectable* control) {
    if (control) control->Select();
}

// Where a row's world point lies in the space of the cursor's canvas: the point itself on a
// world canvas, its screen point on an overlay (whose world space is screen pixels).
Vector3 CanvasPoint(const engine::Image& cursor, Vector3 world) {
    // A cursor without a canvas falls through to the screen cases, with a scale of 1 if there is
    // no main camera either.
    const engine::Canvas* canvas = cursor.canvas();
    if (canvas && canvas->renderMode() == engine::Canvas::RenderMode::WorldSpace) return world;
    if (const engine::Camera* camera = engine::Camera::main()) {
        const Vector3 p = camera->WorldToScreenPoint(world);
        return {p.x, p.y, 0};
    }
    // Without a main camera the world origin is taken as the screen centre: on a screen 1920 wide,
    // world x 0 gives 960, and row 0 at y 2.6 lies 2.6 * unit above half the height.
    const float scale = canvas ? canvas->scaleFactor() : 1;
    const float unit = engine::Canvas::kUnitsPerWorldUnit * scale;
    return {engine::Screen::width() / 2.0f + world.x * unit,
            engine::Screen::height() / 2.0f + world.y * unit, 0};
}
}  // namespace

// ---------------------------------------------------------------- VolumeOnOff

void VolumeOnOff::Awake() {
    // A segment without a child keeps `image` as it was; SetOn and SetOff do nothing while that is
    // empty.
    if (transform().childCount() > 0) image = &transform().GetChild(0).gameObject();
}

void VolumeOnOff::SetOn() {
    if (GameObject* o = image.get()) o->SetActive(true);
}

void VolumeOnOff::SetOff() {
    if (GameObject* o = image.get()) o->SetActive(false);
}

// ---------------------------------------------------------------- OptionUpDown

void OptionUpDown::Awake() {
    _soundManager = FindComponent<SoundManager>("SoundManager");
    if (transform().childCount() > 0)
        _text = transform().GetChild(0).gameObject().GetComponent<engine::Text>();
    // The key must be settled before the load below, since `str` starts out as the BGM key for
    // every kind.
    switch (volumeKind) {
        case VolumeKind::Bgm:
            str = "bgmVolume";
            break;
        case VolumeKind::Se:
            str = "seVolume";
            break;
        case VolumeKind::Voice:
            str = "voiceVolume";
            break;
    }
    // With no stored value the stepper starts at 2.
    volume = SaveStore::LoadInt(str, 2);
    if (_text) _text->SetText(std::to_string(volume));
}

// The bar waits for Start because each segment looks up its lit part in its own Awake.
void OptionUpDown::Start() { SetImage(volume); }

void OptionUpDown::VolumeUp() {
    // From 9 one more step reaches 10; at 10 the call ends here, with no sound and nothing saved.
    if (volume > 9) return;
    Step(+1);
}

void OptionUpDown::VolumeDown() {
    if (volume <= 0) return;
    Step(-1);
}

// Does not check the range itself: VolumeUp and VolumeDown have already made sure that the result
// stays within 0 to 10.
void OptionUpDown::Step(std::int32_t delta) {
    volume += delta;
    if (_text) _text->SetText(std::to_string(volume));
    SaveStore::SaveInt(str, volume);
    SoundManager* sound = _soundManager.get();
    switch (volumeKind) {
        case VolumeKind::Bgm:
            // While BGM is muted the new step is only remembered. Muted at 3 and stepped up once,
            // Bridge::bgm becomes 4 and the music stays silent until ChangeBGMMute plays it at 4.
            if (!Bridge::bgmMute && sound) sound->SetVolume(Kind::BGM, volume);
            Bridge::bgm = volume;
            break;
        case VolumeKind::Se:
            if (!Bridge::seMute && sound) sound->SetVolume(Kind::SE, volume);
            Bridge::se = volume;
            break;
        // Voice has no channel to set here; its step still reaches the label, the save key and the
        // bar.
        case VolumeKind::Voice:
            break;
    }
    SetImage(volume);
    // After the change, so a step of the SE volume is heard at its new level.
    if (sound) sound->Play(Kind::SE, kDecide);
}

void OptionUpDown::SetImage(std::int32_t step) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        VolumeOnOff* segment = image[i].get();
        if (!segment) continue;
        // Step 3 lights segments 0, 1 and 2; step 0 lights none and step 10 all ten. The cast
        // keeps the comparison signed.
        if (static_cast<std::int32_t>(i) < step)
            segment->SetOn();
        else
            segment->SetOff();
    }
}

// ---------------------------------------------------------------- OptionDialog

void OptionDialog::Awake() {
    _bgmMuteBox = FindComponent<CustomCheckBox>("BGMMute");
    _seMuteBox = FindComponent<CustomCheckBox>("SEMute");
    _fullScreenBox = FindComponent<CustomCheckBox>("Full");
    SetUpDialog();
    if (engine::Text* label = playerName.get()) label->SetText(Bridge::playerName);
    if (engine::InputField* field = inputField.get()) field->SetText(Bridge::playerName);
    dialogOpen = false;
    // Phones have no window mode to switch, so the row's object is hidden there.
    const PlayerPlatform platform = CurrentPlayerPlatform();
    if (platform == PlayerPlatform::IPhone || platform == PlayerPlatform::Android)
        if (GameObject* row = windowModeObject.get()) row->SetActive(false);
    _movePosition = kRowPositions;
    // The three pointers refer to actions held by the input's own set. Without an input component
    // they stay null and Update skips each of them.
    if (engine::PlayerInput* input = actionInput.get()) {
        _key = &input->actions().FindAction("Navigate");
        _fire = &input->actions().FindAction("Submit");
        _cancel = &input->actions().FindAction("Cancel");
    }
}

void OptionDialog::Start() {
    if (engine::InputField* field = inputField.get()) field->SetText(Bridge::playerName);
    // The marks must match the real state before the first toggle, because the Change methods read
    // the box, not Bridge or the screen, to learn what is currently on.
    if (CustomCheckBox* box = _fullScreenBox.get()) box->SetCheck(engine::Screen::fullScreen());
    if (CustomCheckBox* box = _bgmMuteBox.get()) box->SetCheck(Bridge::bgmMute);
    if (CustomCheckBox* box = _seMuteBox.get()) box->SetCheck(Bridge::seMute);
}

void OptionDialog::Update() {
    if (!dialogOpen) return;
    // While the name is being typed, arrows, Enter, Backspace and Escape belong to the text
    // field, also in the frame whose key ended the typing.
    if (_typing || NameFieldFocused()) return;
    // Each press by its own direction: a tap already let go by this frame still moves.
    if (_key)
        for (const engine::InputAction::Press& press : _key->PressesThisFrame()) {
            // A diagonal press runs two handlers, in this order. Up and right on row 2 first moves
            // to row 1 and then raises the BGM volume; down and right on row 1 raises the volume
            // first and then moves to row 2.
            if (press.value.y > 0) CursorUp();
            if (press.value.x < 0) CursorLeft();
            if (press.value.x > 0) CursorRight();
            if (press.value.y < 0) CursorDown();
        }
    if (_fire && _fire->WasPressedThisFrame()) CursorFire();
    if (_cancel && _cancel->WasPressedThisFrame()) OnCancel();
}

// Kept for the next Update: when Enter ends the typing, the field may already have lost focus, but
// this flag from the frame before still makes Update ignore that Enter.
void OptionDialog::LateUpdate() { _typing = NameFieldFocused(); }

bool OptionDialog::NameFieldFocused() const {
    const engine::InputField* field = inputField.get();
    return field && field->isFocused();
}

void OptionDialog::FormatSelect() {
    // The name of this moment: on the very first start the account flow names the player only
    // after the dialog was made, and the play screen shows that name.
    if (engine::Text* label = playerName.get()) label->SetText(Bridge::playerName);
    if (engine::InputField* field = inputField.get()) field->SetText(Bridge::playerName);
    _selectNo = 0;
    // A flag left set would make the next Update drop its key presses.
    _typing = false;
    SetCursorAlpha(_moveCursor, 0);
    if (DeviceButtonImage* prompt = deviceCursor.get()) {
        // Without a device manager the prompt falls back to the keyboard picture.
        const InputDeviceManager* devices = InputDeviceManager::Instance;
        prompt->ChangeOptionCursorString(devices ? devices->CurrentDeviceType()
                                                 : InputDeviceManager::InputDeviceType::Keyboard);
    }
    if (engine::Image* cursor = _moveCursor.get())
        cursor->transform().SetLocalPosition({0, 220, 0});
    Select(forcusDummyButton.get());
}

void OptionDialog::MoveCursor(std::int32_t row) {
    engine::Image* cursor = _moveCursor.get();
    // Row 5 has no entry in the five positions, so the range test also protects the array access.
    if (!cursor || row < 0 || row > 4) return;
    // A duration of 0 makes the cursor jump instead of glide.
    engine::Tweens::Move(cursor->transform(), CanvasPoint(*cursor, _movePosition[row]), 0)
        ->SetEase(engine::Ease::InSine);
}

void OptionDialog::CursorUp() {
    // At the top the press is swallowed without a sound.
    if (_selectNo == 0) return;
    PlaySE(kDecide);
    // Read before the decrement, as leaving row 5 is what brings the drawn cursor back and takes
    // the selection off the name control.
    const bool fromNameRow = _selectNo == 5;
    --_selectNo;
    if (fromNameRow) {
        SetCursorAlpha(_moveCursor, 1);
        Select(forcusDummyButton.get());
    }
    MoveCursor(_selectNo);
}

void OptionDialog::CursorDown() {
    // Counts first and corrects after: on row 5 the number becomes 6 and is put back to 5, so the
    // sound plays but the selection stays.
    ++_selectNo;
    PlaySE(kDecide);
    if (_selectNo <= 4) {
        MoveCursor(_selectNo);
    } else if (_selectNo == 5) {
        SetCursorAlpha(_moveCursor, 0);
        Select(forcusSelectButton.get());
    } else {
        _selectNo = 5;
    }
}

void OptionDialog::CursorLeft() {
    // Only the two volume rows react to left and right. The sound comes from the stepper, so a
    // refused step is silent.
    if (_selectNo == 1) {
        if (OptionUpDown* s = bgmOption.get()) s->VolumeDown();
    } else if (_selectNo == 3) {
        if (OptionUpDown* s = seOption.get()) s->VolumeDown();
    }
}

void OptionDialog::CursorRight() {
    if (_selectNo == 1) {
        if (OptionUpDown* s = bgmOption.get()) s->VolumeUp();
    } else if (_selectNo == 3) {
        if (OptionUpDown* s = seOption.get()) s->VolumeUp();
    }
}

void OptionDialog::CursorFire() {
    // Rows 0, 2 and 4 are the toggles. Row 5 is left out because its own control holds the
    // interface selection.
    switch (_selectNo) {
        case 0:
            ChangeBGMMute();
            break;
        case 2:
            ChangeSEMute();
            break;
        case 4:
            ChangeScreenSize();
            break;
        default:
            break;
    }
}

void OptionDialog::ForcusBGMMute() {
    // The row hooks set the number along with the cursor, so that the next arrow press continues
    // from this row.
    _selectNo = 0;
    MoveCursor(0);
}
void OptionDialog::ForcusBGM() {
    _selectNo = 1;
    MoveCursor(1);
}
void OptionDialog::ForcusSEMute() {
    _selectNo = 2;
    MoveCursor(2);
}
void OptionDialog::ForcusSE() {
    _selectNo = 3;
    MoveCursor(3);
}
void OptionDialog::ForcusWindowMode() {
    _selectNo = 4;
    MoveCursor(4);
}

void OptionDialog::ChangeBGMMute() {
    PlaySE(kClick);
    CustomCheckBox* box = _bgmMuteBox.get();
    SoundManager* sound = soundManager.get();
    // The box gives the state before the press. With Bridge::bgm at 7 and no mark, this press sets
    // the mark and volume 0; the next one clears the mark and restores 7.
    const bool muted = box && box->GetCheck();
    if (box) box->SetCheck(!muted);
    if (sound) sound->SetVolume(Kind::BGM, muted ? Bridge::bgm : 0);
    Bridge::bgmMute = !muted;
    SaveStore::SaveBool("bgmMute", box && box->GetCheck());
}

void OptionDialog::ChangeSEMute() {
    CustomCheckBox* box = _seMuteBox.get();
    SoundManager* sound = soundManager.get();
    // Same exchange as for BGM: Bridge::se is only read here, so the step survives the mute.
    const bool muted = box && box->GetCheck();
    if (box) box->SetCheck(!muted);
    if (sound) sound->SetVolume(Kind::SE, muted ? Bridge::se : 0);
    Bridge::seMute = !muted;
    SaveStore::SaveBool("seMute", box && box->GetCheck());
    // Last, so muting is silent and unmuting is heard at the restored step.
    PlaySE(kClick);
}

void OptionDialog::ChangeScreenSize() {
    CustomCheckBox* box = _fullScreenBox.get();
    const bool full = box && box->GetCheck();
    if (box) box->SetCheck(!full);
    engine::Screen::SetFullScreen(!full);
    PlaySE(kClick);
}

void OptionDialog::SetName() {
    PlaySE(kClick);
    GetUserEntryNo();
}

void OptionDialog::SelectInput() { PlaySE(kClick); }

void OptionDialog::GetUserEntryNo() {
    // Nothing changes locally at this point; label, Bridge and save wait for the server's success.
    UserNameChange request;
    request.code = Bridge::code;
    request.playerID = Bridge::playerID;
    engine::InputField* field = inputField.get();
    request.cName = field ? field->text() : std::string();
    // The captured phase identifies the opening that sent the request. Rename compares it with the
    // phase at reply time to tell whether that opening still lasts.
    ServerRequest::Send(gameObject(), request,
                        [this, phase = _phase](const ServerResult<NoReply>& r) {
                            // After any other outcome the old name stays and the window remains as
                            // it is.
                            if (r.outcome != ServerOutcome::Success) return;
                            engine::InputField* now = inputField.get();
                            Rename(now ? now->text() : std::string(), phase == _phase);
                        });
}

void OptionDialog::Rename(const std::string& name, bool stillOpen) {
    // These three steps run for late replies too, so a name the server accepted is shown and saved
    // even after the window has gone.
    if (engine::Text* label = playerName.get()) label->SetText(name);
    Bridge::playerName = name;
    SaveStore::SaveString("playerName", Bridge::playerName);
    // A reply after its window has closed would give the title its menu back while another
    // window may be up: the name is kept, the title is left alone.
    if (!stillOpen) return;
    if (scope) scope->Close();
    // The listener hears OK before the fade starts, while dialogOpen stays true until the fade is
    // over.
    if (FixDialog) {
        auto listener = FixDialog;  // it may replace itself
        listener(DialogResult::OK);
    }
    // The framework's OK close, without its sound.
    engine::CanvasGroup* g = group;
    // The lambdas hold the group pointer, and the link ties the tween to this object.
    if (g)
        engine::Tweens::To([g] { return g->alpha(); }, [g](float a) { g->SetAlpha(a); }, 0, kFade)
            ->SetLink(gameObject());
    // Shared ending of both branches below: with or without a frame, the window stops taking the
    // pointer and counts as closed after 0.3 s.
    auto done = [this] {
        if (group) group->SetBlocksRaycasts(false);
        dialogOpen = false;
    };
    if (frame)
        engine::Tweens::Scale(frame->transform(), {0.9f, 0.9f, 0}, kFade)
            ->SetEase(engine::Ease::OutSine)
            ->SetLink(gameObject())
            ->OnComplete(done);
    else
        engine::Tweens::DelayedCall(kFade, done)->SetLink(gameObject());
}
