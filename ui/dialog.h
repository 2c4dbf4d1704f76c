#pragma once
// Modal windows. A Dialog sits on the window's root object, which carries a canvas group; the
// root's second child (index 1) is the frame that scales between 0.9 and 1. Windows are placed
// in the scene from the start, invisible, and opened and closed many times.
//
// Timing: OpenDialog fades in over 0.3 s; the window takes pointer input and `dialogOpen` turns
// true when the fade ends. OnOk reports OK to the listener at once, then fades out; OnCancel and
// CloseDialog fade out and report Cancel when the fade has ended. The flag is true from the end
// of the opening fade to the end of the closing fade. No operation is refused in any state.
//
// Keys and pads: every dialog is a navigation scope (engine::NavigationScope on its root), open
// from the start of OpenDialog to the start of a close, so keyboard and pad navigation, submit
// and cancel reach only its own controls while it is up, and none of them while it fades out or
// while another window covers it.
//
// The listener `FixDialog` is installed by each opener right after OpenDialog and never cleared
// by the dialog; a later close reports to whichever listener was installed last. It may reopen
// the dialog or install another listener from inside the report.
#include <functional>
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

class ButtonAction;
class SoundManager;

class Dialog : public engine::Component {
  public:
    enum class DialogResult { OK = 0, Cancel = 1 };

    // A button on which a subclass parks the keyboard and pad selection while it draws its own
    // cursor; the base never touches it. Scene data.
    engine::ComponentRef<ButtonAction> forcusDummyButton;
    // Selected when the dialog opens; may be empty. Scene data.
    engine::ComponentRef<ButtonAction> forcusSelectButton;
    // Nothing reads or writes it.
    bool setOK = false;
    // The result listener (may be empty).
    std::function<void(DialogResult)> FixDialog;

    // The creation set-up. Subclasses that add their own creation step call SetUpDialog first.
    void Awake() override;
    virtual void OpenDialog();
    void OnOk();
    void OnCancel();
    void CloseDialog();
    // The selection-move sound, while open.
    virtual void KeyMove();
    bool GetDialogOpen() const { return dialogOpen; }
    void SetDialogOpen(bool open) { dialogOpen = open; }

  protected:
    void SetUpDialog();
    void PlaySE(const std::string& cue);

    // From the scene object "SoundManager" (persistent).
    engine::ComponentRef<SoundManager> soundManager;
    // Own child 1 and own canvas group: they live as long as the dialog.
    engine::RectTransform* frame = nullptr;
    engine::CanvasGroup* group = nullptr;
    bool dialogOpen = false;
    // Own component: the window's navigation scope.
    engine::NavigationScope* scope = nullptr;
    // Changes whenever the window opens or starts to close, so that a reply to a request sent
    // from one opening can tell that this opening is over.
    unsigned _phase = 0;
};

// The yes-or-no window; its heading and question are chosen by a Location.
class ConfirmationDialog : public Dialog {
  public:
    enum class Location { TitleExit = 0, GameTitle = 1, GameRestart = 2 };

    // Scene data: the heading and question labels.
    engine::ComponentRef<engine::Text> titleText;
    engine::ComponentRef<engine::Text> contentText;

    // Shows the texts for `location`; any other value leaves both labels as they were.
    void SetConfirmation(Location location);
    // Plays the selection-move sound whether open or not.
    void KeyMove() override;

  private:
    void SetConfirmationData(const std::string& titleStr, const std::string& contextStr);
};

// The busy overlay; opened before a request and closed with OnOk. Nothing listens to it.
class LoadingDialog : public Dialog {};

// An older stand-alone overlay with results of its own; nothing in the game uses it.
class GameDialog : public engine::Component {
  public:
    enum class DialogResult { OK = 0, Cancel = 1, Home = 2, Restart = 3, Close = 4 };
    std::function<void(DialogResult)> FixDialog;

    void Start() override;
    void Open();
    // Time scale 1, report Close, fade out over 0.3 s, then destroy the whole object.
    void Close();
    void NextTitle();
    void Restart();
    void Setting();
    void Test();

  private:
    void Report(DialogResult r);
    engine::ComponentRef<SoundManager> soundManager;
    engine::RectTransform* frame = nullptr;
    engine::CanvasGroup* group = nullptr;
};
