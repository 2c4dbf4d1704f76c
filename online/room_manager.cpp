#include "online/room_manager.h"

#include <memory>

#include "engine/core/utf8.h"
#include "engine/l10n/l10n.h"
#include "engine/log/log.h"
#include "engine/store/store.h"
#include "engine/tween/tween.h"
#include "globals/bridge.h"
#include "ui/ui_kit.h"
#include "online/server_request.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"
#include "ui/screen_fit.h"

using engine::GameObject;
using engine::SaveStore;
using engine::Vector2;
using engine::Vector3;
using engine::Log::Info;

namespace {
constexpr float kSlideSeconds = 0.9f;
constexpr const char* kDot = "●";

std::string Dots(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += kDot;
    return out;
}

void SetLabel(const engine::ComponentRef<engine::Text>& label, const std::string& text) {
    if (engine::Text* t = label.get()) t->SetText(text);
}

std::string FieldText(const engine::ComponentRef<engine::InputField>& field) {
    engine::InputField* f = field.get();
    return f ? f->text() : std::string();
}

void ClearField(const engine::ComponentRef<engine::InputField>& field) {
    if (engine::InputField* f = field.get()) f->SetText("");
}

std::string Notice(const char* key) { return engine::StringTables::Get("TextData", key); }

template <class T>
T* FindComponent(const char* name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

void Place(const engine::ObjectRef& panel, float y) {
    if (GameObject* o = panel.get()) o->transform().SetPosition({RoomManager::kPanelX, y, 0});
}

void Slide(const engine::ObjectRef& panel, float y) {
    if (GameObject* o = panel.get())
        engine::Tweens::Move(o->transform(), {RoomManager::kPanelX, y, 0}, kSlideSeconds);
}

void SetActive(const engine::ObjectRef& object, bool active) {
    if (GameObject* o = object.get()) o->SetActive(active);
}

// The transport failures told apart in the log.
const char* TransportText(engine::HttpState state) {
    switch (state) {
        case engine::HttpState::Aborted:
            return "強制終了";
        case engine::HttpState::ConnectionTimeOut:
            return "コネクションタイムアウト";
        case engine::HttpState::TimeOut:
            return "通信タイムアウト";
        default:
            return "予期しないエラー";
    }
}
}  // namespace

// ---------------------------------------------------------------- RoomManager

void RoomManager::SetJoinRoom(bool /*online*/, bool joinRoom, bool owner) {
    if (!joinRoom) {
        Place(roomOff, kOffShownY);
        return;
    }
    Place(roomOn, kOnShownY);
    SetActive(roomExitButton, !owner);
    SetActive(roomDelButton, owner);
}

void RoomManager::SetRoomNo(const std::string& tex) {
    const auto chars = engine::Utf8::Split(tex);
    if (chars.size() != 8) {
        // Only the server's eight-character numbers are split; anything else shows as it is.
        SetLabel(roomNo, tex);
        return;
    }
    std::string shown;
    for (int i = 0; i < 4; ++i) shown += chars[i];
    shown += " - ";
    for (int i = 4; i < 8; ++i) shown += chars[i];
    SetLabel(roomNo, shown);
}

void RoomManager::SetRoomPassword(const std::string& tex) {
    SetLabel(passWord, Dots(engine::Utf8::Count(tex)));
    _passwordStr = tex;
}

void RoomManager::DelRoomNo() { SetLabel(roomNo, ""); }

void RoomManager::DelRoomPassword() { SetLabel(passWord, ""); }

void RoomManager::ChangeShowPassword(bool show) {
    if (show) {
        SetLabel(passWord, _passwordStr);
        return;
    }
    const engine::Text* label = passWord.get();
    SetLabel(passWord, Dots(label ? engine::Utf8::Count(label->text()) : 0));
}

void RoomManager::CreateJoinRoom() {
    Slide(roomOn, kOnShownY);
    Slide(roomOff, kOffHiddenY);
}

void RoomManager::ExitDelRoom() {
    Slide(roomOn, kOnHiddenY);
    Slide(roomOff, kOffShownY);
}

// ---------------------------------------------------------------- RoomDialog

void RoomDialog::Awake() {
    SetUpDialog();
    _roomManager = FindComponent<RoomManager>("RoomManager");
    _loadingDialog = FindComponent<LoadingDialog>("LoadingDialog");
}

void RoomDialog::SetRoom() {
    if (FieldText(inputRoomName).empty()) {
        SetLabel(notice, Notice("room_notice_name_empty"));
        return;
    }
    SetLabel(notice, "");
    GetUserEntryNo();
}

void RoomDialog::ClearInputText() {
    ClearField(inputRoomName);
    ClearField(inputExplanation);
    ClearField(inputPassword);
}

void RoomDialog::GetUserEntryNo() {
    if (LoadingDialog* loading = _loadingDialog.get()) loading->OpenDialog();
    const RoomData request{std::to_string(Bridge::playerID), Bridge::code, FieldText(inputRoomName),
                           FieldText(inputExplanation), FieldText(inputPassword)};
    ServerRequest::Send(gameObject(), request, [this](const ServerResult<RoomID>& r) {
        LoadingDialog* loading = _loadingDialog.get();
        if (r.outcome != ServerOutcome::Success) {
            // Nothing is stored; the busy overlay must not stay up, and the player is told.
            if (loading) loading->OnOk();
            SetLabel(notice, Notice("room_notice_failed"));
            return;
        }
        Info("RoomID: " + std::to_string(r.reply.id));
        Info("RoomNo: " + r.reply.roomNo);
        Bridge::roomOwner = true;
        Bridge::roomNo = r.reply.roomNo;
        Bridge::roomPass = FieldText(inputPassword);
        SaveStore::SaveBool("roomOwner", Bridge::roomOwner);
        SaveStore::SaveString("roomNo", Bridge::roomNo);
        SaveStore::SaveString("roomPass", Bridge::roomPass);
        if (RoomManager* manager = _roomManager.get()) {
            manager->SetRoomNo(Bridge::roomNo);
            manager->SetRoomPassword(Bridge::roomPass);
        }
        if (loading) loading->OnOk();
        OnOk();
    });
}

// ---------------------------------------------------------------- JoinRoomDialog

void JoinRoomDialog::Awake() {
    SetUpDialog();
    roomManager = FindComponent<RoomManager>("RoomManager");
}

void JoinRoomDialog::SetRoom() { JoinRoom(); }

void JoinRoomDialog::JoinRoom() {
    const JoinRoomData request{std::to_string(Bridge::playerID), Bridge::code,
                               FieldText(inputRoomNo1) + FieldText(inputRoomNo2),
                               FieldText(inputPassword)};
    ServerRequest::Send(gameObject(), request, [this](const ServerResult<JoinSuccessData>& r) {
        switch (r.outcome) {
            case ServerOutcome::Success:
                break;
            case ServerOutcome::StatusFailure:
                Info("通信失敗");
                return;
            case ServerOutcome::TransportFailure:
                Info(TransportText(r.state));
                return;
            case ServerOutcome::Unreadable:
                return;
        }
        if (!r.reply.success) {
            Info("通信成功プログラム失敗");
            SetLabel(notice, Notice("room_notice_wrong"));
            return;
        }
        Bridge::roomNo = FieldText(inputRoomNo1) + FieldText(inputRoomNo2);
        Bridge::roomPass = FieldText(inputPassword);
        SaveStore::SaveString("roomNo", Bridge::roomNo);
        SaveStore::SaveString("roomPass", Bridge::roomPass);
        if (RoomManager* manager = roomManager.get()) manager->SetRoomNo(Bridge::roomNo);
        OnOk();
    });
}

void JoinRoomDialog::ClearInputText() {
    ClearField(inputRoomNo1);
    ClearField(inputRoomNo2);
    ClearField(inputPassword);
}

void JoinRoomDialog::SelectInput() {
    if (engine::InputField* f = inputRoomNo1.get()) f->Select();
}

// ---------------------------------------------------------------- leave and delete

void ExitRoomDialog::Awake() {
    SetUpDialog();
    roomManager = FindComponent<RoomManager>("RoomManager");
}

void ExitRoomDialog::ExitRoomProcess() {
    const ExitRoom request{std::to_string(Bridge::playerID), Bridge::code, Bridge::roomNo};
    ServerRequest::Send(gameObject(), request, [this](const ServerResult<NoReply>& r) {
        if (r.outcome != ServerOutcome::Success) return;
        Bridge::roomNo.clear();
        Bridge::roomPass.clear();
        SaveStore::SaveString("roomNo", Bridge::roomNo);
        SaveStore::SaveString("roomPass", Bridge::roomPass);
        if (RoomManager* manager = roomManager.get()) {
            manager->DelRoomNo();
            manager->DelRoomPassword();
        }
        OnOk();
    });
}

void DelRoomDialog::Awake() {
    SetUpDialog();
    _roomManager = FindComponent<RoomManager>("RoomManager");
}

void DelRoomDialog::DelRoomProcess() {
    const DelRoom request{std::to_string(Bridge::playerID), Bridge::code, Bridge::roomNo};
    ServerRequest::Send(gameObject(), request, [this](const ServerResult<NoReply>& r) {
        if (r.outcome != ServerOutcome::Success) return;
        Bridge::roomOwner = false;
        Bridge::roomNo.clear();
        Bridge::roomPass.clear();
        SaveStore::SaveBool("roomOwner", Bridge::roomOwner);
        SaveStore::SaveString("roomNo", Bridge::roomNo);
        SaveStore::SaveString("roomPass", Bridge::roomPass);
        Info("DeleteOK");
        if (RoomManager* manager = _roomManager.get()) {
            manager->DelRoomNo();
            manager->DelRoomPassword();
        }
        OnOk();
    });
}

// ---------------------------------------------------------------- RoomKeyShow

void RoomKeyShow::Awake() {
    _soundManager = FindComponent<SoundManager>("SoundManager");
    _password = GetComponent<engine::Text>();
    Update();
}

// Hidden, the password shows as many dots as it has characters, as on the panel and in the
// fields; it follows a password that changes during the visit (a room joined meanwhile).
void RoomKeyShow::Update() {
    if (_password && !_shown) _password->SetText(Dots(engine::Utf8::Count(Bridge::roomPass)));
}

void RoomKeyShow::ChangeString(bool show) {
    SoundManager* sound = _soundManager.get();
    if (sound)
        sound->Play(SoundManager::SoundKind::SE,
                    show ? "pawsdropSE_click1" : "pawsdropSE_01_cancelA");
    _shown = show;
    if (show && _password) _password->SetText(Bridge::roomPass);
    Update();
}

// ---------------------------------------------------------------- scene objects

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
    // The call for a name goes as soon as one is typed; other notices stay.
    dialog.inputRoomName->onValueChanged.AddListener(
        [notice = dialog.notice](const std::string& name) {
            engine::Text* label = notice.get();
            if (label && !name.empty() && label->text() == Notice("room_notice_name_empty"))
                label->SetText("");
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
