// The room panel on the title (joined or not) and the room windows: create, join, leave and
// delete. Their layouts are the tables room_canvas.json and <window>.json.
#include <functional>
#include <memory>

#include "engine/ui/ui.h"
#include "online/room_manager.h"
#include "scenes/title_windows.h"
#include "ui/button_action.h"
#include "ui/layout.h"
#include "ui/ui_kit.h"

using engine::GameObject;
using engine::Vector3;

namespace {

// The listener of a button that flips between "show" and "hide" and hands the new state to
// `apply`.
std::function<void()> ShowToggle(ButtonAction& button, std::function<void(bool)> apply) {
    auto shown = std::make_shared<bool>(false);
    LocalizedText* caption =
        button.transform().GetChild(0).gameObject().GetComponent<LocalizedText>();
    return [shown, caption, apply = std::move(apply)] {
        *shown = !*shown;
        if (caption) caption->SetKey(*shown ? "room_hide_password" : "room_show_password");
        apply(*shown);
    };
}

// A panel point in the canvas's design units: the canvas takes its world scale only when it
// wakes, after the build, so world positions cannot be set yet.
Vector3 DesignPoint(float worldY) {
    const float k = engine::Canvas::kUnitsPerWorldUnit;
    return {RoomManager::kPanelX * k, worldY * k, 0};
}

void BuildPanel(layout::Hooks hooks) {
    const layout::Objects o = layout::Build(layout::Load("room_canvas.json"));
    auto& manager = o["RoomManager"].AddComponent<RoomManager>();
    // Both start out of sight above the screen. They are kept low, so that a hidden one (its
    // top 1.6 or 4.4 units above the screen's) stays unseen and a shown one leaves the title's
    // logo free.
    GameObject& off = o["RoomOff"];
    GameObject& on = o["RoomOn"];
    off.transform().SetLocalPosition(DesignPoint(RoomManager::kOffHiddenY));
    on.transform().SetLocalPosition(DesignPoint(RoomManager::kOnHiddenY));
    manager.roomOn = &on;
    manager.roomOff = &off;
    manager.roomNo = &o.Get<engine::Text>("RoomNoText");
    manager.passWord = &o.Get<engine::Text>("RoomPassText");
    manager.roomExitButton = &o["ExitRoomButton"];
    manager.roomDelButton = &o["DelRoomButton"];
    hooks["ShowPassword"] =
        ShowToggle(o.Get<ButtonAction>("ShowPassButton"),
                   [ref = engine::ComponentRef<RoomManager>(&manager)](bool show) {
                       if (RoomManager* m = ref.get()) m->ChangeShowPassword(show);
                   });
    o.Connect(hooks);
}

// Calls `op` on the dialog while it lives.
template <class D, class Base>
std::function<void()> Call(D& dialog, void (Base::*op)()) {
    return [ref = engine::ComponentRef<D>(&dialog), op] {
        if (D* d = ref.get()) (d->*op)();
    };
}

void BuildCreateDialog(GameObject& canvas) {
    const layout::Objects o = layout::Build(layout::Load("room_dialog.json"), &canvas);
    auto& dialog = o.root().AddComponent<RoomDialog>();
    dialog.inputRoomName = &o.Get<engine::InputField>("InputRoomName");
    dialog.inputExplanation = &o.Get<engine::InputField>("InputExplanation");
    dialog.inputPassword = &o.Get<engine::InputField>("InputPassword");
    dialog.notice = &o.Get<engine::Text>("Notice");
    dialog.inputRoomName->onValueChanged.AddListener(
        [ref = engine::ComponentRef<RoomDialog>(&dialog)](const std::string& name) {
            if (RoomDialog* d = ref.get()) d->RoomNameTyped(name);
        });
    o.Connect({{"Create", Call(dialog, &RoomDialog::SetRoom)},
               {"Close", Call(dialog, &RoomDialog::CloseDialog)}});
    dialog.forcusSelectButton = &o.Get<ButtonAction>("CreateButton");
}

void BuildJoinDialog(GameObject& canvas) {
    const layout::Objects o = layout::Build(layout::Load("join_room_dialog.json"), &canvas);
    auto& dialog = o.root().AddComponent<JoinRoomDialog>();
    dialog.inputRoomNo1 = &o.Get<engine::InputField>("InputRoomNo1");
    dialog.inputRoomNo2 = &o.Get<engine::InputField>("InputRoomNo2");
    dialog.inputRoomNo1->SetOverflowField(dialog.inputRoomNo2.get());
    dialog.inputPassword = &o.Get<engine::InputField>("InputPassword");
    dialog.notice = &o.Get<engine::Text>("Notice");
    o.Connect({{"Join", Call(dialog, &JoinRoomDialog::SetRoom)},
               {"Close", Call(dialog, &JoinRoomDialog::CloseDialog)}});
    dialog.decideButton = &o.Get<ButtonAction>("JoinButton");
    dialog.forcusSelectButton = dialog.decideButton;
}

// The leave and delete questions.
template <class D>
void BuildQuestionDialog(GameObject& canvas, const std::string& table, void (D::*yes)()) {
    const layout::Objects o = layout::Build(layout::Load(table), &canvas);
    auto& dialog = o.root().AddComponent<D>();
    auto& keyShow = o["RoomKey"].AddComponent<RoomKeyShow>();
    o.Connect({{"ShowPassword",
                ShowToggle(o.Get<ButtonAction>("ShowPassButton"),
                           [ref = engine::ComponentRef<RoomKeyShow>(&keyShow)](bool show) {
                               if (RoomKeyShow* k = ref.get()) k->ChangeString(show);
                           })},
               {"Yes", Call(dialog, yes)},
               {"No", Call(dialog, &D::CloseDialog)}});
    // The harmless answer is the one under the cursor.
    dialog.forcusSelectButton = &o.Get<ButtonAction>("NoButton");
}
}  // namespace

void BuildRoomManager(GameObject& canvas, const layout::Hooks& roomOpeners) {
    BuildPanel(roomOpeners);
    BuildCreateDialog(canvas);
    BuildJoinDialog(canvas);
    BuildQuestionDialog<ExitRoomDialog>(canvas, "exit_room_dialog.json",
                                        &ExitRoomDialog::ExitRoomProcess);
    BuildQuestionDialog<DelRoomDialog>(canvas, "del_room_dialog.json",
                                       &DelRoomDialog::DelRoomProcess);
}
