// The play screen "2_Game": the box, the cat templates, the controller and its displays.
#include <cmath>
#include <string>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "game/game_over.h"
#include "game/menu_dialog.h"
#include "game/move_screenshot.h"
#include "game/score_display.h"
#include "globals/save_data.h"
#include "scenes/game_effects.h"
#include "scenes/play_field.h"
#include "scenes/scene_base.h"
#include "scenes/scenes.h"
#include "scenes/windows.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/input_device_manager.h"
#include "ui/layout.h"
#include "ui/pad_labels.h"
#include "ui/screen_fit.h"
#include "ui/sprite_no.h"
#include "ui/ui_kit.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;
using namespace ui_kit;

namespace {

std::vector<Vector2> Ellipse(const play_field::Outline& o) {
    std::vector<Vector2> out;
    const float r = o.degrees * engine::Mathf::PI / 180.0f;
    const float n = static_cast<float>(o.points);
    for (int i = 0; i < o.points; ++i) {
        const float t = 2 * engine::Mathf::PI * static_cast<float>(i) / n;
        const float x = o.a * std::cos(t), y = o.b * std::sin(t);
        out.push_back({x * std::cos(r) - y * std::sin(r), x * std::sin(r) + y * std::cos(r)});
    }
    return out;
}

engine::SpriteRenderer& FieldPicture(const std::string& name, GameObject* parent,
                                     const play_field::Picture& p, Vector3 position) {
    return WorldSprite(name, parent, p.sprite, position, p.scale, p.layer, p.order);
}

engine::Template CatTemplate(int kind, const play_field::Field& field) {
    return {"Cat" + std::to_string(kind), [kind, k = field.cats[static_cast<std::size_t>(kind - 1)],
                                           material = field.catMaterial](GameObject& root) {
                root.SetTag("Block");
                root.transform().SetLocalScale({k.scale, k.scale, 1});
                auto& body = root.AddComponent<engine::Rigidbody2D>();
                body.SetMass(k.mass);
                auto& shape = root.AddComponent<engine::PolygonCollider2D>();
                shape.SetPoints(Ellipse(k.outline));
                shape.SetSharedMaterial(material);
                // The level look: an aura behind the cat, off until level 2.
                auto& aura = root.AddComponent<engine::SpriteRenderer>();
                aura.SetSortingLayerName("Block");
                aura.SetSortingOrder(0);
                auto& block = root.AddComponent<Block>();
                block.kind = kind;
                block.point = k.point;
                block.size = k.size;
                for (int lv = 2; lv <= 9; ++lv) {
                    auto m = engine::Material::Create("CatLv" + std::to_string(lv));
                    m->SetSprite(engine::Sprites::Get("cats/level_" + std::to_string(lv)));
                    block.materialLv[static_cast<std::size_t>(lv - 2)] = m;
                }
                WorldSprite("Picture", &root, "cats/cat_" + std::to_string(kind), {0, 0, 0}, 1,
                            "Block", 1);
            }};
}

// The box: its picture, floor tagged "Ground", walls reaching above the picture so no cat
// spills out, and the game-over sensor across the top.
GameObject& BuildBox(const play_field::Field& f) {
    GameObject& stage = GameObject::Create("StageBlocks");
    stage.transform().SetLocalPosition({0, f.boxY, 0});
    stage.AddComponent<StageShake>();
    FieldPicture("BoxBack", &stage, f.boxBack, {0, 0, 0});
    FieldPicture("BoxFrame", &stage, f.boxFrame, {0, 0, 0});

    auto solid = [&stage, &f](const std::string& name, Vector2 center,
                              Vector2 size) -> GameObject& {
        GameObject& o = GameObject::Create(name, &stage);
        o.transform().SetLocalPosition({center.x, center.y - f.boxY, 0});
        auto& box = o.AddComponent<engine::BoxCollider2D>();
        box.SetSize(size);
        box.SetSharedMaterial(f.boxMaterial);
        return o;
    };
    const float floorBottom = f.floorTop - f.floorThickness;
    solid("Floor", {0, f.floorTop - f.floorThickness / 2}, {f.floorWidth, f.floorThickness})
        .SetTag("Ground");
    const float wallHeight = f.wallTop - floorBottom;
    const float wallCenterY = (f.wallTop + f.floorTop - f.floorThickness) / 2;
    const float wallX = f.innerHalfWidth + f.wallThickness / 2;
    solid("WallLeft", {-wallX, wallCenterY}, {f.wallThickness, wallHeight});
    solid("WallRight", {wallX, wallCenterY}, {f.wallThickness, wallHeight});
    GameObject& sensor = solid("StageEnd", {0, f.sensorBottom + f.sensorThickness / 2},
                               {2 * f.innerHalfWidth, f.sensorThickness});
    sensor.AddComponent<StageEndTrigger>();
    FieldPicture("SensorLine", &stage, f.sensorLine, {0, f.sensorBottom - f.boxY, 0});
    return stage;
}

// ---------------- windows: the result, the pause menu and the confirmation ----------------

MenuDialog& BuildPauseMenu(engine::PlayerInput& input, engine::EventSystem& events) {
    const layout::Objects window = layout::Build(layout::Load("menu_dialog.json"));
    auto& menu = window["MenuDialog"].AddComponent<MenuDialog>();
    menu.playTime = &window.Get<engine::Text>("PlayTime");
    menu.buttonComponent = {&window.Get<ButtonAction>("ToGameButton"),
                            &window.Get<ButtonAction>("RestartButton"),
                            &window.Get<ButtonAction>("NextTitleButton")};
    menu.forcusSelectButton = menu.buttonComponent[0];
    menu.eventSystem = &events;
    menu.actionInput = &input;
    window.Connect({{"CloseDialog", [&menu] { menu.CloseDialog(); }},
                    {"Restart", [&menu] { menu.Restart(); }},
                    {"NextTitle", [&menu] { menu.NextTitle(); }}});
    return menu;
}

// The result: the last screen, score and time, the week's and month's best, the nine cats
// (the one that ended the game startled) and the ways out.
GameOver& BuildResult(GameManager& gm) {
    const layout::Objects window = layout::Build(layout::Load("game_over.json"));
    auto& result = window["GameOver"].AddComponent<GameOver>();
    gm.image = &window.Get<engine::Image>("ResultImage");
    result.scoreStr = &window["ResultScore"].AddComponent<Score>();
    result._timeStr = &window["ResultTime"].AddComponent<ResultTime>();
    result._weekTopScore = &window["ResultWeekTop"].AddComponent<WeekMonthScore>();
    result._monthTopScore = &window["ResultMonthTop"].AddComponent<WeekMonthScore>();
    // Each pose's first child is the picture and carries the ResultCat, as the dialog expects;
    // a kind not erased in this game shows nothing.
    const auto looks = CatLevelLooks("ResultLv");
    for (int kind = 1; kind <= 9; ++kind) {
        for (const std::string pose : {"Cat", "EscapeCat"}) {
            const std::string name = pose + std::to_string(kind);
            window[name + "/Picture"].AddComponent<ResultCat>().materialLv = looks;
            (pose == "Cat" ? result.cat : result.escapeCat).push_back(&window[name]);
        }
    }
    result.forcusSelectButton = &window.Get<ButtonAction>("RetryButton");
    result.buttonComponent = &window.Get<ButtonAction>("TitleButton");
    window.Connect({{"Restart", [&result] { result.Restart(); }},
                    {"NextTitle", [&result] { result.NextTitle(); }},
                    {"ResultCaptureScreenShot", [&gm] { gm.ResultCaptureScreenShot(); }}});
    return result;
}

// The "screenshot saved" notice, resting below the bottom edge until a screenshot slides it in.
MoveScreenshot& BuildScreenshotNotice() {
    const layout::Objects notice = layout::Build(layout::Load("move_screenshot.json"));
    return notice["MoveScreenshot"].AddComponent<MoveScreenshot>();
}

void BuildGame() {
    const SceneBase base = BuildSceneBase();
    engine::PlayerInput& input = base.input;
    engine::EventSystem& events = base.events;

    const play_field::Field field = play_field::Load();
    BuildBox(field);

    GameObject& cursorObject = GameObject::Create("StageCursor");
    cursorObject.transform().SetLocalPosition({0, field.cursorY, 0});
    FieldPicture("GuideLine", &cursorObject, field.guideLine,
                 {0, (field.floorTop - field.cursorY) / 2, 0});
    FieldPicture("Marker", &cursorObject, field.marker, {0, field.markerHeight, 0});
    auto& cursor = cursorObject.AddComponent<StageCursor>();

    // The background, the preview frame and the interface: a column left of the box with the
    // scores, one right of it with the preview, the combo counter and the pad prompts; the
    // start banner over them.
    const layout::Objects screen =
        layout::Build(layout::Load("game_scene.json"), nullptr, &input.actions());
    screen["BestScore"].AddComponent<BestScore>();
    screen["PlayerName"].AddComponent<PlayerName>();
    screen["PlayerName"].AddComponent<DataShow>();
    GameObject& comboObject = screen["Combo"];
    comboObject.AddComponent<engine::CanvasGroup>();
    auto& combo = comboObject.AddComponent<ComboUI>();
    combo._comboStr = &screen["Count"].AddComponent<Score>();
    // A phone has no keys to pause or shake with: these buttons show there (ShowSumaho), and
    // stay hidden and out of the pointer's way on a desktop.
    GameObject& touch = screen["TouchButtons"];
    auto& touchGroup = touch.AddComponent<engine::CanvasGroup>();
    touchGroup.SetAlpha(0);
    touchGroup.SetBlocksRaycasts(false);
    touch.AddComponent<ShowSumaho>();
    screen["GameStart"].AddComponent<engine::CanvasGroup>();
    screen["GameStart"].AddComponent<GameStart>();

    BuildSpectatorsAndEffects();

    // The controller last: its creation step looks the objects above up by name.
    GameObject& controllerObject = GameObject::Create("GameManager");
    auto& gm = controllerObject.AddComponent<GameManager>();
    gm.cursor = &cursor;
    gm.nextFrame = &screen["NextFrame"];
    gm.scoreStr = &screen["Score"].AddComponent<Score>();
    gm.comboUI = &combo;
    gm._weekTopScore = &screen["WeekTop"].AddComponent<WeekMonthScore>();
    gm._monthTopScore = &screen["MonthTop"].AddComponent<WeekMonthScore>();
    // Labels name the pad controls the actions are bound to, per family.
    gm.deviceButton1 = &screen.Get<DeviceButtonImage>("DropPrompt");
    gm.deviceButton2 = &screen.Get<DeviceButtonImage>("MovePrompt");
    gm.deviceButton3 = &screen.Get<DeviceButtonImage>("ShakePrompt");
    gm.outerManager = FindOuterManager();
    gm.actionInput = &input;
    for (int kind = 1; kind <= 9; ++kind) gm.blocks3.push_back(CatTemplate(kind, field));
    gm.blocks = gm.blocks3;

    auto& actions = input.actions();
    const auto life = controllerObject.Life();
    auto& move = actions.FindAction("Move");
    move.AddPerformed([&gm](const auto& c) { gm.OnMove(c); }, life);
    move.AddCanceled([&gm](const auto& c) { gm.OnMove(c); }, life);
    actions.FindAction("Drop").AddPerformed([&gm](const auto& c) { gm.BlockCreate(c); }, life);
    actions.FindAction("Shake").AddPerformed([&gm](const auto& c) { gm.BlockShake(c); }, life);
    actions.FindAction("Menu").AddPerformed([&gm](const auto& c) { gm.MenuButton(c); }, life);
    actions.FindAction("Screenshot")
        .AddPerformed([&gm](const auto& c) { gm.CaptureScreenShot(c); }, life);

    // Windows over the play screen; their creation steps run after this builder, like the
    // controller's.
    gm.gameOverPop = &BuildResult(gm);
    gm.menuDialog = &BuildPauseMenu(input, events);
    BuildConfirmation(screen["ConfirmationDialogCanvas"]);
    gm.moveScreenshot = &BuildScreenshotNotice();
    screen.Connect({{"MenuDialog", [&gm] { gm.MenuDialog(); }},
                    {"BlockShakeButton", [&gm] { gm.BlockShakeButton(); }}});
    // The resting place of the selection has no neighbours and no listener, so keys that also
    // navigate (S, Down) or submit do nothing during play.
    auto& focus = screen["PlayFocus"].AddComponent<ButtonAction>();
    focus.navigation.mode = engine::Navigation::Mode::None;
    gm.forcusSelectButton = &focus;
    KeepSelection({&screen["PauseButton"], &screen["ShakeButton"]});
}

}  // namespace

void RegisterGameScene() { engine::SceneManager::Register(kGameScene, BuildGame); }
