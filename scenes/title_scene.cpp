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
#include "scenes/title_windows.h"
#include "scenes/windows.h"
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

// The shortcuts' prompts: a small pill with the button's name on its right part.
constexpr PromptLook kShortcutPrompt{{112, 40}, {17, 0}, {66, 32}, 22};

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

void BuildCredit(GameObject& canvas) {
    const Window window = ModalWindow("CreditDialog", canvas, {1040, 860}, "credit_title");
    Caption(window.frame, "credit_body", {0, 10}, {880, 600}, 28).SetLineSpacing(1.1f);
    auto& dialog = window.root.AddComponent<CreditDialog>();
    ButtonAction& close =
        Button("CloseButton", window.frame, "common_close", {0, -345}, {320, 96}, Lifted());
    close.onClick.AddListener(CloseUnlessPadSouth(dialog));
    dialog.forcusSelectButton = &close;
}

void BuildLanguage(GameObject& canvas, Localization& localization) {
    const Window window = ModalWindow("LanguageDialog", canvas, {920, 600}, "language_title");
    GameObject& frame = window.frame;
    engine::Text& current =
        Label("Current", frame, "", {0, 130}, {600, 50}, 32, {0.75f, 0.42f, 0.2f, 1});
    localization.dropdown = &current;
    auto& dialog = window.root.AddComponent<LanguageDialog>();
    ButtonAction& ja =
        Button("JapaneseButton", frame, "language_ja", {-205, 10}, {360, 112}, Lifted());
    ButtonAction& en =
        Button("EnglishButton", frame, "language_en", {205, 10}, {360, 112}, Lifted());
    ButtonAction& close =
        Button("CloseButton", frame, "common_close", {0, -180}, {300, 92}, Lifted(true));
    ja.onClick.AddListener([&dialog] { dialog.ChangeJapanese(); });
    en.onClick.AddListener([&dialog] { dialog.ChangeEnglish(); });
    close.onClick.AddListener(CloseUnlessPadSouth(dialog));
    dialog.localization = &localization;
    dialog.japaneseButton = &ja;
    dialog.englishButton = &en;
    dialog.forcusSelectButton = &close;
}

void BuildHowToPlay(GameObject& canvas, engine::PlayerInput& input) {
    const Window window = ModalWindow("HowToPlayDialog", canvas, {1240, 900}, "howto_title");
    GameObject& frame = window.frame;
    auto& dialog = window.root.AddComponent<HowToPlayDialog>();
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
    IconButton("LeftButton", frame, "ui/arrow_left", {-560, -50}, 96)
        .onClick.AddListener([&dialog] { dialog.MoveLeft(); });
    IconButton("RightButton", frame, "ui/arrow_right", {560, -50}, 96)
        .onClick.AddListener([&dialog] { dialog.MoveRight(); });
    // On the window's corner, below the right ear.
    ButtonAction& close = IconButton("CloseButton", frame, "ui/close", {545, 320}, 84);
    close.onClick.AddListener([&dialog] { dialog.OnCancel(); });
    dialog.forcusSelectButton = &close;
}

void BuildLoading(GameObject& canvas) {
    const Window window = ModalWindow("LoadingDialog", canvas, {620, 320}, "");
    Caption(window.frame, "loading_text", {0, 0}, {520, 80}, 40);
    window.root.AddComponent<LoadingDialog>();
}

void BuildNotice(GameObject& canvas) {
    const Window window = ModalWindow("NoticeDialog", canvas, {920, 520}, "");
    auto& dialog = window.root.AddComponent<NoticeDialog>();
    dialog.contentText = &Label("Content", window.frame, "", {0, 60}, {760, 220}, 32);
    ButtonAction& close =
        Button("CloseButton", window.frame, "common_ok", {0, -160}, {300, 96}, Lifted());
    close.onClick.AddListener([&dialog] { dialog.OnCancel(); });
    dialog.forcusSelectButton = &close;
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
        buttons[i] = &Button(entries[i].name, menu, entries[i].key, {0, y}, {480, 120},
                             Lifted(false, entries[i].icon));
    }
    // A phone app is not quit from its menu: the Exit button hides there (ShowButton).
    GameObject& exitButton = buttons[3]->gameObject();
    exitButton.AddComponent<engine::CanvasGroup>();
    exitButton.AddComponent<ShowButton>();

    // The menu's listeners are added once the controller exists (below).

    // Shortcuts along the top right, each with its pad prompt below it.
    GameObject& shortcuts = Element("Shortcuts", canvas, {760, 455}, {360, 120});
    ButtonAction& languageButton =
        IconButton("LanguageButton", shortcuts, "ui/icon_language", {-120, 0}, 92);
    ButtonAction& howToButton = IconButton("HowToPlayButton", shortcuts, "ui/icon_book", {0, 0}, 92);
    ButtonAction& creditButton =
        IconButton("CreditButton", shortcuts, "ui/icon_credit", {120, 0}, 92);
    DeviceButtonImage& prompt1 = Prompt("LanguagePrompt", shortcuts, "face_button", {-120, -80},
                                        kShortcutPrompt, input.actions().FindAction("Language"));
    DeviceButtonImage& prompt2 = Prompt("HowToPlayPrompt", shortcuts, "face_button", {0, -80},
                                        kShortcutPrompt, input.actions().FindAction("HowToCancel"));
    DeviceButtonImage& prompt3 = Prompt("CreditPrompt", shortcuts, "shoulder_button", {120, -80},
                                        kShortcutPrompt, input.actions().FindAction("Credit"));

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

engine::GameObject& BuildNameEntry() {
    engine::GameObject& o = engine::GameObject::Create("NameEntry");
    o.AddComponent<NameEntry>();
    return o;
}

void RegisterTitleScene() { engine::SceneManager::Register(kTitleScene, BuildTitle); }
