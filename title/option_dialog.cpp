#include "title/option_dialog.h"

#include <functional>

#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/tween/tween.h"
#include "globals/bridge.h"
#include "ui/ui_kit.h"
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
constexpr float kFade = 0.3f;
constexpr const char* kClick = "pawsdropSE_click1";
constexpr const char* kDecide = "pawsdropSE_01_decideB";

template <class T>
T* FindComponent(const char* name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

void SetCursorAlpha(const engine::ComponentRef<engine::Image>& cursor, float alpha) {
    if (engine::Image* image = cursor.get()) image->SetColor({1, 1, 1, alpha});
}

void Select(engine::Selectable* control) {
    if (control) control->Select();
}

// Where a row's world point lies in the space of the cursor's canvas: the point itself on a
// world canvas, its screen point on an overlay (whose world space is screen pixels).
Vector3 CanvasPoint(const engine::Image& cursor, Vector3 world) {
    const engine::Canvas* canvas = cursor.canvas();
    if (canvas && canvas->renderMode() == engine::Canvas::RenderMode::WorldSpace) return world;
    if (const engine::Camera* camera = engine::Camera::main()) {
        const Vector3 p = camera->WorldToScreenPoint(world);
        return {p.x, p.y, 0};
    }
    const float scale = canvas ? canvas->scaleFactor() : 1;
    const float unit = engine::Canvas::kUnitsPerWorldUnit * scale;
    return {engine::Screen::width() / 2.0f + world.x * unit,
            engine::Screen::height() / 2.0f + world.y * unit, 0};
}
}  // namespace

// ---------------------------------------------------------------- VolumeOnOff

void VolumeOnOff::Awake() {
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
    volume = SaveStore::LoadInt(str, 2);
    if (_text) _text->SetText(std::to_string(volume));
}

void OptionUpDown::Start() { SetImage(volume); }

void OptionUpDown::VolumeUp() {
    if (volume > 9) return;
    Step(+1);
}

void OptionUpDown::VolumeDown() {
    if (volume <= 0) return;
    Step(-1);
}

void OptionUpDown::Step(std::int32_t delta) {
    volume += delta;
    if (_text) _text->SetText(std::to_string(volume));
    SaveStore::SaveInt(str, volume);
    SoundManager* sound = _soundManager.get();
    switch (volumeKind) {
        case VolumeKind::Bgm:
            if (!Bridge::bgmMute && sound) sound->SetVolume(Kind::BGM, volume);
            Bridge::bgm = volume;
            break;
        case VolumeKind::Se:
            if (!Bridge::seMute && sound) sound->SetVolume(Kind::SE, volume);
            Bridge::se = volume;
            break;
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
    const PlayerPlatform platform = CurrentPlayerPlatform();
    if (platform == PlayerPlatform::IPhone || platform == PlayerPlatform::Android)
        if (GameObject* row = windowModeObject.get()) row->SetActive(false);
    _movePosition = kRowPositions;
    if (engine::PlayerInput* input = actionInput.get()) {
        _key = &input->actions().FindAction("Navigate");
        _fire = &input->actions().FindAction("Submit");
        _cancel = &input->actions().FindAction("Cancel");
    }
}

void OptionDialog::Start() {
    if (engine::InputField* field = inputField.get()) field->SetText(Bridge::playerName);
    if (CustomCheckBox* box = _fullScreenBox.get()) box->SetCheck(engine::Screen::fullScreen());
    if (CustomCheckBox* box = _bgmMuteBox.get()) box->SetCheck(Bridge::bgmMute);
    if (CustomCheckBox* box = _seMuteBox.get()) box->SetCheck(Bridge::seMute);
}

void OptionDialog::Update() {
    if (!dialogOpen) return;
    // While the name is being typed, arrows, Enter, Backspace and Escape belong to the text
    // field, also in the frame whose key ended the typing.
    if (_typing || NameFieldFocused()) return;
    if (_key && _key->WasPressedThisFrame()) {
        if (_key->ReadVector2().y > 0) CursorUp();
        if (_key->ReadVector2().x < 0) CursorLeft();
        if (_key->ReadVector2().x > 0) CursorRight();
        if (_key->ReadVector2().y < 0) CursorDown();
    }
    if (_fire && _fire->WasPressedThisFrame()) CursorFire();
    if (_cancel && _cancel->WasPressedThisFrame()) OnCancel();
}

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
    _typing = false;
    SetCursorAlpha(_moveCursor, 0);
    if (DeviceButtonImage* prompt = deviceCursor.get()) {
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
    if (!cursor || row < 0 || row > 4) return;
    engine::Tweens::Move(cursor->transform(), CanvasPoint(*cursor, _movePosition[row]), 0)
        ->SetEase(engine::Ease::InSine);
}

void OptionDialog::CursorUp() {
    if (_selectNo == 0) return;
    PlaySE(kDecide);
    const bool fromNameRow = _selectNo == 5;
    --_selectNo;
    if (fromNameRow) {
        SetCursorAlpha(_moveCursor, 1);
        Select(forcusDummyButton.get());
    }
    MoveCursor(_selectNo);
}

void OptionDialog::CursorDown() {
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
    const bool muted = box && box->GetCheck();
    if (box) box->SetCheck(!muted);
    if (sound) sound->SetVolume(Kind::BGM, muted ? Bridge::bgm : 0);
    Bridge::bgmMute = !muted;
    SaveStore::SaveBool("bgmMute", box && box->GetCheck());
}

void OptionDialog::ChangeSEMute() {
    CustomCheckBox* box = _seMuteBox.get();
    SoundManager* sound = soundManager.get();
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
    UserNameChange request;
    request.code = Bridge::code;
    request.playerID = Bridge::playerID;
    engine::InputField* field = inputField.get();
    request.cName = field ? field->text() : std::string();
    ServerRequest::Send(gameObject(), request,
                        [this, phase = _phase](const ServerResult<NoReply>& r) {
                            if (r.outcome != ServerOutcome::Success) return;
                            engine::InputField* now = inputField.get();
                            Rename(now ? now->text() : std::string(), phase == _phase);
                        });
}

void OptionDialog::Rename(const std::string& name, bool stillOpen) {
    if (engine::Text* label = playerName.get()) label->SetText(name);
    Bridge::playerName = name;
    SaveStore::SaveString("playerName", Bridge::playerName);
    // A reply after its window has closed would give the title its menu back while another
    // window may be up: the name is kept, the title is left alone.
    if (!stillOpen) return;
    if (scope) scope->Close();
    if (FixDialog) {
        auto listener = FixDialog;  // it may replace itself
        listener(DialogResult::OK);
    }
    // The framework's OK close, without its sound.
    engine::CanvasGroup* g = group;
    if (g)
        engine::Tweens::To([g] { return g->alpha(); }, [g](float a) { g->SetAlpha(a); }, 0, kFade)
            ->SetLink(gameObject());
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

// ---------------------------------------------------------------- scene objects

namespace {
using ui_kit::Button;
using ui_kit::KeyLabel;
using ui_kit::Label;

// Calls `hook` when the pointer enters its object (a row's control).
class PointerHook : public engine::Component, public engine::IPointerEnterHandler {
  public:
    std::function<void()> hook;
    void OnPointerEnter(engine::PointerEventData&) override {
        if (hook) hook();
    }
};

// Design y of row `row` on a 1080-high screen centred on the camera.
float RowY(int row) {
    return OptionDialog::kRowPositions[row].y * engine::Canvas::kUnitsPerWorldUnit;
}

constexpr float kLabelRight = -70;  // row labels end here, left of the cursor
constexpr float kControlLeft = 80;  // row controls start here, right of it

engine::Text& RowLabel(GameObject& frame, const std::string& key, float y) {
    auto& label = KeyLabel("Label", frame, key, {kLabelRight - 200, y}, {400, 70}, 36);
    label.SetAlignment(engine::TextAnchor::MiddleRight);
    return label;
}

void Hover(engine::Component& control, std::function<void()> hook) {
    control.gameObject().AddComponent<PointerHook>().hook = std::move(hook);
}

CustomCheckBox& CheckRow(GameObject& frame, const std::string& name, const std::string& key,
                         float y, std::function<void()> toggle, std::function<void()> hover) {
    GameObject& box = ui_kit::Element(name, frame, {kControlLeft + 40, y}, {76, 76});
    box.AddComponent<engine::Image>().SetSprite(engine::Sprites::Get("ui/check_off"));
    ui_kit::Picture("Mark", box, "ui/check_on", {0, 0}, {76, 76});
    auto& check = box.AddComponent<CustomCheckBox>();
    auto& button = box.AddComponent<ButtonAction>();
    button.waitTime = 0.2f;
    button.navigation.mode = engine::Navigation::Mode::None;
    button.onClick.AddListener(std::move(toggle));
    Hover(button, std::move(hover));
    KeyLabel("Caption", frame, key, {kControlLeft + 240, y}, {300, 60}, 32)
        .SetAlignment(engine::TextAnchor::MiddleLeft);
    return check;
}

OptionUpDown& StepperRow(GameObject& frame, const std::string& name, OptionUpDown::VolumeKind kind,
                         float y, std::function<void()> hover) {
    GameObject& stepper = ui_kit::Element(name, frame, {kControlLeft + 260, y}, {520, 80});
    Label("Step", stepper, "", {248, 0}, {70, 64}, 36);  // child 0: the step
    auto& updown = stepper.AddComponent<OptionUpDown>();
    updown.volumeKind = kind;
    for (int i = 0; i < 10; ++i) {
        const Vector2 at{-150 + i * 36.0f, 0};
        GameObject& segment = ui_kit::Element("Segment", stepper, at, {30, 52});
        segment.AddComponent<engine::Image>().SetSprite(engine::Sprites::Get("ui/volume_off"));
        ui_kit::Picture("Lit", segment, "ui/volume_on", {0, 0}, {30, 52});
        updown.image[i] = &segment.AddComponent<VolumeOnOff>();
    }
    auto ref = engine::ComponentRef<OptionUpDown>(&updown);
    auto arrow = [&](const char* arrowName, float x, bool up) {
        auto& b =
            ui_kit::Element(arrowName, stepper, {x, 0}, {64, 64}).AddComponent<engine::Image>();
        b.SetSprite(engine::Sprites::Get("ui/button_dark"));
        Label("Text", b.gameObject(), up ? "▶" : "◀", {0, 0}, {64, 64}, 30, ui_kit::kCream);
        auto& button = b.gameObject().AddComponent<ButtonAction>();
        button.waitTime = 0.1f;
        button.navigation.mode = engine::Navigation::Mode::None;
        button.onClick.AddListener([ref, up] {
            if (OptionUpDown* s = ref.get()) up ? s->VolumeUp() : s->VolumeDown();
        });
        Hover(button, hover);
    };
    arrow("Down", -222, false);
    arrow("Up", 190, true);
    return updown;
}
}  // namespace

void BuildOptionDialog(GameObject& canvas) {
    const ui_kit::Window window = ui_kit::ModalWindow("OptionDialog", canvas, {1300, 900}, "option_title");
    GameObject& frame = window.frame;
    GameObject& root = window.root;
    auto& dialog = root.AddComponent<OptionDialog>();
    auto ref = engine::ComponentRef<OptionDialog>(&dialog);
    auto call = [ref](void (OptionDialog::*op)()) {
        return [ref, op] {
            if (OptionDialog* d = ref.get()) (d->*op)();
        };
    };

    // The cursor first, so it is drawn under the rows it points at. Its parent sits 40 units
    // up, so that its local start (0, 220) is row 0.
    GameObject& cursorRoot = ui_kit::Element("CursorRoot", frame, {0, 40}, {10, 10});
    engine::Image& cursor =
        ui_kit::Picture("Cursor", cursorRoot, "ui/cursor", {0, 220}, {80, 64});
    auto& prompt = cursor.gameObject().AddComponent<DeviceButtonImage>();
    prompt.cursor = true;
    dialog._moveCursor = &cursor;
    dialog.deviceCursor = &prompt;

    RowLabel(frame, "option_bgm", RowY(0));
    CheckRow(frame, "BGMMute", "option_mute", RowY(0), call(&OptionDialog::ChangeBGMMute),
             call(&OptionDialog::ForcusBGMMute));
    RowLabel(frame, "option_volume", RowY(1));
    dialog.bgmOption = &StepperRow(frame, "BGMVolume", OptionUpDown::VolumeKind::Bgm, RowY(1),
                                   call(&OptionDialog::ForcusBGM));
    RowLabel(frame, "option_se", RowY(2));
    CheckRow(frame, "SEMute", "option_mute", RowY(2), call(&OptionDialog::ChangeSEMute),
             call(&OptionDialog::ForcusSEMute));
    RowLabel(frame, "option_volume", RowY(3));
    dialog.seOption = &StepperRow(frame, "SEVolume", OptionUpDown::VolumeKind::Se, RowY(3),
                                  call(&OptionDialog::ForcusSE));
    // The full-screen row, hidden on phones; the check box lies inside it.
    GameObject& windowRow = ui_kit::Element("WindowMode", frame, {0, 0}, {10, 10});
    RowLabel(windowRow, "option_screen", RowY(4));
    CheckRow(windowRow, "Full", "option_full_screen", RowY(4),
             call(&OptionDialog::ChangeScreenSize), call(&OptionDialog::ForcusWindowMode));
    dialog.windowModeObject = &windowRow;

    // Row 5: the name, its field and the rename button.
    const float nameY = -205;
    RowLabel(frame, "option_name", nameY + 18);
    auto& shownName =
        Label("PlayerName", frame, "", {kLabelRight - 200, nameY - 26}, {400, 44}, 28);
    shownName.SetAlignment(engine::TextAnchor::MiddleRight);
    shownName.SetRichText(false);
    dialog.playerName = &shownName;
    dialog.inputField = &ui_kit::Input("InputName", frame, {kControlLeft + 150, nameY},
                                          {300, 76}, 12, "option_name_placeholder");
    ButtonAction& rename =
        Button("ChangeNameButton", frame, "option_rename", {kControlLeft + 415, nameY}, {210, 76});
    engine::Text& renameText =
        *rename.transform().Find("Text")->gameObject().GetComponent<engine::Text>();
    // One line, clear of the button's rounded ends.
    engine::RectTransform::Of(renameText.gameObject()).SetSizeDelta({180, 76});
    renameText.SetWrap(false);
    renameText.SetBestFit(true);
    rename.onClick.AddListener(call(&OptionDialog::SetName));
    dialog.forcusSelectButton = &rename;

    // The keys to use, named for the device in use.
    KeyLabel("Hint", frame, "option_hint_keyboard", {0, -300}, {1040, 44}, 26)
        .gameObject()
        .AddComponent<DeviceText>()
        .key = "option_hint";
    ButtonAction& close = Button("CloseButton", frame, "common_close", {0, -375}, {260, 76}, {.dark = true});
    close.onClick.AddListener(call(&OptionDialog::CloseDialog));

    // Where the selection waits while the dialog draws its own cursor: unseen, and it never
    // hands the selection on by itself.
    GameObject& dummy = ui_kit::Element("ForcusDummy", frame, {0, 0}, {1, 1});
    dummy.AddComponent<engine::Image>().SetColor({1, 1, 1, 0});
    auto& parked = dummy.AddComponent<ButtonAction>();
    parked.navigation.mode = engine::Navigation::Mode::None;
    dialog.forcusDummyButton = &parked;

    if (GameObject* input = GameObject::Find("PlayerInput"))
        dialog.actionInput = input->GetComponent<engine::PlayerInput>();
}
