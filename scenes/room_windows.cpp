// The room panel on the title (joined or not) and the room windows: create, join, leave and
// delete.
#include <functional>
#include <memory>

#include "engine/ui/ui.h"
#include "online/room_manager.h"
#include "scenes/title_windows.h"
#include "ui/button_action.h"
#include "ui/screen_fit.h"
#include "ui/ui_kit.h"

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

namespace {
using ui_kit::Button;
using ui_kit::KeyLabel;
using ui_kit::Label;

constexpr engine::Color kNoticeColor{0.78f, 0.22f, 0.18f, 1};

// A button that flips between "show" and "hide" and hands the new state to `apply`.
void ShowToggle(const std::string& name, GameObject& parent, Vector2 position,
                std::function<void(bool)> apply) {
    ButtonAction& button = Button(name, parent, "room_show_password", position, {150, 52}, {.dark = true});
    auto shown = std::make_shared<bool>(false);
    LocalizedText* caption = button.transform().GetChild(0).gameObject().GetComponent<LocalizedText>();
    button.onClick.AddListener([shown, caption, apply = std::move(apply)] {
        *shown = !*shown;
        if (caption) caption->SetKey(*shown ? "room_hide_password" : "room_show_password");
        apply(*shown);
    });
}

// A panel point in the canvas's design units: the canvas takes its world scale only when it
// wakes, after the build, so world positions cannot be set yet.
Vector3 DesignPoint(float worldY) {
    const float k = engine::Canvas::kUnitsPerWorldUnit;
    return {RoomManager::kPanelX * k, worldY * k, 0};
}

void BuildPanel() {
    GameObject& canvasObject = GameObject::Create("RoomCanvas");
    auto& canvas =
        canvasObject.AddComponent<engine::Canvas>(engine::Canvas::RenderMode::WorldSpace);
    canvas.SetSortingLayerName("Front");
    canvas.SetSortingOrder(10);

    GameObject& managerObject = GameObject::Create("RoomManager", &canvasObject);
    auto& manager = managerObject.AddComponent<RoomManager>();

    // Both panels hang from their top edge; they start out of sight above the screen. They are
    // kept low, so that a hidden one (its top 1.6 or 4.4 units above the screen's) stays unseen
    // and a shown one leaves the title's logo free.
    GameObject& off = ui_kit::Element("RoomOff", managerObject, {0, 0}, {600, 150});
    engine::RectTransform::Of(off).SetPivot({0.5f, 1});
    off.transform().SetLocalPosition(DesignPoint(RoomManager::kOffHiddenY));
    ui_kit::Panel("Back", off, {0, 0}, {600, 150});
    KeyLabel("Title", off, "room_panel_title", {0, 38}, {540, 40}, 28);
    Button("CreateRoomButton", off, "room_create", {-138, -22}, {260, 70});
    Button("JoinRoomButton", off, "room_join", {138, -22}, {260, 70});

    GameObject& on = ui_kit::Element("RoomOn", managerObject, {0, 0}, {620, 150});
    engine::RectTransform::Of(on).SetPivot({0.5f, 1});
    on.transform().SetLocalPosition(DesignPoint(RoomManager::kOnHiddenY));
    ui_kit::Panel("Back", on, {0, 0}, {620, 150});
    KeyLabel("NoLabel", on, "room_number", {-200, 34}, {160, 44}, 24)
        .SetAlignment(engine::TextAnchor::MiddleLeft);
    auto& number = Label("RoomNoText", on, "", {10, 34}, {280, 56}, 38);
    KeyLabel("PassLabel", on, "room_password", {-200, -32}, {160, 44}, 24)
        .SetAlignment(engine::TextAnchor::MiddleLeft);
    auto& password = Label("RoomPassText", on, "", {10, -32}, {260, 48}, 28);
    password.SetRichText(false);
    ShowToggle("ShowPassButton", on, {222, -32},
               [ref = engine::ComponentRef<RoomManager>(&manager)](bool show) {
                   if (RoomManager* m = ref.get()) m->ChangeShowPassword(show);
               });
    ButtonAction& exitButton = Button("ExitRoomButton", on, "room_exit", {222, 34}, {150, 56});
    ButtonAction& delButton = Button("DelRoomButton", on, "room_delete", {222, 34}, {150, 56});

    // Hidden, both keep their distance above the screen's top edge.
    PinToEdge(on, InterfaceAdjustment::FitX::Nothing, InterfaceAdjustment::FitY::Top);
    PinToEdge(off, InterfaceAdjustment::FitX::Nothing, InterfaceAdjustment::FitY::Top);
    manager.roomOn = &on;
    manager.roomOff = &off;
    manager.roomNo = &number;
    manager.passWord = &password;
    manager.roomExitButton = &exitButton.gameObject();
    manager.roomDelButton = &delButton.gameObject();
}

engine::Text& NoticeLabel(GameObject& frame, float y) {
    auto& notice = Label("Notice", frame, "", {0, y}, {760, 44}, 28, kNoticeColor);
    return notice;
}

void FieldRow(GameObject& frame, const std::string& key, float y) {
    KeyLabel("Label", frame, key, {-250, y}, {260, 56}, 30)
        .SetAlignment(engine::TextAnchor::MiddleLeft);
}

void BuildCreateDialog(GameObject& canvas) {
    const ui_kit::Window window = ui_kit::ModalWindow("RoomDialog", canvas, {920, 660}, "room_create_title");
    GameObject& frame = window.frame;
    GameObject& root = window.root;
    auto& dialog = root.AddComponent<RoomDialog>();
    FieldRow(frame, "room_create_name", 160);
    dialog.inputRoomName = &ui_kit::Input("InputRoomName", frame, {130, 160}, {480, 72}, 16,
                                             "room_input_placeholder");
    FieldRow(frame, "room_create_description", 60);
    dialog.inputExplanation = &ui_kit::Input("InputExplanation", frame, {130, 60}, {480, 72}, 32,
                                                "room_input_placeholder");
    FieldRow(frame, "room_create_password", -40);
    dialog.inputPassword = &ui_kit::Input("InputPassword", frame, {130, -40}, {480, 72}, 16,
                                             "room_input_placeholder");
    dialog.inputPassword->SetContentType(engine::InputField::ContentType::Password);
    dialog.notice = &NoticeLabel(frame, -125);
    dialog.inputRoomName->onValueChanged.AddListener(
        [ref = engine::ComponentRef<RoomDialog>(&dialog)](const std::string& name) {
            if (RoomDialog* d = ref.get()) d->RoomNameTyped(name);
        });
    ButtonAction& create =
        Button("CreateButton", frame, "room_create_button", {-150, -230}, {260, 88});
    ButtonAction& close =
        Button("CloseButton", frame, "common_close", {150, -230}, {260, 88}, {.dark = true});
    auto ref = engine::ComponentRef<RoomDialog>(&dialog);
    create.onClick.AddListener([ref] {
        if (RoomDialog* d = ref.get()) d->SetRoom();
    });
    close.onClick.AddListener([ref] {
        if (RoomDialog* d = ref.get()) d->CloseDialog();
    });
    dialog.forcusSelectButton = &create;
}

void BuildJoinDialog(GameObject& canvas) {
    const ui_kit::Window window = ui_kit::ModalWindow("JoinRoomDialog", canvas, {920, 600}, "room_join_title");
    GameObject& frame = window.frame;
    GameObject& root = window.root;
    auto& dialog = root.AddComponent<JoinRoomDialog>();
    FieldRow(frame, "room_join_number", 120);
    dialog.inputRoomNo1 = &ui_kit::Input("InputRoomNo1", frame, {40, 120}, {170, 72}, 4, "");
    Label("Dash", frame, "-", {150, 120}, {50, 72}, 40);
    dialog.inputRoomNo2 = &ui_kit::Input("InputRoomNo2", frame, {260, 120}, {170, 72}, 4, "");
    // The number is typed (or pasted) on through both halves.
    dialog.inputRoomNo1->SetOverflowField(dialog.inputRoomNo2.get());
    FieldRow(frame, "room_join_password", 20);
    dialog.inputPassword = &ui_kit::Input("InputPassword", frame, {130, 20}, {480, 72}, 16,
                                             "room_input_placeholder");
    dialog.inputPassword->SetContentType(engine::InputField::ContentType::Password);
    dialog.notice = &NoticeLabel(frame, -70);
    ButtonAction& join = Button("JoinButton", frame, "room_join_button", {-150, -195}, {260, 88});
    ButtonAction& close =
        Button("CloseButton", frame, "common_close", {150, -195}, {260, 88}, {.dark = true});
    auto ref = engine::ComponentRef<JoinRoomDialog>(&dialog);
    join.onClick.AddListener([ref] {
        if (JoinRoomDialog* d = ref.get()) d->SetRoom();
    });
    close.onClick.AddListener([ref] {
        if (JoinRoomDialog* d = ref.get()) d->CloseDialog();
    });
    dialog.decideButton = &join;
    dialog.forcusSelectButton = &join;
}

// The leave and delete windows: a question, the room password behind dots, yes and no.
template <class D>
void BuildQuestionDialog(GameObject& canvas, const std::string& name, const std::string& titleKey,
                         const std::string& questionKey, void (D::*yes)()) {
    const ui_kit::Window window = ui_kit::ModalWindow(name, canvas, {860, 520}, titleKey);
    GameObject& frame = window.frame;
    GameObject& root = window.root;
    auto& dialog = root.AddComponent<D>();
    KeyLabel("Question", frame, questionKey, {0, 80}, {760, 120}, 34);
    KeyLabel("PassLabel", frame, "room_password", {-230, -20}, {200, 48}, 26)
        .SetAlignment(engine::TextAnchor::MiddleLeft);
    auto& key = Label("RoomKey", frame, RoomKeyShow::Hid, {20, -20}, {300, 48}, 30);
    key.SetRichText(false);
    auto& keyShow = key.gameObject().AddComponent<RoomKeyShow>();
    ShowToggle("ShowPassButton", frame, {260, -20},
               [ref = engine::ComponentRef<RoomKeyShow>(&keyShow)](bool show) {
                   if (RoomKeyShow* k = ref.get()) k->ChangeString(show);
               });
    ButtonAction& ok = Button("YesButton", frame, "common_yes", {-150, -165}, {260, 88});
    ButtonAction& no = Button("NoButton", frame, "common_no", {150, -165}, {260, 88}, {.dark = true});
    auto ref = engine::ComponentRef<D>(&dialog);
    ok.onClick.AddListener([ref, yes] {
        if (D* d = ref.get()) (d->*yes)();
    });
    no.onClick.AddListener([ref] {
        if (D* d = ref.get()) d->CloseDialog();
    });
    // The harmless answer is the one under the cursor.
    dialog.forcusSelectButton = &no;
}
}  // namespace

void BuildRoomManager(GameObject& canvas) {
    BuildPanel();
    BuildCreateDialog(canvas);
    BuildJoinDialog(canvas);
    BuildQuestionDialog<ExitRoomDialog>(canvas, "ExitRoomDialog", "room_exit", "room_exit_question",
                                        &ExitRoomDialog::ExitRoomProcess);
    BuildQuestionDialog<DelRoomDialog>(canvas, "DelRoomDialog", "room_delete",
                                       "room_delete_question", &DelRoomDialog::DelRoomProcess);
}
