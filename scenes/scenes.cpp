#include "scenes/scenes.h"

#include "engine/render/render.h"
#include "ui/ui_kit.h"
#include "ui/localization.h"

void RegisterGameScene();
void RegisterTitleScene();

void RegisterScenes() {
    engine::Sprites::SetFolder(ui_kit::AssetPath("art"));
    Localization::SetUpTables();
    RegisterGameScene();
    RegisterTitleScene();
}
