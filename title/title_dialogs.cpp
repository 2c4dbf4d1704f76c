/*
 * Handles pad closing for the title's small dialogs, the switch of language and the notice text.
 * Pad buttons are polled in each Update while the dialog is open, and the close listener asks the
 * same PadPressed, so both judge a press by the same frame's state.
 */
#include "title/title_dialogs.h"

#include "engine/input/input.h"
#include "engine/l10n/l10n.h"
#include "globals/bridge.h"
#include "ui/button_action.h"
#include "ui/localization.h"

using namespace engine;

namespace {
// Whether the connected pad used last pressed `button` in this frame; false without a pad.
bool PadPressed(PadButton button) {
    const int pad = Input::currentGamepad();
    return pad != 0 && Input::GetPadButtonDown(pad, button);
}
}  // namespace

std::function<void()> CloseUnlessPadSouth(Dialog& dialog) {
    // Holds a ComponentRef and resolves it on each call, so a dialog that no longer resolves is
    // skipped.
    return [ref = ComponentRef<Dialog>(&dialog)] {
        if (PadPressed(PadButton::South)) return;
        if (Dialog* d = ref.get()) d->CloseDialog();
    };
}

void CreditDialog::Update() {
    if (!dialogOpen) return;
    // Each button pressed starts a close, both in one frame included.
    if (PadPressed(PadButton::South)) OnCancel();
    if (PadPressed(PadButton::LeftShoulder)) OnCancel();
}

void LanguageDialog::Update() {
    if (!dialogOpen) return;
    if (PadPressed(PadButton::South)) OnCancel();
    if (PadPressed(PadButton::North)) OnCancel();
}

void LanguageDialog::ChangeJapanese() {
    PlaySE("pawsdropSE_click1");
    if (Localization* l = localization.get()) l->ChangedLanguage(Language::ja);
}

void LanguageDialog::ChangeEnglish() {
    PlaySE("pawsdropSE_click1");
    if (Localization* l = localization.get()) l->ChangedLanguage(Language::en);
}

void LanguageDialog::SetForcus() {
    // An unknown language name ends here, and an unset button reference leaves `target` null; both
    // keep the current selection.
    const auto language = LanguageFromName(Bridge::language);
    if (!language) return;
    ButtonAction* target = nullptr;
    if (*language == Language::ja) target = japaneseButton.get();
    if (*language == Language::en) target = englishButton.get();
    if (target) target->Select();
}

void NoticeDialog::SetData() {
    if (Text* t = contentText.get()) t->SetText(StringTables::Get("TextData", "title_setting"));
}
