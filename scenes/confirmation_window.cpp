#include "engine/ui/ui.h"
#include "scenes/windows.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/ui_kit.h"

using namespace ui_kit;

ConfirmationDialog& BuildConfirmation(engine::GameObject& canvas) {
    const Window window = ModalWindow("ConfirmationDialog", canvas, {920, 540}, "");
    auto& dialog = window.root.AddComponent<ConfirmationDialog>();
    dialog.titleText = &window.heading;
    dialog.contentText = &Label("Content", window.frame, "", {0, 50}, {760, 140}, 34);
    ButtonAction& yes =
        Button("YesButton", window.frame, "common_yes", {-190, -150}, {320, 104}, Lifted());
    ButtonAction& no =
        Button("NoButton", window.frame, "common_no", {190, -150}, {320, 104}, Lifted(true));
    yes.onClick.AddListener([&dialog] { dialog.OnOk(); });
    no.onClick.AddListener([&dialog] { dialog.OnCancel(); });
    dialog.forcusSelectButton = &no;
    return dialog;
}
