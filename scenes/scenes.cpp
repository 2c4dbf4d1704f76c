#include "scenes/scenes.h"

#include "engine/render/render.h"
#include "globals/save_data.h"
#include "scenes/scene_base.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"
#include "ui/input_device_manager.h"
#include "ui/layout.h"
#include "ui/localization.h"
#include "ui/screen_fit.h"
#include "ui/ui_kit.h"
#include "ui/widgets.h"

void RegisterGameScene();
void RegisterTitleScene();

void RegisterScenes() {
    engine::Sprites::SetFolder(ui_kit::AssetPath("art"));
    // Latin in a rounded face that suits the art; Japanese in VL PGothic, proportional too;
    // Chinese in whatever face covers it (WenQuanYi).
    engine::Renderer::SetDefaultFont("Comfortaa,VL PGothic:lang=ja");
    Localization::SetUpTables();
    RegisterGameScene();
    RegisterTitleScene();
}

namespace {
bool g_debugOverlay = false;

void BuildDebugOverlay() {
    const layout::Objects o = layout::Build(layout::Load("debug_overlay.json"));
    o["ViewFPS"].AddComponent<ViewFPS>();
    o.root().SetActive(g_debugOverlay);
}
}  // namespace

void ShowDebugOverlay(bool shown) { g_debugOverlay = shown; }

SceneBase BuildSceneBase() {
    using engine::GameObject;
    auto& copy = GameObject::Create("SaveData").AddComponent<SaveData>();
    // A later visit's copy loads the store and then removes itself: hand out the lasting one.
    SaveData& saveData = SaveData::Instance ? *SaveData::Instance : copy;
    CreateSoundManagerObject();
    GameObject::Create("InputDeviceManager").AddComponent<InputDeviceManager>();

    GameObject& camObject = GameObject::Create("Main Camera");
    camObject.transform().SetLocalPosition({0, 0, -10});
    auto& camera = camObject.AddComponent<engine::Camera>();
    camera.SetOrthographicSize(5.4f);
    camera.SetBackgroundColor({0.98f, 0.93f, 0.84f, 1});
    // Phones size the camera to their screen's shape; desktops keep the design size.
    camObject.AddComponent<CameraUpdater>();
    // The whole design area stays in view on any screen shape, followed when the shape changes.
    auto& sizer = camObject.AddComponent<CameraSizeUpdater>();
    sizer.SetBaseWidth(1920);
    sizer.SetBaseHeight(1080);
    sizer.SetIsAlwaysUpdate(true);

    auto& input = GameObject::Create("PlayerInput")
                      .AddComponent<engine::PlayerInput>(engine::InputActionSet::LoadFile(
                          ui_kit::AssetPath("input/actions.json")));
    auto& events = GameObject::Create("EventSystem").AddComponent<engine::EventSystem>();
    events.SetActionInput(&input);
    BuildDebugOverlay();
    return {saveData, camera, input, events};
}

void KeepSelection(const std::vector<engine::GameObject*>& notSelectables) {
    auto& keeper = engine::GameObject::Create("FocusRequired").AddComponent<FocusRequired>();
    for (engine::GameObject* o : notSelectables)
        if (o) keeper.NotSelectables.emplace_back(o);
}
