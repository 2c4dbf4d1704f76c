// The title screen "1_Title", loaded for real on the headless engine and driven by scripted input
// and the virtual clock: the logo and the start of input, the menu's guards, the dialogs' reports,
// the how-to-play book, the small dialogs, device changes and the way into the game and back.
#include <SDL2/SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/l10n/l10n.h"
#include "engine/platform/screen.h"
#include "engine/store/store.h"
#include "engine/transition/transition.h"
#include "globals/bridge.h"
#include "online/name_entry.h"
#include "online/room_manager.h"
#include "scenes/scenes.h"
#include "sound/sound_manager.h"
#include "support/engine_fixture.h"
#include "support/live_server.h"
#include "support/temp_folder.h"
#include "title/how_to_play_dialog.h"
#include "title/logo_animation.h"
#include "title/option_dialog.h"
#include "title/title_dialogs.h"
#include "title/title_manager.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Key;
using engine::ScriptedInput;
using Result = Dialog::DialogResult;

namespace {

// Finds the scene object by its name and returns its T component, or null when no object has that
// name. LoadTitle and a few tests check the result first, so that a renamed object gives a
// readable failure; elsewhere it is used directly.
template <class T>
T* Named(const std::string& name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

// Shared set-up and helpers for the title tests. A test loads the title, usually runs frames until
// input starts, then drives it with keys, pad, pointer or direct calls. Time moves on through
// Frames, so every wait is a count of frames at 60 per second.
class TitleSceneTest : public EngineFixture {
  protected:
    // Must stay above `dir`: members are initialised in order of declaration, and `dir` reads the
    // folder's path.
    TempFolder folder{"title-scene"};
    const std::filesystem::path dir = folder.path();
    // Set by LoadTitle and belongs to the loaded scene, so it goes stale once another scene is
    // loaded. A test that comes back to the title has to look it up again.
    TitleManager* title = nullptr;

    void SetUp() override {
        EngineFixture::SetUp();
        // A store in the test's own folder keeps saved values such as "device" and "language" from
        // leaking between tests; some tests rely on finding them empty.
        engine::SaveStore::Open((dir / "save.db").string());
        // Nothing listens here: the account flow fails quietly and the title stays off-line.
        LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
        // Pointer positions in the tests count on this size, whose centre is (960, 540).
        engine::Screen::SetMetrics(1920, 1080);
        LogTest::Init();
        RegisterScenes();
    }
    void TearDown() override {
        // Not the mirror of SetUp: the engine side goes down first while the store is still open,
        // and the store closes last.
        EngineFixture::TearDown();
        engine::SaveStore::Close();
    }

    // Loads the title; `laterVisit` as after a first logo sequence earlier in the run.
    void LoadTitle(bool laterVisit = true) {
        // Has to be set before the scene loads, because it decides between the full logo with its
        // 6 s wait and the short wait of 2 s.
        Bridge::logo = laterVisit;
        engine::SceneManager::LoadSceneNow(kTitleScene);
        title = Named<TitleManager>("TitleManager");
        // A failed ASSERT leaves just this helper, not the calling test, which goes on with a null
        // title. Such helpers must also return void.
        ASSERT_NE(title, nullptr);
    }
    // The name the account flow gives shows alike on the settings and the play screen on the very
    // first start, also when no server answered and so nothing was stored yet.
    void ExpectOneNameOnTheSettingsAndThePlayScreen() {
        title->ShowOption();
        Seconds(0.4);
        auto* settings = Named<OptionDialog>("OptionDialog");
        ASSERT_TRUE(settings->GetDialogOpen());
        // Copied as a string, because the label goes away with the title scene before the play
        // screen is compared.
        const std::string shown = settings->playerName->text();
        EXPECT_EQ(shown, "PLAYER");
        // The settings hold the name twice, as a label and in the edit field, and both must agree.
        EXPECT_EQ(settings->inputField->text(), shown);

        engine::SceneManager::LoadSceneNow(kGameScene);
        Frames(2);
        auto* onPlay = Named<engine::Text>("PlayerName");
        ASSERT_NE(onPlay, nullptr);
        EXPECT_EQ(onPlay->text(), shown);
    }
    // Runs frames until the title takes input (2 s on a later visit, 6 s on the first).
    void UntilInput() {
        // The limit of 420 frames is 7 s, one second more than the longest wait, so a title that
        // does not start fails at the assert below instead of looping for ever.
        for (int i = 0; i < 60 * 7 && !title->startTitle(); ++i) Frames(1);
        ASSERT_TRUE(title->startTitle());
    }
    // Adding 0.5 rounds to the nearest frame: 0.4 s gives 24 frames and 0.45 s gives 27. Plain
    // truncation could lose a frame when the product falls just under a whole number.
    static void Seconds(double s) { Frames(static_cast<int>(s * 60 + 0.5)); }
    // The key is down for one frame and up for the next, so press and release are seen apart. A
    // tap therefore costs two frames, about 0.03 s, which counts towards the waits around it.
    static void Tap(Key k) {
        ScriptedInput::PressKey(k);
        Frames(1);
        ScriptedInput::ReleaseKey(k);
        Frames(1);
    }
    // Both keys go down before the same frame runs, so the scene meets them together and not as
    // two taps in a row.
    static void TapTogether(Key a, Key b) {
        ScriptedInput::PressKey(a);
        ScriptedInput::PressKey(b);
        Frames(1);
        ScriptedInput::ReleaseKey(a);
        ScriptedInput::ReleaseKey(b);
        Frames(1);
    }
    // Gives "" when there is no event system or no selection, so a comparison fails with a message
    // instead of crashing.
    static std::string Selected() {
        auto* es = engine::EventSystem::current();
        GameObject* o = es ? es->currentSelectedGameObject() : nullptr;
        return o ? o->name() : "";
    }
    static void Select(const std::string& name) {
        auto* b = Named<ButtonAction>(name);
        ASSERT_NE(b, nullptr) << name;
        b->Select();
        Frames(1);
    }
    // Asks the dialog's own open state, which the tests read 0.4 s after opening; Showing below
    // already answers true when the fade has begun.
    static bool Open(const std::string& dialog) {
        auto* d = Named<Dialog>(dialog);
        return d && d->GetDialogOpen();
    }
    // Whether a dialog is shown or on its way in (its group is not fully transparent).
    static bool Showing(const std::string& dialog) {
        GameObject* o = GameObject::Find(dialog);
        auto* g = o ? o->GetComponent<engine::CanvasGroup>() : nullptr;
        // A dialog that is fading out still counts, so wait for the fade before expecting an empty
        // list.
        return g && g->alpha() > 0;
    }
    // Names come out in the order of this list, whatever order the dialogs opened in. A dialog
    // missing from the list goes unnoticed, so a new one has to be added here.
    static std::vector<std::string> ShowingDialogs() {
        std::vector<std::string> out;
        for (const char* n : {"CreditDialog", "LanguageDialog", "HowToPlayDialog", "OptionDialog",
                              "ScoreDialog", "ConfirmationDialog", "RoomDialog", "JoinRoomDialog",
                              "DelRoomDialog", "ExitRoomDialog"})
            if (Showing(n)) out.push_back(n);
        return out;
    }
};

// ---------------------------------------------------------------- logo and the start of input

struct VisitCase {
    const char* name;
    bool laterVisit;
    double inputAt;  // seconds after start-up
};

class TitleVisitTest : public TitleSceneTest, public ::testing::WithParamInterface<VisitCase> {};

// Looks at the title in four moments: on the first frame, under early key presses, 0.1 s before
// input is due and 0.1 s after it.
TEST_P(TitleVisitTest, InputStartsAfterTheLogoOrTheShortWait) {
    const VisitCase& c = GetParam();
    LoadTitle(c.laterVisit);
    auto* sound = Named<SoundManager>("SoundManager");
    auto* logo = Named<LogoAnimation>("Logo");
    ASSERT_NE(logo, nullptr);
    // One frame lets the start-up code run, which sets the overlay for this kind of visit.
    Frames(1);
    EXPECT_EQ(logo->allData->alpha() > 0, !c.laterVisit)
        << "the overlay covers only the first visit";
    EXPECT_EQ(logo->allData->blocksRaycasts(), !c.laterVisit);

    // The Start button and the shortcuts do nothing while waiting.
    Seconds(0.5);
    // On a later visit no overlay is in the way, so it is the title's own wait that has to ignore
    // these keys.
    Tap(Key::Enter);
    Tap(Key::C);
    EXPECT_FALSE(engine::SceneTransition::isRunning());
    EXPECT_TRUE(title->currentTitle());
    EXPECT_TRUE(ShowingDialogs().empty());

    // Waits for an absolute moment by taking off the time already used. In the "Later" case about
    // 35 frames have run, so some 79 more lead to 1.9 s.
    Seconds(c.inputAt - 0.1 - engine::Time::time());
    EXPECT_FALSE(title->startTitle()) << "just before " << c.inputAt << " s";
    EXPECT_EQ(sound->GetStatus(SoundManager::SoundKind::BGM), engine::CueStatus::Stop);
    Seconds(0.2);
    EXPECT_TRUE(title->startTitle()) << "just after " << c.inputAt << " s";
    // Set by the end of either visit, so the next load of the title takes the short way.
    EXPECT_TRUE(Bridge::logo);
    // The first visit starts the title music with its report; later visits leave the player be.
    EXPECT_EQ(sound->GetStatus(SoundManager::SoundKind::BGM) != engine::CueStatus::Stop,
              !c.laterVisit);
    EXPECT_FALSE(logo->allData->blocksRaycasts());
    EXPECT_FLOAT_EQ(logo->allData->alpha(), 0);

    // The same key did nothing during the wait, which shows that the wait held it back and not a
    // missing binding.
    Tap(Key::C);
    Seconds(0.4);
    EXPECT_TRUE(Open("CreditDialog")) << "the menu answers now";
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores. The same holds for the other suites here.
INSTANTIATE_TEST_SUITE_P(Visits, TitleVisitTest,
                         ::testing::Values(VisitCase{"First", false, 6.0},
                                           VisitCase{"Later", true, 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clicks the same spot five times while the logo runs and after it. The logo's listener is wrapped
// to count its reports.
TEST_F(TitleSceneTest, TheLogoStopsThePointerUntilItHasGone) {
    LoadTitle(false);
    auto* logo = Named<LogoAnimation>("Logo");
    Frames(1);  // the controller's start-up installs its listener
    int reports = 0;
    auto titleListener = logo->FixDialog;
    ASSERT_TRUE(titleListener);
    // The wrapper passes the report on, so the title still reacts to it as usual while the test
    // counts.
    logo->FixDialog = [&](LogoAnimation::LogoAnimationResult r) {
        EXPECT_EQ(r, LogoAnimation::LogoAnimationResult::Cancel);
        ++reports;
        titleListener(r);
    };
    // The Start button's centre on the 1920 x 1080 screen.
    const engine::Vector2 start{960 + 520, 540 + 200};
    auto* button = Named<ButtonAction>("StartButton");
    // {when, whether the press reaches the button}
    const std::pair<double, bool> clicks[] = {
        {1.0, false}, {3.5, false}, {4.5, false}, {5.8, false}, {6.3, true}};
    for (const auto& [at, reaches] : clicks) {
        // The times are absolute: the three frames that each click takes are taken off the next
        // wait instead of adding up.
        Seconds(at - engine::Time::time());
        // The pointer arrives one frame before the press, so the press finds it already in place.
        ScriptedInput::MovePointer(start);
        Frames(1);
        ScriptedInput::PressMouseButton(engine::MouseButton::Left);
        Frames(1);
        // Checked while the mouse button is still down; the click itself comes with the release,
        // so the transition is checked after that.
        EXPECT_EQ(button->IsPressed(), reaches) << "press at " << at << " s";
        ScriptedInput::ReleaseMouseButton(engine::MouseButton::Left);
        Frames(1);
        EXPECT_EQ(engine::SceneTransition::isRunning(), reaches) << "click at " << at << " s";
    }
    // The whole logo sequence reports once, and none of the blocked clicks adds a report.
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(logo->logoData->blocksRaycasts());
    EXPECT_FALSE(logo->allData->blocksRaycasts());
    // Hiding at once reports to a listener that is already set.
    logo->LogoAnemeStart(true);
    EXPECT_EQ(reports, 2);
}

// ---------------------------------------------------------------- the menu

struct NavigateCase {
    const char* name;
    const char* selectFirst;
    std::vector<std::vector<Key>> presses;  // keys held together, one entry per press
    const char* opens;                      // the dialog that opens, or "" for none
    int selectNo;                           // the menu button selected last
};

class TitleNavigateTest : public TitleSceneTest,
                          public ::testing::WithParamInterface<NavigateCase> {};

// Selects a button, plays the presses and then compares both the dialogs on screen and the button
// the title remembers.
TEST_P(TitleNavigateTest, NavigateOpensTheShortcutDialogs) {
    const NavigateCase& c = GetParam();
    LoadTitle();
    UntilInput();
    Select(c.selectFirst);
    for (const auto& keys : c.presses) {
        // A press holds one or two keys; with any other count just the first key would be tapped.
        if (keys.size() == 2)
            TapTogether(keys[0], keys[1]);
        else
            Tap(keys[0]);
    }
    // Comparing the whole list also catches a second dialog, which matters for Up and Left
    // together. No wait is needed, since a dialog counts from the start of its fade-in.
    const std::vector<std::string> expected =
        *c.opens ? std::vector<std::string>{c.opens} : std::vector<std::string>{};
    EXPECT_EQ(ShowingDialogs(), expected);
    EXPECT_EQ(title->selectNo, c.selectNo);
}

// Start is 0, Score 1 and Option 2 in selectNo. Up opens the language dialog when Start was
// already selected before the press: from Score the first Up just moves from 1 to 0, and the
// second one opens. From Exit, Up lands on Option, so 2 is expected.
INSTANTIATE_TEST_SUITE_P(
    Menu, TitleNavigateTest,
    ::testing::Values(
        NavigateCase{
            "UpOnStartOpensLanguage", "StartButton", {{Key::UpArrow}}, "LanguageDialog", 0},
        NavigateCase{"UpFromScoreOnlyMoves", "ScoreButton", {{Key::UpArrow}}, "", 0},
        NavigateCase{"SecondUpFromScoreOpens",
                     "ScoreButton",
                     {{Key::UpArrow}, {Key::UpArrow}},
                     "LanguageDialog",
                     0},
        NavigateCase{"UpFromExitNeverOpens", "ExitButton", {{Key::UpArrow}}, "", 2},
        NavigateCase{"LeftOpensCredits", "OptionButton", {{Key::LeftArrow}}, "CreditDialog", 2},
        NavigateCase{"RightOpensTheBook", "ScoreButton", {{Key::RightArrow}}, "HowToPlayDialog", 1},
        NavigateCase{"UpLeftOnStartOpensOnlyLanguage",
                     "StartButton",
                     {{Key::UpArrow, Key::LeftArrow}},
                     "LanguageDialog",
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleSceneTest, ShortcutsDoNothingWhileADialogIsOpen) {
    LoadTitle();
    UntilInput();
    Tap(Key::H);
    Seconds(0.4);
    ASSERT_TRUE(Open("HowToPlayDialog"));
    // These two keys open dialogs from the idle menu, as other tests here show, so the list
    // staying at one entry proves the guard.
    Tap(Key::L);
    Tap(Key::C);
    Seconds(0.4);
    EXPECT_EQ(ShowingDialogs(), std::vector<std::string>{"HowToPlayDialog"});
    // False means that the open dialog has the menu's input; a report from the dialog sets it back
    // to true.
    EXPECT_FALSE(title->currentTitle());
}

struct ReportCase {
    const char* name;
    const char* key;  // the shortcut that opens it
    const char* dialog;
};

class TitleReportTest : public TitleSceneTest, public ::testing::WithParamInterface<ReportCase> {};

// A report gives the menu back: OK at once (the same dialog reopens only after its fade-out),
// Cancel at the end of the fade; the selection goes back to the last menu button.
TEST_P(TitleReportTest, ReportsGiveTheMenuBack) {
    const ReportCase& c = GetParam();
    LoadTitle();
    UntilInput();
    // Start holds the selection by default, so another button is needed to show that the selection
    // is really given back.
    Select("OptionButton");
    // Anything but "L" and "H" falls through to C, so a case with a new shortcut needs its own
    // branch here.
    const Key key = std::string(c.key) == "L"   ? Key::L
                    : std::string(c.key) == "H" ? Key::H
                                                : Key::C;
    Tap(key);
    Seconds(0.4);
    auto* dialog = Named<Dialog>(c.dialog);
    ASSERT_TRUE(dialog->GetDialogOpen());

    dialog->OnOk();
    EXPECT_TRUE(title->currentTitle()) << "OK gives the menu back at once";
    EXPECT_EQ(Selected(), "OptionButton");
    // Comes right after OK, with the fade-out still running. The menu is free, but this dialog is
    // not ready to open again.
    Tap(key);
    EXPECT_TRUE(title->currentTitle()) << "still fading out: the same dialog does not reopen";
    Seconds(0.4);
    Tap(key);
    EXPECT_FALSE(title->currentTitle()) << "reopens after the fade";
    Seconds(0.4);
    ASSERT_TRUE(dialog->GetDialogOpen());

    dialog->OnCancel();
    // Checks on both sides of the fade's end: after 15 frames there is no report yet, and after 6
    // more, at 0.35 s, it has come.
    Seconds(0.25);
    EXPECT_FALSE(title->currentTitle()) << "Cancel reports at the end of the fade";
    Seconds(0.1);
    EXPECT_TRUE(title->currentTitle());
    EXPECT_EQ(Selected(), "OptionButton");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TitleReportTest,
                         ::testing::Values(ReportCase{"Language", "L", "LanguageDialog"},
                                           ReportCase{"HowToPlay", "H", "HowToPlayDialog"},
                                           ReportCase{"Credit", "C", "CreditDialog"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MenuDialogCase {
    const char* button;
    const char* dialog;
};

class TitleMenuDialogTest : public TitleSceneTest,
                            public ::testing::WithParamInterface<MenuDialogCase> {};

// The score book and the settings give the selection back to their own menu button.
TEST_P(TitleMenuDialogTest, MenuButtonOpensItsDialogAndGetsTheSelectionBack) {
    const MenuDialogCase& c = GetParam();
    LoadTitle();
    UntilInput();
    Select(c.button);
    Tap(Key::Enter);
    Seconds(0.4);
    ASSERT_EQ(ShowingDialogs(), std::vector<std::string>{c.dialog});
    ASSERT_TRUE(Open(c.dialog));
    // Moves the selection away while the dialog is open. Otherwise the check after closing would
    // pass just because nothing had changed it.
    Select("StartButton");
    Named<Dialog>(c.dialog)->OnCancel();
    Seconds(0.4);
    EXPECT_EQ(Selected(), c.button);
    EXPECT_TRUE(title->currentTitle());
}

INSTANTIATE_TEST_SUITE_P(Menu, TitleMenuDialogTest,
                         ::testing::Values(MenuDialogCase{"ScoreButton", "ScoreDialog"},
                                           MenuDialogCase{"OptionButton", "OptionDialog"}),
                         [](const auto& info) { return std::string(info.param.dialog); });

struct CueCase {
    const char* name;
    Key key;
    const char* knownCue;  // the one SE cue the sound router can play
    bool plays;
};

class TitleCueTest : public TitleSceneTest, public ::testing::WithParamInterface<CueCase> {};

// Each opener plays its own cue: the run's first sound router knows one SE cue only (the
// title's own router is a later copy and steps aside), so the SE status tells which cue started.
TEST_P(TitleCueTest, OpenersPlayTheirCue) {
    const CueCase& c = GetParam();
    const auto sheets = dir / "sheets";
    std::filesystem::create_directories(sheets);
    // Writes a sheet with one cue, for example {"cues": {"pawsdropSE_click1": {"file":
    // "pawsdropSE_click1.wav"}}}. The stream is a temporary, so the file is flushed and closed at
    // the end of the statement, before the router reads it.
    std::ofstream(sheets / "se.json")
        << R"({"cues": {")" << c.knownCue << R"(": {"file": ")" << c.knownCue << R"(.wav"}}})";
    // The other two sheets are valid but hold no cues.
    std::ofstream(sheets / "bgm.json") << R"({"cues": {}})";
    std::ofstream(sheets / "cat.json") << R"({"cues": {}})";
    SoundManager* router = nullptr;
    // Has to happen before LoadTitle: the first router stays and the title's own one gives way, so
    // this order decides whose cue list counts.
    engine::Instantiate(engine::Template{"Build",
                                         [&](GameObject&) {
                                             // Hands the component out through `router`, since the
                                             // test needs to ask this router, and not the title's,
                                             // for its status.
                                             router =
                                                 CreateSoundManagerObject(
                                                     sheets.string(),
                                                     std::string(TEST_BINARY_DIR) + "/assets/sound")
                                                     .GetComponent<SoundManager>();
                                         }},
                        {});
    LoadTitle();
    UntilInput();
    Tap(c.key);
    // Read straight after the tap, without a wait that could let a short cue run out.
    EXPECT_EQ(router->GetStatus(SoundManager::SoundKind::SE) == engine::CueStatus::Playing,
              c.plays);
}

// Credit and Start appear twice: once with the cue they should play and once with the click they
// should not. In the second kind the router knows just the click, so its status stays off Playing.
INSTANTIATE_TEST_SUITE_P(
    Openers, TitleCueTest,
    ::testing::Values(CueCase{"CreditMeows", Key::C, "pawsdrop_SE_cat_merge2", true},
                      CueCase{"CreditDoesNotClick", Key::C, "pawsdropSE_click1", false},
                      CueCase{"LanguageClicks", Key::L, "pawsdropSE_click1", true},
                      CueCase{"HowToPlayClicks", Key::H, "pawsdropSE_click1", true},
                      CueCase{"StartMeows", Key::Enter, "pawsdrop_SE_cat_merge1", true},
                      CueCase{"StartDoesNotClick", Key::Enter, "pawsdropSE_click1", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the report test: the fade-out after OK holds back the same dialog, but not a
// different one.
TEST_F(TitleSceneTest, OkReportLetsAnotherDialogOpenAtOnce) {
    LoadTitle();
    UntilInput();
    Tap(Key::H);
    Seconds(0.4);
    Named<Dialog>("HowToPlayDialog")->OnOk();
    // No wait before this tap, so the book is still fading out when the credits are asked for.
    Tap(Key::C);
    Seconds(0.4);
    EXPECT_TRUE(Open("CreditDialog"));
}

// The Cancel half has to come first, because OK raises the quit request that the Cancel half
// expects to be unset.
TEST_F(TitleSceneTest, ExitConfirmationCancelSelectsExitAndOkQuits) {
    LoadTitle();
    UntilInput();
    Select("ExitButton");
    Tap(Key::Enter);
    Seconds(0.4);
    auto* confirm = Named<ConfirmationDialog>("ConfirmationDialog");
    ASSERT_TRUE(confirm->GetDialogOpen());
    EXPECT_EQ(confirm->contentText->text(),
              engine::StringTables::Get("TextData", "title_confirmation_gameEnd"));
    Select("StartButton");  // the player wandered off meanwhile
    confirm->OnCancel();
    Seconds(0.4);
    EXPECT_EQ(Selected(), "ExitButton");
    EXPECT_TRUE(title->currentTitle());
    EXPECT_FALSE(engine::Engine::quitRequested());

    // Opens the same confirmation by calling the title directly, with no button press.
    title->EndGame();
    Seconds(0.4);
    confirm->OnOk();
    EXPECT_TRUE(engine::Engine::quitRequested());
    EXPECT_FALSE(title->currentTitle()) << "nothing is restored before quitting";
}

// ---------------------------------------------------------------- rooms

struct RoomCase {
    const char* name;
    const char* roomNo;
    bool owner;
    std::vector<std::string> opens;  // of create, join, delete, leave, in that order of trying
};

class TitleRoomTest : public TitleSceneTest, public ::testing::WithParamInterface<RoomCase> {};

// Tries all four openers in turn for one room state and closes whatever opens, so one run shows
// the full set that this state allows.
TEST_P(TitleRoomTest, RoomOpenersFollowTheRoomState) {
    const RoomCase& c = GetParam();
    LoadTitle();
    UntilInput();
    // The room state is written straight into the shared Bridge fields, so no server is needed. It
    // is set before the openers run, which decide by it.
    Bridge::roomNo = c.roomNo;
    Bridge::roomOwner = c.owner;
    const std::pair<std::function<void(TitleManager&)>, const char*> openers[] = {
        {[](TitleManager& t) { t.ShowRoom(); }, "RoomDialog"},
        {[](TitleManager& t) { t.ShowJoinRoom(); }, "JoinRoomDialog"},
        {[](TitleManager& t) { t.ShowDelRoom(); }, "DelRoomDialog"},
        {[](TitleManager& t) { t.ShowExitRoom(); }, "ExitRoomDialog"},
    };
    std::vector<std::string> opened;
    for (const auto& [op, name] : openers) {
        op(*title);
        Seconds(0.4);
        // A refused opener leaves nothing open, so there is nothing to cancel and the loop goes
        // on.
        if (Open(name)) {
            opened.push_back(name);
            Named<Dialog>(name)->OnCancel();
            Seconds(0.4);
        }
        // The menu must be free again after each opener, refused or cancelled. If it were not, the
        // next one would be turned away for the wrong reason.
        ASSERT_TRUE(title->currentTitle()) << name;
    }
    EXPECT_EQ(opened, c.opens);
}

// The last case separates the two fields: with an empty number but the owner flag set, create
// still opens while join does not. So create goes by the number, and join looks at the flag too.
INSTANTIATE_TEST_SUITE_P(
    Rooms, TitleRoomTest,
    ::testing::Values(RoomCase{"NoRoom", "", false, {"RoomDialog", "JoinRoomDialog"}},
                      RoomCase{"Owner", "AB12CD34", true, {"DelRoomDialog"}},
                      RoomCase{"Member", "AB12CD34", false, {"ExitRoomDialog"}},
                      RoomCase{"OwnerWithoutNumber", "", true, {"RoomDialog"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The join window by keys: the number runs on from the first half into the second, Tab and
// Shift+Tab (and the pad) step between the halves and the password, and a pasted number fills
// both halves. The video system (dummy) holds SDL's clipboard.
class TitleJoinTest : public TitleSceneTest {
  protected:
    void SetUp() override {
        TitleSceneTest::SetUp();
        // SDL reads this hint when the video system starts, so it has to be set before
        // SDL_InitSubSystem. The dummy driver needs no display.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        TitleSceneTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Puts one text event in SDL's queue, as a keyboard or input method would, and runs a frame to
    // handle it. One event may carry several characters.
    static void Type(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The event was zeroed, and at most size - 1 bytes are copied, so the text stays
        // terminated. Longer text would be cut.
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
        Frames(1);
    }
    // The modifier goes down first and is let go after the key, so it is held through both frames
    // of the tap.
    static void TapWith(Key modifier, Key k) {
        ScriptedInput::PressKey(modifier);
        Tap(k);
        ScriptedInput::ReleaseKey(modifier);
        Frames(1);
    }
};

TEST_F(TitleJoinTest, TheNumberRunsOnTabStepsAndAPastedNumberFillsBothHalves) {
    LoadTitle();
    UntilInput();
    title->ShowJoinRoom();
    Seconds(0.4);
    auto* join = Named<JoinRoomDialog>("JoinRoomDialog");
    ASSERT_TRUE(join->GetDialogOpen());
    ASSERT_EQ(Selected(), "InputRoomNo1");

    // Three characters leave the first half one short, so the selection has to stay.
    Type("AB1");
    EXPECT_EQ(Selected(), "InputRoomNo1");
    Type("2C");  // the fourth character fills the first half; the fifth goes on
    EXPECT_EQ(join->inputRoomNo1->text(), "AB12");
    EXPECT_EQ(Selected(), "InputRoomNo2");
    Type("D34");
    EXPECT_EQ(join->inputRoomNo2->text(), "CD34");

    Tap(Key::Tab);
    EXPECT_EQ(Selected(), "InputPassword");
    Type("neko");
    // Looks at the text component that is drawn, not at the field's own text, which holds the real
    // password.
    EXPECT_EQ(join->inputPassword->textComponent()->text().find("neko"), std::string::npos)
        << "the password shows as dots";
    TapWith(Key::LeftShift, Key::Tab);
    EXPECT_EQ(Selected(), "InputRoomNo2");
    TapWith(Key::LeftShift, Key::Tab);
    EXPECT_EQ(Selected(), "InputRoomNo1");
    // Tab moves on by one field even though both halves are already full.
    Tap(Key::Tab);
    EXPECT_EQ(Selected(), "InputRoomNo2");

    // A pad cannot type: its d-pad moves between the fields being edited.
    const int pad = ScriptedInput::PlugPad(engine::PadFamily::DualSense);
    // Gives the engine frames to notice the new pad before its first button press.
    Frames(2);
    auto padTap = [pad](engine::PadButton b) {
        ScriptedInput::PressPadButton(pad, b);
        Frames(1);
        ScriptedInput::ReleasePadButton(pad, b);
        Frames(1);
    };
    padTap(engine::PadButton::DpadLeft);
    EXPECT_EQ(Selected(), "InputRoomNo1");
    padTap(engine::PadButton::DpadDown);
    EXPECT_EQ(Selected(), "InputPassword");
    padTap(engine::PadButton::DpadUp);
    // Up from the password may land on either half, so both are accepted.
    EXPECT_TRUE(Selected() == "InputRoomNo1" || Selected() == "InputRoomNo2") << Selected();
    EXPECT_EQ(join->inputRoomNo1->text(), "AB12") << "steering typed nothing";

    // Ctrl+V with an eight-character number (and the line break a copy often brings).
    join->ClearInputText();
    // The paste goes to the selected field, so the first half is chosen again before Ctrl+V.
    join->inputRoomNo1->Select();
    Frames(1);
    ASSERT_EQ(SDL_SetClipboardText("9876ZYXW\n"), 0) << SDL_GetError();
    TapWith(Key::LeftCtrl, Key::V);
    // The first four characters go to this half and the next four to the other; the line break
    // ends up in neither.
    EXPECT_EQ(join->inputRoomNo1->text(), "9876");
    EXPECT_EQ(join->inputRoomNo2->text(), "ZYXW");
    EXPECT_EQ(Selected(), "InputRoomNo2");
    // The line break must not act as Enter either, which could send or close the window.
    EXPECT_TRUE(join->GetDialogOpen());
}

TEST_F(TitleJoinTest, TheCreateWindowsNameNoticeGoesOnceANameIsTyped) {
    LoadTitle();
    UntilInput();
    title->ShowRoom();
    Seconds(0.4);
    auto* create = Named<RoomDialog>("RoomDialog");
    ASSERT_TRUE(create->GetDialogOpen());
    // Asks for a room while the name is still empty, which brings up the notice and leaves the
    // selection on the create button.
    create->SetRoom();
    const std::string notice = engine::StringTables::Get("TextData", "room_notice_name_empty");
    ASSERT_EQ(create->notice->text(), notice);
    ASSERT_EQ(Selected(), "CreateButton");
    Tap(Key::Tab);
    ASSERT_EQ(Selected(), "CloseButton");
    Tap(Key::Tab);
    ASSERT_EQ(Selected(), "InputRoomName") << "Tab wraps round to the first field";
    // One character is enough to clear the notice. It must also reach the field, which "Cats"
    // shows after the second event.
    Type("C");
    EXPECT_EQ(create->notice->text(), "");
    Type("ats");
    EXPECT_EQ(create->inputRoomName->text(), "Cats");
}

// ---------------------------------------------------------------- devices

TEST_F(TitleSceneTest, DeviceChangeWhileIdleRelabelsAndWhileADialogIsOpenIsDropped) {
    LoadTitle();
    UntilInput();
    auto* prompt = Named<engine::Image>("LanguagePrompt");
    ASSERT_NE(prompt, nullptr);
    const int pad = ScriptedInput::PlugPad(engine::PadFamily::DualShock4);
    Frames(2);

    Tap(Key::C);
    Seconds(0.4);
    ASSERT_TRUE(Open("CreditDialog"));
    // Any use of the pad makes it the current device; the press has no other effect that the test
    // looks for.
    ScriptedInput::PressPadButton(pad, engine::PadButton::RightStick);
    Frames(1);
    ScriptedInput::ReleasePadButton(pad, engine::PadButton::RightStick);
    Frames(1);
    // The device manager has switched, but Bridge::device has not: the change was noticed and then
    // dropped by the title because a dialog was open.
    EXPECT_EQ(InputDeviceManager::Instance->CurrentDeviceType(),
              InputDeviceManager::InputDeviceType::DualShock4);
    EXPECT_EQ(Bridge::device, "Keyboard") << "a change while a dialog is open is dropped";
    Named<Dialog>("CreditDialog")->OnCancel();
    Seconds(0.4);
    EXPECT_EQ(Bridge::device, "Keyboard") << "also after it closed";
    // An alpha of 0 hides the prompt, as is right while the keyboard counts as the device.
    EXPECT_FLOAT_EQ(prompt->color().a, 0);

    // Leaves Start, so that the selection going back there after the change can be seen.
    Select("ExitButton");
    // A second family is needed: the first pad is already the current device, so using it again
    // would be no change.
    const int xbox = ScriptedInput::PlugPad(engine::PadFamily::Xbox);
    Frames(2);
    ScriptedInput::PressPadButton(xbox, engine::PadButton::RightStick);
    Frames(1);
    ScriptedInput::ReleasePadButton(xbox, engine::PadButton::RightStick);
    Frames(1);
    EXPECT_EQ(Bridge::device, "Xbox");
    EXPECT_EQ(engine::SaveStore::LoadString("device", ""), "Xbox");
    EXPECT_FLOAT_EQ(prompt->color().a, 1) << "the prompts show for a pad";
    EXPECT_EQ(Selected(), "StartButton");
}

// The device announcement is taken while the logo still shows, unlike key presses, which wait for
// the start of input.
TEST_F(TitleSceneTest, FirstVisitHearsTheWatchersAnnouncementUnderTheLogo) {
    LoadTitle(false);
    ASSERT_EQ(engine::SaveStore::LoadString("device", ""), "");
    // Select runs a frame of its own. Choosing Exit makes the return to Start below a visible
    // change.
    Select("ExitButton");
    Frames(2);
    EXPECT_FALSE(title->startTitle()) << "the logo is still showing";
    EXPECT_EQ(Bridge::device, "Keyboard");
    EXPECT_EQ(engine::SaveStore::LoadString("device", ""), "Keyboard");
    EXPECT_EQ(Selected(), "StartButton");
}

// ---------------------------------------------------------------- the book

TEST_F(TitleSceneTest, BookTurnsPagesOneAtATimeWithoutWrapping) {
    LoadTitle();
    UntilInput();
    Tap(Key::H);
    Seconds(0.4);
    auto* book = Named<HowToPlayDialog>("HowToPlayDialog");
    ASSERT_TRUE(book->GetDialogOpen());
    // Takes page numbers from 1, as shown on screen, and turns them into the array's index from 0:
    // page 9 is obj[8].
    auto x = [book](int page) {
        return book->obj[static_cast<std::size_t>(page - 1)]->transform().position().x;
    };
    // U+3000 is the full-width space, so the slash is not surrounded by ordinary blanks.
    EXPECT_EQ(book->pageText->text(), "1\u3000/\u30009");

    // A refused turn starts no waiting time, so the Right press straight after it works.
    Tap(Key::LeftArrow);
    EXPECT_EQ(book->currentPage, 1) << "no page before the first";
    Tap(Key::RightArrow);
    Tap(Key::RightArrow);  // within the 0.4 s turn: dropped
    // The dropped press is not kept for later: the page stays at 2 and does not go on to 3.
    EXPECT_EQ(book->currentPage, 2);
    EXPECT_EQ(book->pageText->text(), "2\u3000/\u30009");
    Seconds(0.4);
    // Pages stand 18 units apart: a page already read waits at -18, the open one at 0 and one
    // still to come at +18.
    EXPECT_NEAR(x(1), -18, 1e-3);
    EXPECT_NEAR(x(2), 0, 1e-3);
    EXPECT_NEAR(book->obj[1]->transform().position().y, -0.5, 1e-3);

    // From page 2, seven of the ten presses turn a page and the last three meet the end. The wait
    // of 0.45 s outlasts the 0.4 s turn, so no press is dropped for being early.
    for (int i = 0; i < 10; ++i) {
        Tap(Key::RightArrow);
        Seconds(0.45);
    }
    EXPECT_EQ(book->currentPage, 9) << "no page after the last";
    EXPECT_EQ(book->pageText->text(), "9\u3000/\u30009");
    Tap(Key::LeftArrow);
    Seconds(0.45);
    EXPECT_EQ(book->currentPage, 8);
    // Turning back sends page 9 out on the right, where it stood before it was read.
    EXPECT_NEAR(x(9), 18, 1e-3);

    Tap(Key::DownArrow);
    EXPECT_EQ(Selected(), "CloseButton");
    EXPECT_EQ(book->currentPage, 8);
}

TEST_F(TitleSceneTest, BookClosesOnceForBothCancelKeysAndReopensOnPageOne) {
    LoadTitle();
    UntilInput();
    Tap(Key::H);
    Seconds(0.4);
    auto* book = Named<HowToPlayDialog>("HowToPlayDialog");
    int reports = 0;
    auto menuListener = book->FixDialog;
    // Counts the reports and still passes them on, so that the title gets its menu back and the
    // book can be opened again below.
    book->FixDialog = [&](Result r) {
        ++reports;
        menuListener(r);
    };
    Tap(Key::RightArrow);
    // Escape and H each ask for a close, here in the same frame and with a page still turning.
    // Together they must give one report.
    TapTogether(Key::Escape, Key::H);  // during the turn
    Seconds(0.5);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(book->GetDialogOpen());
    EXPECT_NEAR(book->obj[1]->transform().position().x, 0, 1e-3) << "the turn ran to its end";

    Tap(Key::H);
    Seconds(0.4);
    // The book had been closed on page 2. Opening it again puts the number and the page positions
    // back to the start.
    EXPECT_EQ(book->currentPage, 1);
    EXPECT_NEAR(book->obj[0]->transform().position().x, 0, 1e-3);
    EXPECT_NEAR(book->obj[1]->transform().position().x, 18, 1e-3);
}

// ---------------------------------------------------------------- credit and language

struct PadCloseCase {
    const char* name;
    const char* key;  // the shortcut that opens it
    const char* dialog;
    engine::PadButton second;
};

class TitlePadCloseTest : public TitleSceneTest,
                          public ::testing::WithParamInterface<PadCloseCase> {};

// The keyboard's Escape must leave these dialogs open, while South and one further pad button
// close them.
TEST_P(TitlePadCloseTest, PadButtonsCloseOnlyWithAPad) {
    const PadCloseCase& c = GetParam();
    LoadTitle();
    UntilInput();
    const Key key = std::string(c.key) == "L" ? Key::L : Key::C;
    Tap(key);
    Seconds(0.4);
    auto* dialog = Named<Dialog>(c.dialog);
    ASSERT_TRUE(dialog->GetDialogOpen());
    int reports = 0;
    auto menuListener = dialog->FixDialog;
    dialog->FixDialog = [&](Result r) {
        // Both closes have to report Cancel, whichever button started them.
        EXPECT_EQ(r, Result::Cancel);
        ++reports;
        menuListener(r);
    };
    Tap(Key::Escape);
    Seconds(0.4);
    EXPECT_TRUE(dialog->GetDialogOpen()) << "the dialog does not watch the Cancel action";

    const int pad = ScriptedInput::PlugPad(engine::PadFamily::Xbox);
    Frames(2);
    // Park the selection away from the close button, whose submit would add a close of its own.
    engine::EventSystem::current()->SetSelectedGameObject(nullptr);
    // Both buttons go down in one frame, and each one starts its own close. Unlike the book, which
    // reports once, these dialogs report twice.
    ScriptedInput::PressPadButton(pad, engine::PadButton::South);
    ScriptedInput::PressPadButton(pad, c.second);
    Frames(1);
    ScriptedInput::ReleasePadButton(pad, engine::PadButton::South);
    ScriptedInput::ReleasePadButton(pad, c.second);
    Seconds(0.4);
    EXPECT_EQ(reports, 2) << "each button starts a close";
    EXPECT_FALSE(dialog->GetDialogOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, TitlePadCloseTest,
    ::testing::Values(PadCloseCase{"Credit", "C", "CreditDialog", engine::PadButton::LeftShoulder},
                      PadCloseCase{"Language", "L", "LanguageDialog", engine::PadButton::North}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleSceneTest, LanguageDialogFocusesTheCurrentLanguageAndSwitches) {
    LoadTitle();
    UntilInput();
    auto* dialog = Named<LanguageDialog>("LanguageDialog");
    // A language with no button of its own, here "zh", falls back to the close button.
    const std::pair<const char*, const char*> cases[] = {
        {"ja", "JapaneseButton"}, {"en", "EnglishButton"}, {"zh", "CloseButton"}};
    for (const auto& [language, selected] : cases) {
        // Set before the dialog opens, since the focus is chosen at that time.
        Bridge::language = language;
        Tap(Key::L);
        EXPECT_EQ(Selected(), selected) << language;
        Seconds(0.4);
        dialog->OnCancel();
        Seconds(0.4);
    }
    // The loop ended on "zh"; starting from "ja" makes the change to "en" below a real one.
    Bridge::language = "ja";
    Tap(Key::L);
    Seconds(0.4);
    dialog->ChangeEnglish();
    // One choice has to reach three places: the shared field, the loaded string tables and the
    // saved setting.
    EXPECT_EQ(Bridge::language, "en");
    EXPECT_EQ(engine::StringTables::currentLocale(), "en");
    EXPECT_EQ(engine::SaveStore::LoadString("language", ""), "en");
    EXPECT_TRUE(dialog->GetDialogOpen()) << "the dialog stays open after a choice";
}

// ---------------------------------------------------------------- into the game and back

TEST_F(TitleSceneTest, StartReachesTheGameThroughTheTransitionAndBackStartsNoSecondLogin) {
    LoadTitle(false);
    Frames(1);
    ASSERT_NE(title->entryData.get(), nullptr) << "off-line: the account flow starts";
    // A copy of the callback, because the title that owns the entry data will be gone when the
    // test calls it.
    const auto login = title->entryData->complete;  // the flow keeps it past the scene
    ASSERT_TRUE(login);
    UntilInput();
    Tap(Key::Enter);  // the Start button holds the selection
    EXPECT_FALSE(title->currentTitle());
    EXPECT_TRUE(engine::SceneTransition::isRunning());
    // A second Enter during the transition must not upset it or start another one.
    Tap(Key::Enter);
    Seconds(0.3);
    EXPECT_EQ(engine::SceneManager::activeSceneName(), kTitleScene)
        << "loads behind the closed cover";
    // About 0.8 s after the start the scene has changed, although the cover may still be closed or
    // opening.
    Seconds(0.5);
    EXPECT_EQ(engine::SceneManager::activeSceneName(), kGameScene);
    Seconds(1);
    EXPECT_FALSE(engine::SceneTransition::isRunning()) << "the cover has opened again";

    // The login completes only now, with the title gone: it marks the run on-line, nothing more.
    ASSERT_FALSE(Bridge::onLine);
    // Must touch nothing of the old title scene, which no longer exists at this point.
    login(true);
    EXPECT_TRUE(Bridge::onLine);
    // Unlike LoadSceneNow, this load takes effect with the next frame, so the title is looked up
    // after it.
    engine::SceneManager::LoadScene(kTitleScene);
    Frames(1);
    title = Named<TitleManager>("TitleManager");
    ASSERT_NE(title, nullptr);
    // A further frame for the new title's start-up, where a second account flow would begin if the
    // run were not on-line.
    Frames(1);
    EXPECT_EQ(title->entryData.get(), nullptr) << "no second account flow";
    EXPECT_TRUE(Bridge::onLine);
    GameObject* roomOff = GameObject::Find("RoomOff");
    ASSERT_NE(roomOff, nullptr);
    EXPECT_NEAR(roomOff->transform().position().y, RoomManager::kOffShownY, 1e-3);
    EXPECT_FALSE(title->startTitle());
    // The new title has run just a couple of frames, so 2.1 s takes it past its 2 s wait.
    Seconds(2.1);
    EXPECT_TRUE(title->startTitle()) << "later visits take input after 2 s";
}

TEST_F(TitleSceneTest, LoginOnTheTitlePlacesTheRoomPanel) {
    LoadTitle(false);
    Frames(1);
    GameObject* roomOff = GameObject::Find("RoomOff");
    ASSERT_NE(roomOff, nullptr);
    const float placedByScene = roomOff->transform().position().y;
    // Makes sure that the panel does not already stand at its shown height; otherwise the check
    // after the login would prove nothing.
    ASSERT_NE(placedByScene, RoomManager::kOffShownY);
    // Calls the callback by hand, as a successful login would, so no server is needed.
    title->entryData->complete(true);  // before input starts: the listener tests no flag
    EXPECT_TRUE(Bridge::onLine);
    EXPECT_NEAR(roomOff->transform().position().y, RoomManager::kOffShownY, 1e-3);

    // The panel's buttons reach the room openers.
    UntilInput();
    // Fires the button's click event directly, which tests its link to the title without depending
    // on where the panel stands.
    Named<ButtonAction>("JoinRoomButton")->onClick.Invoke();
    Seconds(0.4);
    EXPECT_EQ(ShowingDialogs(), std::vector<std::string>{"JoinRoomDialog"});
}

// The very first start with our server: the account flow names the player after the title
// was made; the settings show that name, and so does the play screen.
TEST_F(TitleSceneTest, OnTheFirstStartTheSettingsAndThePlayScreenShowOneName) {
    // Has to be up before the title loads, since the account flow starts with the title's first
    // frames.
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    LoadTitle(false);
    // The login takes as long as the server's answer, so this waits for the flag and not for a
    // fixed time.
    ASSERT_TRUE(FramesUntil([] { return Bridge::onLine; })) << "no login";
    UntilInput();
    ExpectOneNameOnTheSettingsAndThePlayScreen();
}

TEST_F(TitleSceneTest, OnAFirstStartWithNoServerTheSettingsAndThePlayScreenShowOneName) {
    LoadTitle(false);
    // Here nothing is awaited but the logo: the account flow gets no answer, and the name still
    // has to be the same in both places.
    UntilInput();
    ExpectOneNameOnTheSettingsAndThePlayScreen();
}

// The hook takes a position counted from 0 and stores a number counted from 1, so 4 becomes 5.
// Before input starts the call is ignored and the number stays at 1.
TEST_F(TitleSceneTest, CatSetHookWaitsForInput) {
    LoadTitle();
    title->OnBlockValueChanged(4);
    EXPECT_EQ(Bridge::blockKindSelectNo, 1) << "ignored before input";
    UntilInput();
    title->OnBlockValueChanged(4);
    EXPECT_EQ(Bridge::blockKindSelectNo, 5);
}

}  // namespace
