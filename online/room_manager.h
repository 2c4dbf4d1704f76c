#pragma once
// Score rooms: the title's room panel, the create, join, leave and delete dialogs, and the
// password label that shows or hides the room password.
//
// Room state lives in Bridge (roomOwner, roomNo, roomPass) and in the save store under the
// keys of the same names; each dialog changes it only on a successful reply and saves it at
// once. Replies are handled on the main loop and dropped when the sending dialog is gone.
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class ButtonAction;
class SoundManager;

// The panel: `roomOff` (create and join buttons) while in no room, `roomOn` (number, password,
// leave or delete button) while in one. Positions are world units.
class RoomManager : public engine::Component {
  public:
    // Scene data.
    engine::ObjectRef roomOn;
    engine::ObjectRef roomOff;
    engine::ComponentRef<engine::Text> roomNo;
    engine::ComponentRef<engine::Text> passWord;
    engine::ObjectRef roomExitButton;
    engine::ObjectRef roomDelButton;

    // Places one panel at once: roomOff when not `joinRoom`, else roomOn with the delete button
    // for an owner and the leave button otherwise. `online` is not read.
    void SetJoinRoom(bool online, bool joinRoom, bool owner);
    // "1234 - 5678" for "12345678". A text of another length shows as it is.
    void SetRoomNo(const std::string& tex);
    // One dot per character; remembers `tex` for ChangeShowPassword.
    void SetRoomPassword(const std::string& tex);
    void DelRoomNo();
    // Empties the label; the remembered password stays.
    void DelRoomPassword();
    void ChangeShowPassword(bool show);
    // 0.9 s slides: roomOn in and roomOff out, and the reverse.
    void CreateJoinRoom();
    void ExitDelRoom();

    static constexpr float kPanelX = -6;
    static constexpr float kOffShownY = 5.4f, kOffHiddenY = 7;
    static constexpr float kOnShownY = 4.6f, kOnHiddenY = 9;

  private:
    std::string _passwordStr;
};

// Create a room: name, description, password.
class RoomDialog : public Dialog {
  public:
    // Scene data.
    engine::ComponentRef<engine::InputField> inputRoomName;
    engine::ComponentRef<engine::InputField> inputExplanation;
    engine::ComponentRef<engine::InputField> inputPassword;
    engine::ComponentRef<engine::Text> notice;

    void Awake() override;
    // Refuses an empty room name with a notice; otherwise sends "setRoom.php" behind the
    // loading dialog.
    void SetRoom();
    void ClearInputText();
    // A typed name answers the call for one at once; other notices stay.
    void RoomNameTyped(const std::string& name);

  private:
    void GetUserEntryNo();
    engine::ComponentRef<RoomManager> _roomManager;
    engine::ComponentRef<LoadingDialog> _loadingDialog;
};

// Join a room by its number (typed in two halves) and password.
class JoinRoomDialog : public Dialog {
  public:
    engine::ComponentRef<RoomManager> roomManager;
    // Scene data.
    engine::ComponentRef<engine::InputField> inputRoomNo1;
    engine::ComponentRef<engine::InputField> inputRoomNo2;
    engine::ComponentRef<engine::InputField> inputPassword;
    engine::ComponentRef<ButtonAction> decideButton;
    engine::ComponentRef<engine::Text> notice;

    void Awake() override;
    void SetRoom();
    // Sends "joinRoom.php"; a refusal by the server shows the wrong number or password notice.
    void JoinRoom();
    void ClearInputText();
    void SelectInput();
    void MoveInputPoint() {}
    void MoveInputBack() {}
    void PassInput() {}
};

// Leave the room (members).
class ExitRoomDialog : public Dialog {
  public:
    engine::ComponentRef<RoomManager> roomManager;
    void Awake() override;
    void ExitRoomProcess();
};

// Delete the own room (owners).
class DelRoomDialog : public Dialog {
  public:
    void Awake() override;
    void DelRoomProcess();

  private:
    engine::ComponentRef<RoomManager> _roomManager;
};

// A label that shows Bridge::roomPass in clear or hidden behind one dot per character. Needs a
// Text on its own object.
class RoomKeyShow : public engine::Component {
  public:
    // What the label shows until it has read the password.
    static constexpr const char* Hid = "●●●●●●●●";
    void Awake() override;
    void Update() override;
    void ChangeString(bool show);

  private:
    engine::ComponentRef<SoundManager> _soundManager;
    engine::Text* _password = nullptr;
    bool _shown = false;
};
