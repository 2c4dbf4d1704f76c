// The title screen "1_Title". Its layout is the table title_scene.json (backdrop, logo, menu,
// shortcuts and their prompts, the version) and one table per window; here the behaviour
// classes go on the objects they built and the listeners are wired to the title's operations.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "globals/save_data.h"
#include "online/name_entry.h"
#include "scenes/scene_base.h"
#include "scenes/scenes.h"
#include "scenes/title_windows.h"
#include "scenes/windows.h"
#include "title/how_to_play_dialog.h"
#include "title/logo_animation.h"
#include "title/title_dialogs.h"
#include "title/title_manager.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/layout.h"
#include "ui/localization.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Vector2;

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

// A picture that answers a pointer click without taking the selection, so the keyboard keeps
// its place in the menu.
class PokeTarget : public engine::Component, public engine::IPointerClickHandler {
  public:
    std::function<void()> onPoke;
    void OnPointerClick(engine::PointerEventData&) override {
        if (onPoke) onPoke();
    }
};

void BuildCredit(GameObject& canvas) {
    const layout::Objects o = layout::Build(layout::Load("credit_dialog.json"), &canvas);
    auto& dialog = o.root().AddComponent<CreditDialog>();
    o.Connect({{"Close", CloseUnlessPadSouth(dialog)}});
    dialog.forcusSelectButton = &o.Get<ButtonAction>("CloseButton");
}

void BuildLanguage(GameObject& canvas, Localization& localization) {
    const layout::Objects o = layout::Build(layout::Load("language_dialog.json"), &canvas);
    localization.dropdown = &o.Get<engine::Text>("Current");
    auto& dialog = o.root().AddComponent<LanguageDialog>();
    o.Connect({{"Japanese", [&dialog] { dialog.ChangeJapanese(); }},
               {"English", [&dialog] { dialog.ChangeEnglish(); }},
               {"Close", CloseUnlessPadSouth(dialog)}});
    dialog.localization = &localization;
    dialog.japaneseButton = &o.Get<ButtonAction>("JapaneseButton");
    dialog.englishButton = &o.Get<ButtonAction>("EnglishButton");
    dialog.forcusSelectButton = &o.Get<ButtonAction>("CloseButton");
}

void BuildHowToPlay(engine::PlayerInput& input) {
    const layout::Objects o = layout::Build(layout::Load("how_to_play_dialog.json"));
    auto& dialog = o["HowToPlayDialog"].AddComponent<HowToPlayDialog>();
    dialog.actionInput = &input;
    for (int p = 1; p <= 9; ++p) dialog.obj.push_back(&o["Page" + std::to_string(p)]);
    dialog.pageText = &o.Get<engine::Text>("PageText");
    o.Connect({{"Left", [&dialog] { dialog.MoveLeft(); }},
               {"Right", [&dialog] { dialog.MoveRight(); }},
               {"Close", [&dialog] { dialog.OnCancel(); }}});
    dialog.forcusSelectButton = &o.Get<ButtonAction>("CloseButton");
}

void BuildLoading(GameObject& canvas) {
    layout::Build(layout::Load("loading_dialog.json"), &canvas)
        .root()
        .AddComponent<LoadingDialog>();
}

void BuildNotice(GameObject& canvas) {
    const layout::Objects o = layout::Build(layout::Load("notice_dialog.json"), &canvas);
    auto& dialog = o.root().AddComponent<NoticeDialog>();
    dialog.contentText = &o.Get<engine::Text>("Content");
    o.Connect({{"Close", [&dialog] { dialog.OnCancel(); }}});
    dialog.forcusSelectButton = &o.Get<ButtonAction>("CloseButton");
}

LogoAnimation& BuildLogo() {
    const layout::Objects o = layout::Build(layout::Load("logo_canvas.json"));
    GameObject& all = o["Logo"];
    auto& allGroup = all.AddComponent<engine::CanvasGroup>();
    auto& logoGroup = o["StudioLogo"].AddComponent<engine::CanvasGroup>();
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

    const layout::Objects menu =
        layout::Build(layout::Load("title_scene.json"), nullptr, &input.actions());
    auto& localization = menu["Localization"].AddComponent<Localization>();
    auto& logoCat = menu["TitleLogo"].AddComponent<PokeTarget>();
    auto& menuCat = menu["MenuCat"].AddComponent<PokeTarget>();
    const std::array<ButtonAction*, 4> buttons = {
        &menu.Get<ButtonAction>("StartButton"), &menu.Get<ButtonAction>("ScoreButton"),
        &menu.Get<ButtonAction>("OptionButton"), &menu.Get<ButtonAction>("ExitButton")};
    // A phone app is not quit from its menu: the Exit button hides there (ShowButton).
    GameObject& exitButton = buttons[3]->gameObject();
    exitButton.AddComponent<engine::CanvasGroup>();
    exitButton.AddComponent<ShowButton>();
    menu["Version"].AddComponent<Version>();

    // The controller is made last (its creation step looks the objects below up by name): the
    // listeners wired before it reach it through `title`.
    auto title = std::make_shared<engine::ComponentRef<TitleManager>>();
    auto call = [title](void (TitleManager::*op)()) -> std::function<void()> {
        return [title, op] {
            if (TitleManager* t = title->get()) (t->*op)();
        };
    };

    GameObject& dialogs = menu["DialogCanvas"];
    BuildLoading(dialogs);
    BuildNameEntry();
    BuildRoomManager(dialogs, {{"CreateRoom", call(&TitleManager::ShowRoom)},
                               {"JoinRoom", call(&TitleManager::ShowJoinRoom)},
                               {"ExitRoom", call(&TitleManager::ShowExitRoom)},
                               {"DelRoom", call(&TitleManager::ShowDelRoom)}});
    BuildCredit(dialogs);
    BuildLanguage(dialogs, localization);
    BuildOptionDialog(dialogs);
    BuildScoreDialog(dialogs);
    BuildNotice(dialogs);
    BuildConfirmation(dialogs);
    BuildHowToPlay(input);

    LogoAnimation& logo = BuildLogo();

    GameObject& controllerObject = GameObject::Create("TitleManager");
    auto& controller = controllerObject.AddComponent<TitleManager>();
    *title = &controller;
    controller.eventSystem = &eventSystem;
    controller.logo = &logo;
    controller.saveData = &saveData;
    for (std::size_t i = 0; i < buttons.size(); ++i) controller.buttonComponent[i] = buttons[i];
    controller.actionInput = &input;
    controller.deviceButton1 = &menu.Get<DeviceButtonImage>("LanguagePrompt");
    controller.deviceButton2 = &menu.Get<DeviceButtonImage>("HowToPlayPrompt");
    controller.deviceButton3 = &menu.Get<DeviceButtonImage>("CreditPrompt");

    menu.Connect({{"Start", call(&TitleManager::GameStart)},
                  {"Score", call(&TitleManager::MyScore)},
                  {"Option", call(&TitleManager::ShowOption)},
                  {"Exit", call(&TitleManager::EndGame)},
                  {"Language", call(&TitleManager::ShowLanguage)},
                  {"HowToPlay", call(&TitleManager::HowToPlay)},
                  {"Credit", call(&TitleManager::ShowCredit)}});
    // The cats answer a poke; the menu ticks as the selection moves.
    menuCat.onPoke = call(&TitleManager::ClickCat);
    logoCat.onPoke = call(&TitleManager::ClickCat2);
    input.actions()
        .FindAction("Navigate")
        .AddPerformed(
            [&controller](const engine::InputAction::CallbackContext& c) {
                const Vector2 v = c.ReadVector2();
                if (v.x != 0 || v.y != 0) controller.TitleKeyMove();
            },
            controllerObject.Life());
    // Below the menu the keys go on to the room panel that shows, and back up again.
    std::vector<engine::Selectable*> chain(buttons.begin(), buttons.end());
    for (const char* name :
         {"CreateRoomButton", "JoinRoomButton", "ExitRoomButton", "DelRoomButton"})
        chain.push_back(GameObject::Find(name)->GetComponent<ButtonAction>());
    chain.push_back(GameObject::Find("RoomOn")
                        ->transform()
                        .Find("ShowPassButton")
                        ->gameObject()
                        .GetComponent<ButtonAction>());
    Chain(chain);
    KeepSelection({&menu["LanguageButton"], &menu["HowToPlayButton"], &menu["CreditButton"]});
}

}  // namespace

engine::GameObject& BuildNameEntry() {
    engine::GameObject& o = engine::GameObject::Create("NameEntry");
    o.AddComponent<NameEntry>();
    return o;
}

void RegisterTitleScene() { engine::SceneManager::Register(kTitleScene, BuildTitle); }
