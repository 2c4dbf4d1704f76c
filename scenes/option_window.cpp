// The settings window "OptionDialog" (its layout the table option_dialog.json): the sound rows,
// the full-screen row, the name row and the keys' hint, with the cursor the dialog moves over
// the rows.
#include <functional>

#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "scenes/title_windows.h"
#include "title/option_dialog.h"
#include "ui/button_action.h"
#include "ui/layout.h"
#include "ui/ui_kit.h"
#include "ui/widgets.h"

using engine::GameObject;

namespace {

// Calls `hook` when the pointer enters its object (a row's control).
class PointerHook : public engine::Component, public engine::IPointerEnterHandler {
  public:
    std::function<void()> hook;
    void OnPointerEnter(engine::PointerEventData&) override {
        if (hook) hook();
    }
};

// A row's control: answers a click after `waitTime`, is passed over by the keys (the dialog
// moves its own cursor) and reports the pointer entering it.
ButtonAction& RowControl(GameObject& o, float waitTime, std::function<void()> click,
                         std::function<void()> hover) {
    auto& button = o.AddComponent<ButtonAction>();
    button.waitTime = waitTime;
    button.navigation.mode = engine::Navigation::Mode::None;
    button.onClick.AddListener(std::move(click));
    o.AddComponent<PointerHook>().hook = std::move(hover);
    return button;
}

void CheckRow(GameObject& box, std::function<void()> toggle, std::function<void()> hover) {
    box.AddComponent<CustomCheckBox>();
    RowControl(box, 0.2f, std::move(toggle), std::move(hover));
}

// A stepper's child 0 shows the step, children 1 to 10 are its segments, lowest first, and
// "Down" and "Up" its arrows.
OptionUpDown& StepperRow(GameObject& stepper, OptionUpDown::VolumeKind kind,
                         const std::function<void()>& hover) {
    auto& updown = stepper.AddComponent<OptionUpDown>();
    updown.volumeKind = kind;
    for (std::size_t i = 0; i < updown.image.size(); ++i)
        updown.image[i] =
            &stepper.transform().GetChild(i + 1).gameObject().AddComponent<VolumeOnOff>();
    auto ref = engine::ComponentRef<OptionUpDown>(&updown);
    for (const bool up : {false, true})
        RowControl(
            stepper.transform().Find(up ? "Up" : "Down")->gameObject(), 0.1f,
            [ref, up] {
                if (OptionUpDown* s = ref.get()) up ? s->VolumeUp() : s->VolumeDown();
            },
            hover);
    return updown;
}
}  // namespace

void BuildOptionDialog(GameObject& canvas) {
    const layout::Objects o = layout::Build(layout::Load("option_dialog.json"), &canvas);
    auto& dialog = o.root().AddComponent<OptionDialog>();
    auto ref = engine::ComponentRef<OptionDialog>(&dialog);
    auto call = [ref](void (OptionDialog::*op)()) {
        return [ref, op] {
            if (OptionDialog* d = ref.get()) (d->*op)();
        };
    };

    engine::Image& cursor = o.Get<engine::Image>("Cursor");
    auto& prompt = cursor.gameObject().AddComponent<DeviceButtonImage>();
    prompt.cursor = true;
    dialog._moveCursor = &cursor;
    dialog.deviceCursor = &prompt;

    CheckRow(o["BGMMute"], call(&OptionDialog::ChangeBGMMute), call(&OptionDialog::ForcusBGMMute));
    dialog.bgmOption =
        &StepperRow(o["BGMVolume"], OptionUpDown::VolumeKind::Bgm, call(&OptionDialog::ForcusBGM));
    CheckRow(o["SEMute"], call(&OptionDialog::ChangeSEMute), call(&OptionDialog::ForcusSEMute));
    dialog.seOption =
        &StepperRow(o["SEVolume"], OptionUpDown::VolumeKind::Se, call(&OptionDialog::ForcusSE));
    CheckRow(o["Full"], call(&OptionDialog::ChangeScreenSize),
             call(&OptionDialog::ForcusWindowMode));
    dialog.windowModeObject = &o["WindowMode"];

    dialog.playerName = &o.Get<engine::Text>("PlayerName");
    dialog.inputField = &o.Get<engine::InputField>("InputName");
    dialog.forcusSelectButton = &o.Get<ButtonAction>("ChangeNameButton");
    auto& hint = o["Hint"].AddComponent<DeviceText>();
    hint.key = "option_hint";
    o.Connect(
        {{"Rename", call(&OptionDialog::SetName)}, {"Close", call(&OptionDialog::CloseDialog)}});

    // Where the selection waits while the dialog draws its own cursor: it never hands the
    // selection on by itself.
    auto& parked = o["ForcusDummy"].AddComponent<ButtonAction>();
    parked.navigation.mode = engine::Navigation::Mode::None;
    dialog.forcusDummyButton = &parked;

    if (GameObject* input = GameObject::Find("PlayerInput")) {
        dialog.actionInput = input->GetComponent<engine::PlayerInput>();
        hint.actions = dialog.actionInput;
    }
}
