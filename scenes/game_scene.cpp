// The play screen "2_Game": the box, the cat templates, the controller and its displays.
#include <cmath>
#include <string>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/block.h"
#include "game/game_effects_scene.h"
#include "game/game_manager.h"
#include "game/score_display.h"
#include "globals/save_data.h"
#include "scenes/scene_kit.h"
#include "scenes/scenes.h"
#include "sound/sound_manager.h"
#include "ui/input_device_manager.h"
#include "ui/sprite_no.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;
using namespace scene_kit;

namespace {

// Play-field geometry in world units (the camera shows 19.2 x 10.8 around the origin).
constexpr float kBoxY = -0.5f;          // centre of the box picture
constexpr float kBoxInnerHalfWidth = 6.46f;
constexpr float kFloorTop = -4.42f;     // world y of the floor's upper face
constexpr float kCursorY = 4.3f;
constexpr float kSensorBottom = 5.0f;   // a cat pushed up to here ends the game

struct CatKind {
    float scale;   // template scale: the picture is 2 x 2 world units at scale 1
    int point;     // base points when erased
    int size;      // growth class
    float mass;
};
// Kinds 1..9 (9 is the cucumber): small cats grow fast and score little, big ones the reverse.
constexpr CatKind kCats[9] = {
    {0.42f, 10, 0, 0.8f}, {0.47f, 20, 0, 0.9f}, {0.52f, 30, 0, 1.0f}, {0.57f, 40, 1, 1.1f}, {0.61f, 50, 1, 1.2f},
    {0.65f, 60, 1, 1.3f}, {0.69f, 80, 2, 1.4f}, {0.73f, 100, 2, 1.5f}, {0.62f, 5, 2, 0.9f},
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
    return {"Cat" + std::to_string(kind), [kind](GameObject& root) {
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
                WorldSprite("Picture", &root, "cats/cat_" + std::to_string(kind), {0, 0, 0}, 1, "Block", 1);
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
    GameObject& sensor = solid("StageEnd", {0, kSensorBottom + 0.3f}, {2 * kBoxInnerHalfWidth, 0.6f});
    sensor.AddComponent<StageEndTrigger>();
    WorldSprite("SensorLine", &stage, "box/sensor_line", {0, kSensorBottom - kBoxY, 0}, 1, "Stage", 11);
    return stage;
}

// Digits drawn from the digit pictures (76 x 116 design units each), scaled to `height`.
ImageNo& Digits(const std::string& name, GameObject& parent, const std::string& style, Vector2 position,
                float height) {
    GameObject& o = Element(name, parent, position, {300, 116});
    const float scale = height / 116.0f;
    o.transform().SetLocalScale({scale, scale, 1});
    ImageNo& digits = o.AddComponent<ImageNo>();
    std::vector<engine::SpritePtr> pictures;
    for (int d = 0; d <= 9; ++d) pictures.push_back(engine::Sprites::Get("digits/" + style + std::to_string(d)));
    digits.SetSpriteList(std::move(pictures));
    digits.ChangeSpan(72);
    return digits;
}

GameObject& Label(GameObject& parent, const std::string& key, Vector2 position, float size,
                  engine::Color color = {0.35f, 0.23f, 0.17f, 1}) {
    engine::Text& t = TextElement(key, parent, "", position, {300, size * 1.6f}, size, color);
    t.gameObject().AddComponent<LocalizedText>().key = key;
    return t.gameObject();
}

DeviceButtonImage& Prompt(GameObject& parent, const std::string& name, Vector2 position, const std::string& pad,
                          const std::string& xbox, const std::string& ps, const std::string& sw) {
    engine::Image& icon = ImageElement(name, parent, "ui/prompts/Xbox_" + pad, position, {56, 56});
    engine::Text& text = TextElement("Label", icon.gameObject(), "", {90, 0}, {110, 40}, 24);
    text.SetAlignment(engine::TextAnchor::MiddleLeft);
    auto& prompt = icon.gameObject().AddComponent<DeviceButtonImage>();
    prompt.textData = &text;
    prompt.keyboard = "";
    prompt.xbox = xbox;
    prompt.playstation = ps;
    prompt.nintendo = sw;
    return prompt;
}

void BuildGame() {
    // Services that live for the whole run (later copies remove themselves).
    GameObject::Create("SaveData").AddComponent<SaveData>();
    CreateSoundManagerObject();
    GameObject::Create("InputDeviceManager").AddComponent<InputDeviceManager>();

    GameObject& camObject = GameObject::Create("Main Camera");
    camObject.transform().SetLocalPosition({0, 0, -10});
    auto& camera = camObject.AddComponent<engine::Camera>();
    camera.SetOrthographicSize(5.4f);
    camera.SetBackgroundColor({0.98f, 0.93f, 0.84f, 1});

    GameObject& inputObject = GameObject::Create("PlayerInput");
    auto& input = inputObject.AddComponent<engine::PlayerInput>(
        engine::InputActionSet::LoadFile(AssetPath("input/actions.json")));
    GameObject::Create("EventSystem").AddComponent<engine::EventSystem>().SetActionInput(&input);

    WorldSprite("BackGround", nullptr, "game/background", {0, 0, 0}, 1, "Background", 0);
    BuildBox();

    GameObject& cursorObject = GameObject::Create("StageCursor");
    cursorObject.transform().SetLocalPosition({0, kCursorY, 0});
    WorldSprite("GuideLine", &cursorObject, "ui/guide_line", {0, (kFloorTop - kCursorY) / 2, 0}, 1, "Stage", 5);
    WorldSprite("Marker", &cursorObject, "ui/drop_cursor", {0, 0.95f, 0}, 0.6f, "Front", 0);
    auto& cursor = cursorObject.AddComponent<StageCursor>();

    GameObject& nextFrame = GameObject::Create("NextFrame");
    // The preview cat sits at this point, the centre of the frame's window.
    nextFrame.transform().SetLocalPosition({8.55f, 3.2f, 0});
    WorldSprite("Frame", &nextFrame, "ui/preview_frame", {0, 0.154f, 0}, 0.7f, "Stage", 0);

    // Interface: a column left of the box with the scores, one right of it with the preview,
    // the combo counter and the pad prompts. The box leaves 210 design units on each side.
    GameObject& hud = OverlayCanvas("Canvas", 0);
    const engine::Color brown{0.35f, 0.23f, 0.17f, 1};
    engine::Image& panel = ImageElement("ScorePanel", hud, "ui/panel", {-855, 295}, {196, 450});
    panel.SetSprite(engine::Sprites::Get("ui/panel")->WithBorder({52, 52, 52, 52}));
    panel.SetType(engine::Image::Type::Sliced);
    Label(hud, "game_score", {-855, 482}, 28);
    Score& score = Digits("Score", hud, "digit_", {-855, 432}, 50).gameObject().AddComponent<Score>();
    Label(hud, "score_best", {-855, 372}, 22);
    TextElement("BestScore", hud, "0", {-855, 340}, {180, 40}, 30, brown).gameObject().AddComponent<BestScore>();
    Label(hud, "game_week_top", {-855, 290}, 22);
    auto& week =
        TextElement("WeekTop", hud, "-", {-855, 258}, {180, 40}, 30, brown).gameObject().AddComponent<WeekMonthScore>();
    Label(hud, "game_month_top", {-855, 208}, 22);
    auto& month =
        TextElement("MonthTop", hud, "-", {-855, 176}, {180, 40}, 30, brown).gameObject().AddComponent<WeekMonthScore>();
    TextElement("PlayerName", hud, "", {-855, 112}, {180, 40}, 26, brown).gameObject().AddComponent<PlayerName>();

    Label(hud, "game_next", {855, 428}, 22, {1, 0.97f, 0.9f, 1});
    GameObject& comboObject = Element("Combo", hud, {855, 90}, {200, 200});
    comboObject.AddComponent<engine::CanvasGroup>();
    ImageElement("Badge", comboObject, "ui/combo_badge", {0, 0}, {200, 200});
    Score& comboScore = Digits("Count", comboObject, "combo_digit_", {0, 14}, 76).gameObject().AddComponent<Score>();
    Label(comboObject, "game_combo", {0, -52}, 24, {1, 1, 1, 1});
    auto& combo = comboObject.AddComponent<ComboUI>();
    combo._comboStr = &comboScore;

    DeviceButtonImage& dropPrompt = Prompt(hud, "DropPrompt", {790, -90}, "drop", "RB", "R1", "R");
    DeviceButtonImage& movePrompt = Prompt(hud, "MovePrompt", {790, -160}, "move", "L", "L", "L");
    DeviceButtonImage& shakePrompt = Prompt(hud, "ShakePrompt", {790, -230}, "shake", "Y", "△", "X");

    GameObject& bannerCanvas = OverlayCanvas("BannerCanvas", 10);
    GameObject& banner = Element("GameStart", bannerCanvas, {0, 0}, {1920, 1080});
    banner.AddComponent<engine::CanvasGroup>();
    ImageElement("Game", banner, "game/banner_game", {-2000, 70}, {760, 200});
    ImageElement("Start", banner, "game/banner_start", {2000, -90}, {820, 200});
    banner.AddComponent<GameStart>();

    BuildSpectatorsAndEffects();

    // The controller last: its creation step looks the objects above up by name.
    GameObject& controllerObject = GameObject::Create("GameManager");
    auto& gm = controllerObject.AddComponent<GameManager>();
    gm.cursor = &cursor;
    gm.nextFrame = &nextFrame;
    gm.scoreStr = &score;
    gm.comboUI = &combo;
    gm._weekTopScore = &week;
    gm._monthTopScore = &month;
    gm.deviceButton1 = &dropPrompt;
    gm.deviceButton2 = &movePrompt;
    gm.deviceButton3 = &shakePrompt;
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
}

}  // namespace

void RegisterGameScene() { engine::SceneManager::Register(kGameScene, BuildGame); }
