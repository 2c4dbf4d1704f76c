#include "scenes/scenes.h"

#include "engine/render/render.h"
#include "scenes/scene_kit.h"
#include "ui/localization.h"

void RegisterGameScene();
void RegisterTitleScene();

void RegisterScenes() {
    engine::Sprites::SetFolder(scene_kit::AssetPath("art"));
    Localization::SetUpTables();
    RegisterGameScene();
    RegisterTitleScene();
}
