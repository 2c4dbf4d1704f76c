#pragma once
// The title's small dialogs: credits, the language choice and a notice. Each is a Dialog of the
// framework; the credit and language dialogs also close on pad buttons they read themselves,
// while open and only when a pad is connected.
#include <functional>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class ButtonAction;
class Localization;

// The listener of a close control on a window that closes itself on a pad's south button: that
// press also submits the selected control, and one press must close only once, so the submit is
// left to the window (which also ignores it while still opening).
std::function<void()> CloseUnlessPadSouth(Dialog& dialog);

class CreditDialog : public Dialog {
  public:
    void Update() override;
    // Bound to the credit picture; does nothing.
    void clickPhoto() {}
};

class LanguageDialog : public Dialog {
  public:
    // Scene data.
    engine::ComponentRef<Localization> localization;
    engine::ComponentRef<ButtonAction> japaneseButton;
    engine::ComponentRef<ButtonAction> englishButton;

    void Update() override;
    // The click sound, then the language applied (also when it is already the current one).
    void ChangeJapanese();
    void ChangeEnglish();
    // Selects the button of the current language; for a language without a button the
    // selection stays where the opening put it.
    void SetForcus();
    void clickPhoto() {}
};

class NoticeDialog : public Dialog {
  public:
    engine::ComponentRef<engine::Text> contentText;
    // Shows the localized "title_setting" text.
    void SetData();
};
