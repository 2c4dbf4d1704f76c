// The title screen "1_Title": backdrop, logo, menu, shortcut prompts, the dialogs, the logo
// overlay and the title controller. The menu and the dialogs hang on one world canvas centred on
// the world origin (100 design units per world unit), which the how-to-play book's page turns
// and the room panel's slides rely on.
#include <algorithm>
#include <functional>
#include <string>

#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "globals/save_data.h"
#include "online/name_entry.h"
#include "online/room_manager.h"
#include "ui/ui_kit.h"
#include "scenes/scene_base.h"
#include "scenes/scenes.h"
#include "sound/sound_manager.h"
#include "title/how_to_play_dialog.h"
#include "title/logo_animation.h"
#include "title/option_dialog.h"
#include "title/score_dialog.h"
#include "title/title_dialogs.h"
#include "title/title_manager.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/input_device_manager.h"
#include "ui/localization.h"
#include "ui/pad_labels.h"
#include "ui/screen_fit.h"
#include "ui/widgets.h"

using engine::Color;
using engine::GameObject;
using engine::Vector2;
using namespace ui_kit;

namespace {

const Color kBrown{0.35f, 0.23f, 0.17f, 1};
const Color kCream{1.0f, 0.97f, 0.9f, 1};

GameObject& Caption(GameObject& parent, const std::string& key, Vector2 position, Vector2 size,
                  float fontSize, Color color = kBrown) {
    engine::Text& t = Label(key, parent, "", position, size, fontSize, color);
    t.gameObject().AddComponent<LocalizedText>().key = key;
    return t.gameObject();
}

// A pill button with a localized label (and an icon on its left when given).
ButtonAction& PillButton(const std::string& name, GameObject& parent, Vector2 position,
                         Vector2 size, const std::string& key, std::function<void()> onClick,
                         const std::string& icon = {}, const std::string& sprite = "ui/button") {
    GameObject& o = Element(name, parent, position, size);
    o.AddComponent<engine::Image>().SetSprite(engine::Sprites::Get(sprite));
    auto& button = o.AddComponent<ButtonAction>();
    if (onClick) button.onClick.AddListener(std::move(onClick));
    const float iconSize = size.y * 0.62f;
    const float textShift = icon.empty() ? 0 : iconSize * 0.45f;
    if (!icon.empty())
        Picture("Icon", o, icon, {-size.x / 2 + size.y * 0.55f, 0}, {iconSize, iconSize});
    const Color ink = sprite == "ui/button_dark" ? kCream : kBrown;
    Caption(o, key, {textShift, 2}, {size.x - 2 * textShift - 20, size.y}, size.y * 0.36f, ink);
    ShowSelection(button);
    return button;
}

// A round icon button (no label).
ButtonAction& IconButton(const std::string& name, GameObject& parent, Vector2 position, float size,
                         const std::string& icon, std::function<void()> onClick) {
    GameObject& o = Element(name, parent, position, {size, size});
    o.AddComponent<engine::Image>().SetSprite(engine::Sprites::Get(icon));
    auto& button = o.AddComponent<ButtonAction>();
    if (onClick) button.onClick.AddListener(std::move(onClick));
    ShowSelection(button);
    return button;
}

// The title's own keys chain its controls from top to bottom: Up and Down only, since Left and
// Right open the credits and the book. Controls that cannot take the selection now (a room
// panel out of sight, a hidden leave or delete button) are passed over.
void Chain(const std::vector<engine::Selectable*>& controls) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        engine::Navigation& nav = controls[i]->navigation;
        nav.mode = engine::Navigation::Mode::Explicit;
        nav.selectOnUp = i > 0 ? controls[i - 1] : nullptr;
        nav.selectOnDown = i + 1 < controls.size() ? controls[i + 1] : nullptr;
    }
}

// A pad prompt: an unlabelled button shape on a dark pill, and on the pill the white label that
// names the family's button. Hidden on the keyboard.
DeviceButtonImage& Prompt(GameObject& parent, const std::string& name, Vector2 position,
                          const std::string& shape, const engine::InputAction& action) {
    engine::Image& icon = Picture(name, parent, "ui/prompts/" + shape, position, {112, 40});
    engine::Text& text = Label("Label", icon.gameObject(), "", {17, 0}, {66, 32}, 22);
    text.SetWrap(false);
    auto& prompt = icon.gameObject().AddComponent<DeviceButtonImage>();
    prompt.textData = &text;
    LabelFromBindings(prompt, action);
    return prompt;
}

// A picture that answers a pointer click without taking the selection, so the keyboard keeps
// its place in the menu.
class PokeTarget : public engine::Component, public engine::IPointerClickHandler {
  public:
    std::function<void()> onPoke;
    void OnPointerClick(engine::PointerEventData&) override {
        if (onPoke) onPoke();
    }
};

PokeTarget& Pokeable(engine::Image& picture) {
    picture.SetRaycastTarget(true);
    return picture.gameObject().AddComponent<PokeTarget>();
}

// A dialog window in the one window style; returns its root (FrameOf gives the frame).
GameObject& DialogShell(const std::string& name, GameObject& canvas, Vector2 frameSize,
                        const std::string& titleKey) {
    return *ui_kit::DialogShell(name, canvas, frameSize, titleKey).parent();
}

GameObject& FrameOf(GameObject& dialogRoot) {
    return dialogRoot.transform().GetChild(1).gameObject();
}

void BuildCredit(GameObject& canvas) {
    GameObject& root = DialogShell("CreditDialog", canvas, {1040, 860}, "credit_title");
    GameObject& frame = FrameOf(root);
    Caption(frame, "credit_body", {0, 10}, {880, 600}, 28)
        .GetComponent<engine::Text>()
        ->SetLineSpacing(1.1f);
    auto& dialog = root.AddComponent<CreditDialog>();
    ButtonAction& close = PillButton("CloseButton", frame, {0, -345}, {320, 96}, "common_close",
                                     CloseUnlessPadSouth(dialog));
    dialog.forcusSelectButton = &close;
}

void BuildLanguage(GameObject& canvas, Localization& localization) {
    GameObject& root = DialogShell("LanguageDialog", canvas, {920, 600}, "language_title");
    GameObject& frame = FrameOf(root);
    engine::Text& current =
        Label("Current", frame, "", {0, 130}, {600, 50}, 32, {0.75f, 0.42f, 0.2f, 1});
    localization.dropdown = &current;
    auto& dialog = root.AddComponent<LanguageDialog>();
    ButtonAction& ja = PillButton("JapaneseButton", frame, {-205, 10}, {360, 112}, "language_ja",
                                  [&dialog] { dialog.ChangeJapanese(); });
    ButtonAction& en = PillButton("EnglishButton", frame, {205, 10}, {360, 112}, "language_en",
                                  [&dialog] { dialog.ChangeEnglish(); });
    ButtonAction& close = PillButton(
        "CloseButton", frame, {0, -180}, {300, 92}, "common_close", CloseUnlessPadSouth(dialog),
        {}, "ui/button_dark");
    dialog.localization = &localization;
    dialog.japaneseButton = &ja;
    dialog.englishButton = &en;
    dialog.forcusSelectButton = &close;
}

void BuildHowToPlay(GameObject& canvas, engine::PlayerInput& input) {
    GameObject& root = DialogShell("HowToPlayDialog", canvas, {1240, 900}, "howto_title");
    GameObject& frame = FrameOf(root);
    auto& dialog = root.AddComponent<HowToPlayDialog>();
    dialog.actionInput = &input;
    for (int p = 1; p <= 9; ++p) {
        const std::string n = std::to_string(p);
        // Off to the right until the book is opened; FormatPage places them.
        GameObject& page = Element("Page" + n, frame, {1800, -50}, {1040, 700});
        Picture("Picture", page, "book/howto_" + n, {0, 120}, {700, 420});
        Caption(page, "howto_page_" + n + "_title", {0, -125}, {1000, 60}, 42,
              {0.75f, 0.42f, 0.2f, 1});
        // 26: the longest Japanese sentence fits one line, no stray full stop below it.
        Caption(page, "howto_page_" + n, {0, -230}, {1000, 140}, 26);
        dialog.obj.push_back(&page);
    }
    // On the paper below the text, clear of the frame's dotted border.
    engine::Text& counter =
        Label("PageText", frame, "1\u3000/\u30009", {0, -372}, {300, 40}, 30);
    dialog.pageText = &counter;
    IconButton("LeftButton", frame, {-560, -50}, 96, "ui/arrow_left",
                                    [&dialog] { dialog.MoveLeft(); });
    IconButton("RightButton", frame, {560, -50}, 96, "ui/arrow_right",
                                     [&dialog] { dialog.MoveRight(); });
    // On the window's corner, below the right ear.
    ButtonAction& close = IconButton("CloseButton", frame, {545, 320}, 84, "ui/close",
                                     [&dialog] { dialog.OnCancel(); });
    dialog.forcusSelectButton = &close;
}

void BuildConfirmation(GameObject& canvas) {
    GameObject& root = DialogShell("ConfirmationDialog", canvas, {920, 540}, "");
    GameObject& frame = FrameOf(root);
    auto& dialog = root.AddComponent<ConfirmationDialog>();
    dialog.titleText = frame.transform().Find("Heading")->gameObject().GetComponent<engine::Text>();
    dialog.contentText = &Label("Content", frame, "", {0, 50}, {760, 140}, 34);
    PillButton("YesButton", frame, {-190, -150}, {320, 104}, "common_yes",
                                   [&dialog] { dialog.OnOk(); });
    ButtonAction& no = PillButton(
        "NoButton", frame, {190, -150}, {320, 104}, "common_no", [&dialog] { dialog.OnCancel(); },
        {}, "ui/button_dark");
    dialog.forcusSelectButton = &no;
}

void BuildLoading(GameObject& canvas) {
    GameObject& root = DialogShell("LoadingDialog", canvas, {620, 320}, "");
    Caption(FrameOf(root), "loading_text", {0, 0}, {520, 80}, 40);
    root.AddComponent<LoadingDialog>();
}

void BuildNotice(GameObject& canvas) {
    GameObject& root = DialogShell("NoticeDialog", canvas, {920, 520}, "");
    GameObject& frame = FrameOf(root);
    auto& dialog = root.AddComponent<NoticeDialog>();
    dialog.contentText = &Label("Content", frame, "", {0, 60}, {760, 220}, 32);
    dialog.forcusSelectButton = &PillButton("CloseButton", frame, {0, -160}, {300, 96}, "common_ok",
                                            [&dialog] { dialog.OnCancel(); });
}

// The logo overlay: a warm backdrop over everything with the studio logo in front.
LogoAnimation& BuildLogo() {
    GameObject& canvas = OverlayCanvas("LogoCanvas", 50);
    GameObject& all = Element("Logo", canvas, {0, 0}, {4000, 1080});
    all.AddComponent<engine::Image>().SetColor({1.0f, 0.95f, 0.86f, 1});
    auto& allGroup = all.AddComponent<engine::CanvasGroup>();
    engine::Image& studio =
        Picture("StudioLogo", all, "title/studio_logo", {0, 20}, {1000, 300});
    studio.SetRaycastTarget(true);
    auto& logoGroup = studio.gameObject().AddComponent<engine::CanvasGroup>();
    auto& logo = all.AddComponent<LogoAnimation>();
    logo.allData = &allGroup;
    logo.logoData = &logoGroup;
    return logo;
}

void BuildTitle() {
    const SceneBase base = BuildSceneBase();
    SaveData& saveData = base.saveData;
    engine::PlayerInput& input = base.input;
    engine::EventSystem& eventSystem = base.events;

    WorldSprite("BackGround", nullptr, "title/backdrop", {0, 0, 0}, 1, "Background", 0);

    GameObject& canvas = GameObject::Create("Canvas");
    auto& canvasComponent =
        canvas.AddComponent<engine::Canvas>(engine::Canvas::RenderMode::WorldSpace);
    canvasComponent.SetSortingLayerName("Front");

    auto& localization = GameObject::Create("Localization", &canvas).AddComponent<Localization>();

    // The menu: logo and a peeking cat on the left, the four buttons on the right. The logo
    // stays clear of the joined room panel above it, the cat stands on the bottom edge.
    PokeTarget& logoCat =
        Pokeable(Picture("TitleLogo", canvas, "title/logo", {-400, 78}, {820, 460}));
    PokeTarget& menuCat =
        Pokeable(Picture("MenuCat", canvas, "title/menu_cat", {-400, -349.5f}, {520, 381}));

    GameObject& menu = Element("Menu", canvas, {520, 0}, {520, 640});
    struct Entry {
        const char* name;
        const char* key;
        const char* icon;
        void (TitleManager::*op)();
    };
    const Entry entries[4] = {
        {"StartButton", "title_start", "effects/particle_paw", &TitleManager::GameStart},
        {"ScoreButton", "title_score", "ui/icon_scores", &TitleManager::MyScore},
        {"OptionButton", "title_option", "ui/icon_settings", &TitleManager::ShowOption},
        {"ExitButton", "title_exit", "ui/close", &TitleManager::EndGame},
    };
    std::array<ButtonAction*, 4> buttons{};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const float y = 200 - 140.0f * static_cast<float>(i);
        buttons[i] = &PillButton(entries[i].name, menu, {0, y}, {480, 120}, entries[i].key, {},
                                 entries[i].icon);
    }
    // A phone app is not quit from its menu: the Exit button hides there (ShowButton).
    GameObject& exitButton = buttons[3]->gameObject();
    exitButton.AddComponent<engine::CanvasGroup>();
    exitButton.AddComponent<ShowButton>();

    // The menu's listeners are added once the controller exists (below).

    // Shortcuts along the top right, each with its pad prompt below it.
    GameObject& shortcuts = Element("Shortcuts", canvas, {760, 455}, {360, 120});
    ButtonAction& languageButton =
        IconButton("LanguageButton", shortcuts, {-120, 0}, 92, "ui/icon_language", {});
    ButtonAction& howToButton =
        IconButton("HowToPlayButton", shortcuts, {0, 0}, 92, "ui/icon_book", {});
    ButtonAction& creditButton =
        IconButton("CreditButton", shortcuts, {120, 0}, 92, "ui/icon_credit", {});
    DeviceButtonImage& prompt1 =
        Prompt(shortcuts, "LanguagePrompt", {-120, -80}, "face_button",
               input.actions().FindAction("Language"));
    DeviceButtonImage& prompt2 =
        Prompt(shortcuts, "HowToPlayPrompt", {0, -80}, "face_button",
               input.actions().FindAction("HowToCancel"));
    DeviceButtonImage& prompt3 =
        Prompt(shortcuts, "CreditPrompt", {120, -80}, "shoulder_button",
               input.actions().FindAction("Credit"));

    engine::Text& version =
        Label("Version", canvas, "", {820, -515}, {260, 40}, 22, {0.55f, 0.4f, 0.3f, 1});
    version.SetAlignment(engine::TextAnchor::MiddleRight);
    version.gameObject().AddComponent<Version>();
    // Shortcuts keep to the top right corner, the version to the bottom right one.
    PinToEdge(shortcuts, InterfaceAdjustment::FitX::Right, InterfaceAdjustment::FitY::Top);
    PinToEdge(version.gameObject(), InterfaceAdjustment::FitX::Right,
              InterfaceAdjustment::FitY::Bottom);

    // Dialogs over everything but the logo: most on an overlay canvas; the how-to-play book on a
    // world canvas of its own, since its pages turn in world units.
    GameObject& dialogs = OverlayCanvas("DialogCanvas", 10);
    BuildLoading(dialogs);
    BuildNameEntry();
    BuildRoomManager(dialogs);
    BuildCredit(dialogs);
    BuildLanguage(dialogs, localization);
    BuildOptionDialog(dialogs);
    BuildScoreDialog(dialogs);
    BuildNotice(dialogs);
    BuildConfirmation(dialogs);

    GameObject& book = GameObject::Create("BookCanvas");
    auto& bookCanvas = book.AddComponent<engine::Canvas>(engine::Canvas::RenderMode::WorldSpace);
    bookCanvas.SetSortingLayerName("Front");
    bookCanvas.SetSortingOrder(20);
    BuildHowToPlay(book, input);

    LogoAnimation& logo = BuildLogo();

    // The controller last: its creation step looks the objects above up by name.
    GameObject& controllerObject = GameObject::Create("TitleManager");
    auto& title = controllerObject.AddComponent<TitleManager>();
    title.eventSystem = &eventSystem;
    title.logo = &logo;
    title.saveData = &saveData;
    for (std::size_t i = 0; i < buttons.size(); ++i) title.buttonComponent[i] = buttons[i];
    title.actionInput = &input;
    title.deviceButton1 = &prompt1;
    title.deviceButton2 = &prompt2;
    title.deviceButton3 = &prompt3;

    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->onClick.AddListener([&title, op = entries[i].op] { (title.*op)(); });
    languageButton.onClick.AddListener([&title] { title.ShowLanguage(); });
    howToButton.onClick.AddListener([&title] { title.HowToPlay(); });
    creditButton.onClick.AddListener([&title] { title.ShowCredit(); });
    // The cats answer a poke; the menu ticks as the selection moves.
    menuCat.onPoke = [&title] { title.ClickCat(); };
    logoCat.onPoke = [&title] { title.ClickCat2(); };
    input.actions()
        .FindAction("Navigate")
        .AddPerformed(
            [&title](const engine::InputAction::CallbackContext& c) {
                const Vector2 v = c.ReadVector2();
                if (v.x != 0 || v.y != 0) title.TitleKeyMove();
            },
            controllerObject.Life());
    // The room panel's buttons come without listeners.
    const std::pair<const char*, void (TitleManager::*)()> roomButtons[] = {
        {"CreateRoomButton", &TitleManager::ShowRoom},
        {"JoinRoomButton", &TitleManager::ShowJoinRoom},
        {"ExitRoomButton", &TitleManager::ShowExitRoom},
        {"DelRoomButton", &TitleManager::ShowDelRoom},
    };
    for (const auto& [name, op] : roomButtons) {
        GameObject* o = GameObject::Find(name);
        if (auto* b = o ? o->GetComponent<ButtonAction>() : nullptr)
            b->onClick.AddListener([&title, op] { (title.*op)(); });
    }
    // Below the menu the keys go on to the room panel that shows, and back up again.
    GameObject* roomOn = GameObject::Find("RoomOn");
    engine::Transform* showPass = roomOn ? roomOn->transform().Find("ShowPassButton") : nullptr;
    std::vector<engine::Selectable*> chain(buttons.begin(), buttons.end());
    for (const auto& [name, op] : roomButtons) {
        GameObject* o = GameObject::Find(name);
        if (auto* b = o ? o->GetComponent<ButtonAction>() : nullptr) chain.push_back(b);
    }
    if (showPass)
        if (auto* b = showPass->gameObject().GetComponent<ButtonAction>()) chain.push_back(b);
    Chain(chain);
    // The shortcuts answer the pointer only, their pad buttons and keys are their own.
    for (ButtonAction* b : {&languageButton, &howToButton, &creditButton})
        b->navigation.mode = engine::Navigation::Mode::None;
    KeepSelection({&languageButton.gameObject(), &howToButton.gameObject(),
                   &creditButton.gameObject()});
}

}  // namespace

void RegisterTitleScene() { engine::SceneManager::Register(kTitleScene, BuildTitle); }
