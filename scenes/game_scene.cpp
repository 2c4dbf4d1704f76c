// The play screen "2_Game": the box, the cat templates, the controller and its displays.
#include <cmath>
#include <string>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/block.h"
#include "scenes/game_effects.h"
#include "game/game_manager.h"
#include "game/game_over.h"
#include "game/menu_dialog.h"
#include "game/move_screenshot.h"
#include "game/score_display.h"
#include "globals/save_data.h"
#include "ui/ui_kit.h"
#include "scenes/scene_base.h"
#include "ui/screen_fit.h"
#include "scenes/scenes.h"
#include "scenes/windows.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/input_device_manager.h"
#include "ui/layout.h"
#include "ui/pad_labels.h"
#include "ui/sprite_no.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;
using namespace ui_kit;

namespace {

// Play-field geometry in world units (the camera shows 19.2 x 10.8 around the origin).
constexpr float kBoxY = -0.5f;  // centre of the box picture
constexpr float kBoxInnerHalfWidth = 6.74f;  // the largest held cat at the cursor bounds stays inside
constexpr float kFloorTop = -4.42f;  // world y of the floor's upper face
constexpr float kCursorY = 4.3f;
constexpr float kSensorBottom = 5.0f;  // a cat pushed up to here ends the game

struct CatKind {
    float scale;  // template scale: the picture is 2 x 2 world units at scale 1
    int point;    // base points when erased
    int size;     // growth class
    float mass;
};
// Kinds 1..9 (9 is the cucumber): small cats grow fast and score little, big ones the reverse.
constexpr CatKind kCats[9] = {
    {0.42f, 10, 0, 0.8f}, {0.47f, 20, 0, 0.9f},  {0.52f, 30, 0, 1.0f},
    {0.57f, 40, 1, 1.1f}, {0.61f, 50, 1, 1.2f},  {0.65f, 60, 1, 1.3f},
    {0.69f, 80, 2, 1.4f}, {0.73f, 100, 2, 1.5f}, {0.62f, 5, 2, 0.9f},
};

std::vector<Vector2> Ellipse(float a, float b, float degrees, int points) {
    std::vector<Vector2> out;
    const float r = degrees * engine::Mathf::PI / 180.0f;
    for (int i = 0; i < points; ++i) {
        const float t = 2 * engine::Mathf::PI * static_cast<float>(i) / static_cast<float>(points);
        const float x = a * std::cos(t), y = b * std::sin(t);
        out.push_back({x * std::cos(r) - y * std::sin(r), x * std::sin(r) + y * std::cos(r)});
    }
    return out;
}

engine::Template CatTemplate(int kind) {
    return {
        "Cat" + std::to_string(kind), [kind](GameObject& root) {
            const CatKind& k = kCats[kind - 1];
            root.SetTag("Block");
            root.transform().SetLocalScale({k.scale, k.scale, 1});
            auto& body = root.AddComponent<engine::Rigidbody2D>();
            body.SetMass(k.mass);
            auto& shape = root.AddComponent<engine::PolygonCollider2D>();
            shape.SetPoints(kind == 9 ? Ellipse(0.8f, 0.42f, 25, 14) : Ellipse(0.82f, 0.8f, 0, 16));
            shape.SetSharedMaterial({.friction = 0.45f, .bounciness = 0.05f});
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
            WorldSprite("Picture", &root, "cats/cat_" + std::to_string(kind), {0, 0, 0}, 1, "Block",
                        1);
        }};
}

// The box: its picture, floor tagged "Ground", walls reaching above the picture so no cat
// spills out, and the game-over sensor across the top.
GameObject& BuildBox() {
    GameObject& stage = GameObject::Create("StageBlocks");
    stage.transform().SetLocalPosition({0, kBoxY, 0});
    stage.AddComponent<StageShake>();
    WorldSprite("BoxBack", &stage, "box/box_back", {0, 0, 0}, 1, "Stage", 0);
    WorldSprite("BoxFrame", &stage, "box/box_frame", {0, 0, 0}, 1, "Stage", 10);

    auto solid = [&stage](const std::string& name, Vector2 center, Vector2 size) -> GameObject& {
        GameObject& o = GameObject::Create(name, &stage);
        o.transform().SetLocalPosition({center.x, center.y - kBoxY, 0});
        auto& box = o.AddComponent<engine::BoxCollider2D>();
        box.SetSize(size);
        box.SetSharedMaterial({.friction = 0.5f, .bounciness = 0.0f});
        return o;
    };
    solid("Floor", {0, kFloorTop - 0.4f}, {14.2f, 0.8f}).SetTag("Ground");
    const float wallTop = 7.5f, wallHeight = wallTop - (kFloorTop - 0.8f);
    const float wallCenterY = (wallTop + kFloorTop - 0.8f) / 2;
    solid("WallLeft", {-kBoxInnerHalfWidth - 0.4f, wallCenterY}, {0.8f, wallHeight});
    solid("WallRight", {kBoxInnerHalfWidth + 0.4f, wallCenterY}, {0.8f, wallHeight});
    GameObject& sensor =
        solid("StageEnd", {0, kSensorBottom + 0.3f}, {2 * kBoxInnerHalfWidth, 0.6f});
    sensor.AddComponent<StageEndTrigger>();
    WorldSprite("SensorLine", &stage, "box/sensor_line", {0, kSensorBottom - kBoxY, 0}, 1, "Stage",
                11);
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

    BuildBox();

    GameObject& cursorObject = GameObject::Create("StageCursor");
    cursorObject.transform().SetLocalPosition({0, kCursorY, 0});
    WorldSprite("GuideLine", &cursorObject, "ui/guide_line", {0, (kFloorTop - kCursorY) / 2, 0}, 1,
                "Stage", 5);
    WorldSprite("Marker", &cursorObject, "ui/drop_cursor", {0, 0.95f, 0}, 0.6f, "Front", 0);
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
    for (int kind = 1; kind <= 9; ++kind) gm.blocks3.push_back(CatTemplate(kind));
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
