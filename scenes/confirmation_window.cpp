/*
 * Builds the yes/no dialog from its layout under the given canvas and ties its texts and buttons
 * to one ConfirmationDialog on the layout's root.
 */
#include "engine/ui/ui.h"
#include "scenes/windows.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/layout.h"

ConfirmationDialog& BuildConfirmation(engine::GameObject& canvas) {
    const layout::Objects o = layout::Build(layout::Load("confirmation_dialog.json"), &canvas);
    auto& dialog = o.root().AddComponent<ConfirmationDialog>();
    dialog.titleText = &o.Get<engine::Text>("Heading");
    dialog.contentText = &o.Get<engine::Text>("Content");
    o.Connect({{"Yes", [&dialog] { dialog.OnOk(); }}, {"No", [&dialog] { dialog.OnCancel(); }}});
    // The dialog's selection button is No, the choice that confirms nothing.
    dialog.forcusSelectButton = &o.Get<ButtonAction>("NoButton");
    return dialog;
}
