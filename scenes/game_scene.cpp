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

// The play screen's prompts: a wide pill with the button's name on its right part.
constexpr PromptLook kPlayPrompt{{170, 61}, {27, 0}, {110, 44}, 25};

// ---------------- windows: the result, the pause menu and the confirmation ----------------

// A modal window on a canvas of its own, drawn in `order` among the play screen's canvases.
Window PlayWindow(const std::string& name, int order, Vector2 frameSize,
                  const std::string& titleKey) {
    return ModalWindow(name, OverlayCanvas(name + "Canvas", order), frameSize, titleKey);
}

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
    const Window window = PlayWindow("GameOver", 20, {1580, 880}, "result_title");
    GameObject& frame = window.frame;
    engine::RectTransform::Of(frame).SetAnchoredPosition({0, -40});
    auto& result = window.root.AddComponent<GameOver>();

    Panel("PictureFrame", frame, {-370, 120}, {716, 418});
    auto& picture =
        Element("ResultImage", frame, {-370, 120}, {672, 378}).AddComponent<engine::Image>();
    picture.SetRaycastTarget(false);
    picture.SetColor({0.98f, 0.93f, 0.84f, 1});
    gm.image = &picture;

    Caption(frame, "result_score", {380, 280}, {300, 32 * 1.6f}, 32);
    Score& score =
        Digits("ResultScore", frame, "digits/digit_", {380, 210}, 84, 640).gameObject().AddComponent<Score>();
    result.scoreStr = &score;
    Caption(frame, "result_time", {380, 128}, {300, 28 * 1.6f}, 28);
    auto& time =
        ValueLabel("ResultTime", frame, "00:00", {380, 84}, {300, 60}, 44, kInk).gameObject();
    result._timeStr = &time.AddComponent<ResultTime>();
    // The week's and the month's best, one row each: medal, caption, score.
    auto topRow = [&frame](const std::string& name, const std::string& medal,
                           const std::string& key, float y) -> WeekMonthScore& {
        Picture(name + "Medal", frame, medal, {120, y}, {56, 56});
        engine::Text& caption = Caption(frame, key, {330, y}, {340, 24 * 1.6f}, 24);
        caption.SetAlignment(engine::TextAnchor::MiddleLeft);
        engine::Text& value = ValueLabel(name, frame, "-", {600, y}, {200, 48}, 34, kInk);
        value.SetAlignment(engine::TextAnchor::MiddleRight);
        return value.gameObject().AddComponent<WeekMonthScore>();
    };
    result._weekTopScore = &topRow("ResultWeekTop", "ui/medal_week", "result_week_top", 18);
    result._monthTopScore = &topRow("ResultMonthTop", "ui/medal_month", "result_month_top", -50);

    Caption(frame, "result_cats", {0, -130}, {300, 26 * 1.6f}, 26);
    const auto looks = CatLevelLooks("ResultLv");
    GameObject& row = Element("Cats", frame, {0, -225}, {1400, 130});
    for (int kind = 1; kind <= 9; ++kind) {
        const Vector2 at{static_cast<float>(kind - 5) * 150.0f, 0};
        // The pose's first child is the picture and carries the ResultCat, as the dialog expects;
        // a kind not erased in this game shows nothing.
        auto pose = [&](const std::string& name, const std::string& sprite) {
            GameObject& slot = Element(name, row, at, {124, 124});
            engine::Image& pic = Picture("Picture", slot, sprite, {0, 0}, {124, 124});
            pic.gameObject().AddComponent<ResultCat>().materialLv = looks;
            return &slot;
        };
        const std::string k = std::to_string(kind);
        result.cat.push_back(pose("Cat" + k, "cats/cat_" + k));
        result.escapeCat.push_back(pose("EscapeCat" + k, "cats/cat_" + k + "_escape"));
    }

    ButtonAction& retry =
        Button("RetryButton", frame, "result_retry", {-230, -365}, {380, 104});
    ButtonAction& toTitle =
        Button("TitleButton", frame, "result_back_title", {190, -365}, {380, 104}, {.dark = true});
    engine::Image& shotFace =
        Picture("ScreenshotButton", frame, "ui/button", {520, -365}, {150, 104});
    shotFace.SetRaycastTarget(true);
    Picture("Icon", shotFace.gameObject(), "ui/icon_camera", {0, 2}, {64, 64});
    ButtonAction& shot = shotFace.gameObject().AddComponent<ButtonAction>();
    ShowSelection(shot);
    retry.onClick.AddListener([&result] { result.Restart(); });
    toTitle.onClick.AddListener([&result] { result.NextTitle(); });
    shot.onClick.AddListener([&gm] { gm.ResultCaptureScreenShot(); });
    result.forcusSelectButton = &retry;
    result.buttonComponent = &toTitle;
    return result;
}

// The "screenshot saved" notice, resting below the bottom edge until a screenshot slides it in.
MoveScreenshot& BuildScreenshotNotice() {
    GameObject& canvas = OverlayCanvas("ScreenshotCanvas", 50);
    const Vector2 rest{MoveScreenshot::kHidden.x * 100, MoveScreenshot::kHidden.y * 100};
    engine::Image& notice = Panel("MoveScreenshot", canvas, rest, {560, 110});
    Picture("Icon", notice.gameObject(), "ui/icon_camera", {-215, 0}, {70, 70});
    Caption(notice.gameObject(), "game_screenshot_saved", {40, 0}, {440, 24 * 1.6f}, 24);
    return notice.gameObject().AddComponent<MoveScreenshot>();
}

// Where the selection rests during play: unseen, with no neighbours and no listener, so keys
// that also navigate (S, Down) or submit do nothing.
ButtonAction& PlayFocus(GameObject& hud) {
    GameObject& o = Element("PlayFocus", hud, {0, 0}, {1, 1});
    engine::Image& look = o.AddComponent<engine::Image>();
    look.SetColor({1, 1, 1, 0});
    look.SetRaycastTarget(false);  // a pointer at the screen's centre still drops
    auto& focus = o.AddComponent<ButtonAction>();
    focus.navigation.mode = engine::Navigation::Mode::None;
    return focus;
}

void BuildGame() {
    const SceneBase base = BuildSceneBase();
    engine::PlayerInput& input = base.input;
    engine::EventSystem& events = base.events;

    WorldSprite("BackGround", nullptr, "game/background", {0, 0, 0}, 1, "Background", 0);
    BuildBox();

    GameObject& cursorObject = GameObject::Create("StageCursor");
    cursorObject.transform().SetLocalPosition({0, kCursorY, 0});
    WorldSprite("GuideLine", &cursorObject, "ui/guide_line", {0, (kFloorTop - kCursorY) / 2, 0}, 1,
                "Stage", 5);
    WorldSprite("Marker", &cursorObject, "ui/drop_cursor", {0, 0.95f, 0}, 0.6f, "Front", 0);
    auto& cursor = cursorObject.AddComponent<StageCursor>();

    GameObject& nextFrame = GameObject::Create("NextFrame");
    // The preview cat sits at this point, the centre of the frame's window.
    nextFrame.transform().SetLocalPosition({8.55f, 3.2f, 0});
    WorldSprite("Frame", &nextFrame, "ui/preview_frame", {0, 0.154f, 0}, 0.7f, "Stage", 0);

    // Interface: a column left of the box with the scores, one right of it with the preview,
    // the combo counter and the pad prompts. The box leaves 210 design units on each side.
    GameObject& hud = OverlayCanvas("Canvas", 0);
    const engine::Color brown = kInk;
    // The score column hangs from the screen's top left corner.
    GameObject& column = Element("ScoreColumn", hud, {-855, 295}, {196, 450});
    PinToEdge(column, InterfaceAdjustment::FitX::Left, InterfaceAdjustment::FitY::Top);
    Panel("ScorePanel", column, {0, 0}, {196, 450});
    Caption(column, "game_score", {0, 187}, {300, 28 * 1.6f}, 28);
    Score& score =
        Digits("Score", column, "digits/digit_", {0, 137}, 50, 172).gameObject().AddComponent<Score>();
    Caption(column, "score_best", {0, 77}, {300, 22 * 1.6f}, 22);
    ValueLabel("BestScore", column, "0", {0, 45}, {180, 40}, 30, brown)
        .gameObject()
        .AddComponent<BestScore>();
    Caption(column, "game_week_top", {0, -5}, {300, 22 * 1.6f}, 22);
    auto& week = ValueLabel("WeekTop", column, "-", {0, -37}, {180, 40}, 30, brown)
                     .gameObject()
                     .AddComponent<WeekMonthScore>();
    Caption(column, "game_month_top", {0, -87}, {300, 22 * 1.6f}, 22);
    auto& month = ValueLabel("MonthTop", column, "-", {0, -119}, {180, 40}, 30, brown)
                      .gameObject()
                      .AddComponent<WeekMonthScore>();
    GameObject& playerName =
        ValueLabel("PlayerName", column, "", {0, -183}, {180, 40}, 26, brown).gameObject();
    playerName.AddComponent<PlayerName>();
    playerName.AddComponent<DataShow>();

    // The preview frame and its caption hang from the top right corner, the combo counter and
    // the prompts from the right edge.
    // The caption is centred on the frame's tab and kept to its width in every language.
    engine::Text& nextCaption = Caption(hud, "game_next", {855, 418}, {88, 22 * 1.6f}, 22, kCream);
    nextCaption.SetBestFit(true);
    PinToEdge(nextCaption.gameObject(), InterfaceAdjustment::FitX::Right, InterfaceAdjustment::FitY::Top);
    PinToEdge(nextFrame, InterfaceAdjustment::FitX::Right, InterfaceAdjustment::FitY::Top);
    GameObject& comboObject = Element("Combo", hud, {855, 90}, {200, 200});
    comboObject.AddComponent<engine::CanvasGroup>();
    Picture("Badge", comboObject, "ui/combo_badge", {0, 0}, {200, 200});
    Score& comboScore = Digits("Count", comboObject, "digits/combo_digit_", {0, 14}, 76, 140)
                            .gameObject()
                            .AddComponent<Score>();
    // Ink, not white: the word sits on the badge's cream centre.
    Caption(comboObject, "game_combo", {0, -52}, {300, 24 * 1.6f}, 24);
    auto& combo = comboObject.AddComponent<ComboUI>();
    PinToEdge(comboObject, InterfaceAdjustment::FitX::Right);
    combo._comboStr = &comboScore;

    // Labels name the pad controls the actions are bound to, per family.
    DeviceButtonImage& dropPrompt =
        Prompt("DropPrompt", hud, "drop", {840, -90}, kPlayPrompt, input.actions().FindAction("Drop"));
    DeviceButtonImage& movePrompt =
        Prompt("MovePrompt", hud, "move", {840, -160}, kPlayPrompt, input.actions().FindAction("Move"));
    DeviceButtonImage& shakePrompt =
        Prompt("ShakePrompt", hud, "shake", {840, -230}, kPlayPrompt,
               input.actions().FindAction("Shake"));
    for (DeviceButtonImage* p : {&dropPrompt, &movePrompt, &shakePrompt})
        PinToEdge(p->gameObject(), InterfaceAdjustment::FitX::Right);

    // A phone has no keys to pause or shake with: these buttons show there (ShowSumaho), and
    // stay hidden and out of the pointer's way on a desktop.
    GameObject& touch = Element("TouchButtons", hud, {780, -400}, {330, 110});
    auto& touchGroup = touch.AddComponent<engine::CanvasGroup>();
    touchGroup.SetAlpha(0);
    touchGroup.SetBlocksRaycasts(false);
    touch.AddComponent<ShowSumaho>();
    ButtonAction& pauseButton = Button("PauseButton", touch, "game_pause", {-82, 0}, {156, 96});
    ButtonAction& shakeButton = Button("ShakeButton", touch, "game_shake", {82, 0}, {156, 96});
    for (ButtonAction* b : {&pauseButton, &shakeButton})
        b->navigation.mode = engine::Navigation::Mode::None;
    PinToEdge(touch, InterfaceAdjustment::FitX::Right, InterfaceAdjustment::FitY::Bottom);

    GameObject& bannerCanvas = OverlayCanvas("BannerCanvas", 10);
    GameObject& banner = Element("GameStart", bannerCanvas, {0, 0}, {1920, 1080});
    banner.AddComponent<engine::CanvasGroup>();
    Picture("Game", banner, "game/banner_game", {-2000, 70}, {760, 200});
    Picture("Start", banner, "game/banner_start", {2000, -90}, {820, 200});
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
    actions.FindAction("Menu").AddPerformed([&gm](const auto& c) { gm.MenuButton(c); }, life);
    actions.FindAction("Screenshot")
        .AddPerformed([&gm](const auto& c) { gm.CaptureScreenShot(c); }, life);

    // Windows over the play screen; their creation steps run after this builder, like the
    // controller's.
    gm.gameOverPop = &BuildResult(gm);
    gm.menuDialog = &BuildPauseMenu(input, events);
    BuildConfirmation(OverlayCanvas("ConfirmationDialogCanvas", 40));
    gm.moveScreenshot = &BuildScreenshotNotice();
    pauseButton.onClick.AddListener([&gm] { gm.MenuDialog(); });
    shakeButton.onClick.AddListener([&gm] { gm.BlockShakeButton(); });
    gm.forcusSelectButton = &PlayFocus(hud);
    KeepSelection({&pauseButton.gameObject(), &shakeButton.gameObject()});
}

}  // namespace

void RegisterGameScene() { engine::SceneManager::Register(kGameScene, BuildGame); }
