/*
 * Connects the room dialogs with the server, the stored room state and the panel. A dialog builds
 * its request from Bridge and, for create and join, its input fields; on success it updates
 * Bridge, saves from there, refreshes the panel's labels and ends with OnOk. RoomManager sends
 * nothing itself and only places panels and fills labels. The dialogs look it up by object name in
 * Awake and check it again at each use, so a scene without the panel still handles replies.
 * RoomKeyShow works apart from them and reads the password straight from Bridge.
 */
#include "online/room_manager.h"

#include <memory>

#include "engine/core/utf8.h"
#include "engine/l10n/l10n.h"
#include "engine/log/log.h"
#include "engine/store/store.h"
#include "engine/tween/tween.h"
#include "globals/bridge.h"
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
// Shared by both panels, so in a swap the one leaving and the one arriving finish together.
constexpr float kSlideSeconds = 0.9f;
constexpr const char* kDot = "●";

// The dot takes several bytes in UTF-8, so it is appended as a string; `count` is a number of
// characters, not of bytes.
std::string Dots(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += kDot;
    return out;
}

void SetLabel(const engine::ComponentRef<engine::Text>& label, const std::string& text) {
    if (engine::Text* t = label.get()) t->SetText(text);
}

// A missing field reads as empty text, so a missing name field is refused just like one left
// blank.
std::string FieldText(const engine::ComponentRef<engine::InputField>& field) {
    engine::InputField* f = field.get();
    return f ? f->text() : std::string();
}

void ClearField(const engine::ComponentRef<engine::InputField>& field) {
    if (engine::InputField* f = field.get()) f->SetText("");
}

std::string Notice(const char* key) { return engine::StringTables::Get("TextData", key); }

// Null both when no object has the name and when the object lacks the component; callers test the
// stored reference before use.
template <class T>
T* FindComponent(const char* name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

// Sets x and z as well, so whatever the scene gave the panel there is overwritten. Slide heads for
// the same kind of target, but over time.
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
    // Only the panel that applies is moved; the other keeps the position it already has.
    if (!joinRoom) {
        Place(roomOff, kOffShownY);
        return;
    }
    Place(roomOn, kOnShownY);
    // The two buttons get opposite states, so exactly one way out of the room is offered.
    SetActive(roomExitButton, !owner);
    SetActive(roomDelButton, owner);
}

void RoomManager::SetRoomNo(const std::string& tex) {
    // Split by character, so both the length test and the cut after the fourth count characters,
    // not bytes.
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
    // The label starts out hidden whatever it showed before: "ab1" gives three dots, while the
    // clear text is kept aside for ChangeShowPassword.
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
    // Counts what the label shows now, not the remembered password. A dot is itself one character,
    // so hiding twice changes nothing, and a label emptied by DelRoomPassword stays empty instead
    // of getting dots for a room already left.
    const engine::Text* label = passWord.get();
    SetLabel(passWord, Dots(label ? engine::Utf8::Count(label->text()) : 0));
}

void RoomManager::CreateJoinRoom() {
    // The two slides run side by side: roomOn heads for y 4.6 while roomOff heads for y 7. Each
    // starts from wherever its panel stands.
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

void RoomDialog::RoomNameTyped(const std::string& name) {
    // The label's own text records which notice is up, with no separate flag, so this test and
    // SetRoom must use the same table key.
    engine::Text* label = notice.get();
    if (label && !name.empty() && label->text() == Notice("room_notice_name_empty"))
        label->SetText("");
}

void RoomDialog::SetRoom() {
    if (FieldText(inputRoomName).empty()) {
        SetLabel(notice, Notice("room_notice_name_empty"));
        return;
    }
    // Takes away the notice of an earlier try, so an old failure does not stand beside the new
    // request.
    SetLabel(notice, "");
    GetUserEntryNo();
}

void RoomDialog::ClearInputText() {
    ClearField(inputRoomName);
    ClearField(inputExplanation);
    ClearField(inputPassword);
}

void RoomDialog::GetUserEntryNo() {
    // Opened before the send; from here on, each path through the reply handler has to close it
    // again.
    if (LoadingDialog* loading = _loadingDialog.get()) loading->OpenDialog();
    const RoomData request{std::to_string(Bridge::playerID), Bridge::code, FieldText(inputRoomName),
                           FieldText(inputExplanation), FieldText(inputPassword)};
    // The handler captures a bare `this`. That holds only because the dialog's own object is
    // passed as owner, so a reply for a dialog that is gone is dropped.
    ServerRequest::Send(gameObject(), request, [this](const ServerResult<RoomID>& r) {
        // Fetched again here, since the overlay may have gone while the request was under way.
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
        // The saves read from Bridge, so Bridge has to be set first.
        SaveStore::SaveBool("roomOwner", Bridge::roomOwner);
        SaveStore::SaveString("roomNo", Bridge::roomNo);
        SaveStore::SaveString("roomPass", Bridge::roomPass);
        if (RoomManager* manager = _roomManager.get()) {
            manager->SetRoomNo(Bridge::roomNo);
            manager->SetRoomPassword(Bridge::roomPass);
        }
        // The overlay closes on this path too, before the dialog itself ends.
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
    // The halves are joined without a separator: "1234" and "5678" are sent as "12345678", the
    // form that SetRoomNo splits again for display.
    const JoinRoomData request{std::to_string(Bridge::playerID), Bridge::code,
                               FieldText(inputRoomNo1) + FieldText(inputRoomNo2),
                               FieldText(inputPassword)};
    ServerRequest::Send(gameObject(), request, [this](const ServerResult<JoinSuccessData>& r) {
        // Anything but Success returns from within the switch, leaving Bridge, the save store and
        // the open dialog as they were.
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
        // Success above means only that a readable reply came; whether the server let the player
        // in is told by this field.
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
        // On any failure the player still counts as a member: the number stays in Bridge, so
        // another try can send it again.
        if (r.outcome != ServerOutcome::Success) return;
        // Cleared before saving, so the store receives empty strings under the same keys; the keys
        // are not removed.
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
        // Unlike leaving, deleting also ends the ownership, in Bridge and in the store.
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
    // Called at once, so the dots replace the label's scene text without waiting for the first
    // frame.
    Update();
}

// Hidden, the password shows as many dots as it has characters, as on the panel and in the
// fields; it follows a password that changes during the visit (a room joined meanwhile).
void RoomKeyShow::Update() {
    // While the password is shown this leaves the label alone, otherwise the next frame would
    // cover the clear text again. A password "abcd" gives four dots.
    if (_password && !_shown) _password->SetText(Dots(engine::Utf8::Count(Bridge::roomPass)));
}

void RoomKeyShow::ChangeString(bool show) {
    SoundManager* sound = _soundManager.get();
    // The sound is optional: without a sound manager the label still switches.
    if (sound)
        sound->Play(SoundManager::SoundKind::SE,
                    show ? "pawsdropSE_click1" : "pawsdropSE_01_cancelA");
    // Has to be set before Update, which reads it. Hiding then draws the dots in this same call,
    // and showing makes Update skip the label, so the clear text stays.
    _shown = show;
    if (show && _password) _password->SetText(Bridge::roomPass);
    Update();
}
