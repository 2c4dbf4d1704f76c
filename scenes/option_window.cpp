// The settings window "OptionDialog": the sound rows, the full-screen row, the name row and
// the keys' hint, with the cursor the dialog moves over the rows.
#include <functional>

#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "scenes/title_windows.h"
#include "title/option_dialog.h"
#include "ui/button_action.h"
#include "ui/ui_kit.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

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
