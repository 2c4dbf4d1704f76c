// The settings dialog driven by keys on the virtual clock: the row cursor, the volume steppers
// at their ends, mutes that silence a kind while its step stays, the full-screen switch and
// the rename request.
#include "title/option_dialog.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/l10n/l10n.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "scenes/scenes.h"
#include "scenes/title_windows.h"
#include "sound/sound_manager.h"
#include "support/live_server.h"
#include "ui/button_action.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Key;
using engine::SaveStore;
using engine::ScriptedInput;
using Kind = SoundManager::SoundKind;

namespace {

// The sound router's gain for each volume step.
constexpr float kGain[] = {0,        0.004f,   0.006f,   0.008f,   0.01f,   0.01177f,
                           0.01384f, 0.01629f, 0.01917f, 0.02255f, 0.02653f};

// Each test calls Open itself, after it has put the volumes, names and servers it wants in place.
// Open fills the pointers below; the small readers then look at what a player would see or hear.
class OptionDialogTest : public OnlineFixture {
  protected:
    // Bridge and Screen hold static state that outlives a test, so every value the tests count on
    // is set here. The 1920 x 1080 metrics also give RowPoint its centre of 960, 540, and step 2
    // is the start that later expectations count from.
    void SetUp() override {
        OnlineFixture::SetUp();
        engine::Screen::SetMetrics(1920, 1080);
        engine::Screen::SetFullScreenState(false);
        engine::StringTables::Configure(
            {GAME_ASSET_DIR "/l10n", {"ja", "en", "zh"}, {"en", "ja"}, "ja"});
        Bridge::bgm = Bridge::se = 2;
        Bridge::bgmMute = Bridge::seMute = false;
        Bridge::playerName = "PLAYER";
    }
    // The full-screen state is static, so a test that ends switched on would hand it to the next
    // one. It is put back before the base fixture takes its own things down.
    void TearDown() override {
        engine::Screen::SetFullScreenState(false);
        OnlineFixture::TearDown();
    }

    // The title scene's pieces the dialog needs, then the dialog, opened as the title does.
    void Open() {
        // Open may run several times in one test, once per table row. Each run loads the scene
        // anew and looks its objects up again, so pointers taken before a call must not be used
        // after it.
        LoadScene("1_Title", [] {
            CreateSoundManagerObject();
            GameObject& cam = GameObject::Create("Main Camera");
            cam.SetTag("MainCamera");
            cam.transform().SetLocalPosition({0, 0, -10});
            // Half the view is 5.4 world units high, so 1080 pixels cover 10.8 units: 100 pixels
            // to a unit, the factor RowPoint uses.
            cam.AddComponent<engine::Camera>().SetOrthographicSize(5.4f);
            GameObject& inputObject = GameObject::Create("PlayerInput");
            auto& input = inputObject.AddComponent<engine::PlayerInput>(
                engine::InputActionSet::LoadFile(GAME_ASSET_DIR "/input/actions.json"));
            // The event system takes its actions from the PlayerInput above, so that object has to
            // exist first.
            GameObject::Create("EventSystem")
                .AddComponent<engine::EventSystem>()
                .SetActionInput(&input);
            GameObject& canvas = GameObject::Create("Canvas");
            canvas.AddComponent<engine::Canvas>();
            BuildOptionDialog(canvas);
        });
        sound = SoundManager::Instance;
        // As the title does at start-up.
        sound->SetVolume(Kind::BGM, Bridge::bgmMute ? 0 : Bridge::bgm);
        // A muted kind gets step 0 here while Bridge keeps its real step, so unmuting has a step
        // to go back to.
        sound->SetVolume(Kind::SE, Bridge::seMute ? 0 : Bridge::se);
        dialog = GameObject::Find("OptionDialog")->GetComponent<OptionDialog>();
        Frames(1);
        dialog->OpenDialog();
        dialog->FormatSelect();
        // Results pile up in the order the dialog reports them. Open does not clear them, so a
        // test that opens the dialog more than once and counts results clears them itself.
        dialog->FixDialog = [this](Dialog::DialogResult r) { results.push_back(r); };
        Frames(20);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(dialog->GetDialogOpen());
    }

    // The press and the release get a frame each, so the key is up again before the next Tap and a
    // second tap of the same key counts as a new press.
    static void Tap(Key key) {
        ScriptedInput::PressKey(key);
        engine::Engine::RunFrame();
        ScriptedInput::ReleaseKey(key);
        engine::Engine::RunFrame();
    }
    // Both keys go down before the one frame runs, so the dialog reads them together in that
    // frame.
    static void TapTogether(Key a, Key b) {
        ScriptedInput::PressKey(a);
        ScriptedInput::PressKey(b);
        engine::Engine::RunFrame();
        ScriptedInput::ReleaseKey(a);
        ScriptedInput::ReleaseKey(b);
        engine::Engine::RunFrame();
    }
    // FormatSelect brings the cursor back to row 0 from wherever it was, then each tap goes down
    // one row: row 3 takes three taps. The check at the end keeps a missed tap from being blamed
    // on the key under test.
    void GoToRow(int row) {
        dialog->FormatSelect();
        for (int i = 0; i < row; ++i) Tap(Key::DownArrow);
        ASSERT_EQ(dialog->selectNo(), row);
    }

    // Read at the source that plays the cue, past the step and the mute, so it tells what is heard
    // and not what the dialog shows.
    float Gain(Kind kind) const {
        return (kind == Kind::BGM ? sound->playerBGM : sound->playerSE)->cueSource->volume();
    }
    static OptionUpDown& Stepper(const char* name) {
        return *GameObject::Find(name)->GetComponent<OptionUpDown>();
    }
    // Segments light by switching their image objects on, so the count of active ones should equal
    // the step.
    static int LitSegments(const OptionUpDown& s) {
        int lit = 0;
        for (auto& segment : s.image) lit += segment->image->activeSelf() ? 1 : 0;
        return lit;
    }
    // The number is found as the stepper's first child, so the order of the children in the
    // window's layout matters here.
    static std::string StepLabel(const OptionUpDown& s) {
        return s.transform().GetChild(0).gameObject().GetComponent<engine::Text>()->text();
    }
    static bool Checked(const char* box) {
        return GameObject::Find(box)->GetComponent<CustomCheckBox>()->GetCheck();
    }
    // An empty string stands for no selection, which lets a test compare names without a null
    // check.
    static std::string Selected() {
        GameObject* o = engine::EventSystem::current()->currentSelectedGameObject();
        return o ? o->name() : "";
    }
    // The cursor hides by going transparent; its object stays in place, so its position can still
    // be read while this is 0.
    float CursorAlpha() const { return dialog->_moveCursor->color().a; }
    // The cursor's screen point on row `row` (overlay canvas, camera at the origin).
    static engine::Vector3 RowPoint(int row) {
        // Rows differ only in height. A row at y 1.5, for example, would give 540 + 150 = 690.
        return {960, 540 + OptionDialog::kRowPositions[row].y * 100, 0};
    }

    // Both are null until Open has run.
    SoundManager* sound = nullptr;
    OptionDialog* dialog = nullptr;
    std::vector<Dialog::DialogResult> results;
};

// The rows are laid out by the window's table, the cursor's stops by the dialog: they agree.
TEST_F(OptionDialogTest, EachRowsControlStandsWhereTheCursorStopsForIt) {
    Open();
    const char* controls[] = {"BGMMute", "BGMVolume", "SEMute", "SEVolume", "Full"};
    // The index into the names is the cursor's row. Only the height is compared, since the
    // controls need not share the cursor's x. The name row, 5, is left out: the cursor does not
    // stop there.
    for (int row = 0; row < 5; ++row)
        EXPECT_NEAR(GameObject::Find(controls[row])->transform().position().y, RowPoint(row).y,
                    0.01f)
            << controls[row];
}

TEST_F(OptionDialogTest, TheRowCursorFollowsTheKeys) {
    Open();
    EXPECT_EQ(Selected(), "ForcusDummy");
    EXPECT_EQ(CursorAlpha(), 1) << "the cursor's own prompt shows it on row 0";

    // Up on the top row stays there and does not wrap round to the name row.
    Tap(Key::UpArrow);
    EXPECT_EQ(dialog->selectNo(), 0);
    for (int row = 1; row <= 4; ++row) {
        Tap(Key::DownArrow);
        EXPECT_EQ(dialog->selectNo(), row);
        const auto at = dialog->_moveCursor->transform().position();
        EXPECT_NEAR(at.x, RowPoint(row).x, 0.01f);
        EXPECT_NEAR(at.y, RowPoint(row).y, 0.01f);
    }
    Tap(Key::DownArrow);  // onto the name row: the cursor hides where it was
    EXPECT_EQ(dialog->selectNo(), 5);
    EXPECT_EQ(CursorAlpha(), 0);
    EXPECT_EQ(Selected(), "ChangeNameButton");
    EXPECT_NEAR(dialog->_moveCursor->transform().position().y, RowPoint(4).y, 0.01f);

    // A row hook on row 5 moves the row but leaves the cursor hidden and the selection put.
    dialog->ForcusBGM();
    Frames(1);
    EXPECT_EQ(dialog->selectNo(), 1);
    EXPECT_EQ(CursorAlpha(), 0);
    EXPECT_EQ(Selected(), "ChangeNameButton");
    // The hidden cursor still follows the row: it has gone from row 4's point to row 1's.
    EXPECT_NEAR(dialog->_moveCursor->transform().position().y, RowPoint(1).y, 0.01f);

    GoToRow(5);
    Tap(Key::DownArrow);  // below the name row the selection may go on to the close button
    EXPECT_EQ(dialog->selectNo(), 5);
    EXPECT_EQ(CursorAlpha(), 0);

    GoToRow(5);
    Tap(Key::UpArrow);
    EXPECT_EQ(dialog->selectNo(), 4);
    EXPECT_EQ(CursorAlpha(), 1);
    EXPECT_EQ(Selected(), "ForcusDummy");
    EXPECT_NEAR(dialog->_moveCursor->transform().position().y, RowPoint(4).y, 0.01f);
}

// On a slow frame a player's taps can begin and end before the frame reads them: each is a row.
TEST_F(OptionDialogTest, EveryTapWithinOneFrameMovesTheCursorOneRow) {
    Open();
    // Nothing runs between the presses and releases, so the single frame below finds them all
    // waiting. Two taps must end on row 2; reading only the key's state at the frame would see no
    // key down at all.
    for (int taps : {1, 2}) {
        dialog->FormatSelect();
        for (int i = 0; i < taps; ++i) {
            ScriptedInput::PressKey(Key::DownArrow);
            ScriptedInput::ReleaseKey(Key::DownArrow);
        }
        engine::Engine::RunFrame();
        EXPECT_EQ(dialog->selectNo(), taps) << taps << " taps";
    }
}

TEST_F(OptionDialogTest, SteppersStopAtZeroAndTen) {
    // `key` is the name in the save store, `stored` the step before the press and `expected` the
    // step after it.
    struct Case {
        const char* name;
        const char* stepper;
        const char* key;
        int row, stored;
        Key press;
        int expected;
    };
    const Case cases[] = {
        {"BGM right at 10", "BGMVolume", "bgmVolume", 1, 10, Key::RightArrow, 10},
        {"BGM left at 0", "BGMVolume", "bgmVolume", 1, 0, Key::LeftArrow, 0},
        {"BGM left from 10", "BGMVolume", "bgmVolume", 1, 10, Key::LeftArrow, 9},
        {"BGM right from 0", "BGMVolume", "bgmVolume", 1, 0, Key::RightArrow, 1},
        {"SE right at 10", "SEVolume", "seVolume", 3, 10, Key::RightArrow, 10},
        {"SE left at 0", "SEVolume", "seVolume", 3, 0, Key::LeftArrow, 0},
        {"SE right from 9", "SEVolume", "seVolume", 3, 9, Key::RightArrow, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStore::SaveInt(c.key, c.stored);
        // Open reads the steps from Bridge, so Bridge is filled from the store before it. A kind
        // with nothing stored yet falls back to 2.
        Bridge::bgm = SaveStore::LoadInt("bgmVolume", 2);
        Bridge::se = SaveStore::LoadInt("seVolume", 2);
        Open();
        OptionUpDown& s = Stepper(c.stepper);
        // Checked before the press too, so that a case at an end really starts there: "right at
        // 10" proves nothing if the stepper opened at another step.
        EXPECT_EQ(LitSegments(s), c.stored);
        GoToRow(c.row);
        Tap(c.press);
        EXPECT_EQ(s.volume, c.expected);
        EXPECT_EQ(StepLabel(s), std::to_string(c.expected));
        EXPECT_EQ(LitSegments(s), c.expected);
        // -1 is no step, so a missing key cannot pass for one.
        EXPECT_EQ(SaveStore::LoadInt(c.key, -1), c.expected);
        const bool bgm = c.row == 1;
        EXPECT_EQ(bgm ? Bridge::bgm : Bridge::se, c.expected);
        // Compared exactly: left from 10 must give kGain[9], 0.02255.
        EXPECT_EQ(Gain(bgm ? Kind::BGM : Kind::SE), kGain[c.expected]);
    }
}

TEST_F(OptionDialogTest, AMutedKindPlaysAtStepZeroWhileItsStepMovesOn) {
    struct Case {
        const char* name;
        const char* box;
        const char* stepper;
        const char* muteKey;
        const char* volumeKey;
        int muteRow;
        Kind kind;
    };
    const Case cases[] = {
        {"BGM", "BGMMute", "BGMVolume", "bgmMute", "bgmVolume", 0, Kind::BGM},
        {"SE", "SEMute", "SEVolume", "seMute", "seVolume", 2, Kind::SE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before leaves its kind at step 4 in Bridge and in the store, so both are put
        // back to 2 for this one.
        Bridge::bgm = Bridge::se = 2;
        Bridge::bgmMute = Bridge::seMute = false;
        SaveStore::SaveInt("bgmVolume", 2);
        SaveStore::SaveInt("seVolume", 2);
        Open();
        GoToRow(c.muteRow);
        Tap(Key::Enter);
        EXPECT_TRUE(Checked(c.box));
        // The fallback is the opposite of what is expected, here and after unmuting, so the check
        // passes only if the value was really stored.
        EXPECT_TRUE(SaveStore::LoadBool(c.muteKey, false));
        EXPECT_TRUE(c.kind == Kind::BGM ? Bridge::bgmMute : Bridge::seMute);
        EXPECT_EQ(Gain(c.kind), 0);

        Tap(Key::DownArrow);  // the volume row of the same kind
        // Two steps up from 2 give 4. The stepper, its label, the store and Bridge all move on,
        // and only the gain stays at 0.
        Tap(Key::RightArrow);
        Tap(Key::RightArrow);
        OptionUpDown& s = Stepper(c.stepper);
        EXPECT_EQ(s.volume, 4);
        EXPECT_EQ(StepLabel(s), "4");
        EXPECT_EQ(LitSegments(s), 4);
        EXPECT_EQ(SaveStore::LoadInt(c.volumeKey, -1), 4);
        EXPECT_EQ(c.kind == Kind::BGM ? Bridge::bgm : Bridge::se, 4);
        EXPECT_EQ(Gain(c.kind), 0) << "still silent while muted";

        Tap(Key::UpArrow);
        Tap(Key::Enter);  // unmute: the new step is heard
        EXPECT_FALSE(Checked(c.box));
        EXPECT_FALSE(SaveStore::LoadBool(c.muteKey, true));
        // Unmuting brings back step 4, gain 0.01, and not the step 2 that was set when the mute
        // began.
        EXPECT_EQ(Gain(c.kind), kGain[4]);
    }
}

TEST_F(OptionDialogTest, KeysThatHaveNoEffectOnARow) {
    Open();
    struct Case {
        int row;
        Key press;
    };
    const Case cases[] = {{0, Key::LeftArrow},  {0, Key::RightArrow}, {2, Key::LeftArrow},
                          {2, Key::RightArrow}, {4, Key::RightArrow}, {5, Key::LeftArrow},
                          {1, Key::Enter},      {3, Key::Enter}};
    // One open dialog serves all the cases, so a change that slips through in one also shows in
    // those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " key " << int(c.press));
        GoToRow(c.row);
        Tap(c.press);
        EXPECT_EQ(Stepper("BGMVolume").volume, 2);
        EXPECT_EQ(Stepper("SEVolume").volume, 2);
        EXPECT_FALSE(Checked("BGMMute"));
        EXPECT_FALSE(Checked("SEMute"));
        EXPECT_FALSE(engine::Screen::fullScreen());
        // Stricter than the step check above: even writing the unchanged 2 back to the store would
        // fail here.
        EXPECT_FALSE(SaveStore::HasKey("bgmVolume"));
        EXPECT_TRUE(dialog->GetDialogOpen());
    }
}

// Up is handled first: it leaves the mute row 2 for the BGM volume row 1, where right then takes
// the step from 2 to 3. In the other order right would do nothing on row 2 and the step would stay
// 2.
TEST_F(OptionDialogTest, ADiagonalPressActsOnBothAxesInOrder) {
    Open();
    GoToRow(2);
    TapTogether(Key::UpArrow, Key::RightArrow);
    EXPECT_EQ(dialog->selectNo(), 1);
    EXPECT_EQ(Stepper("BGMVolume").volume, 3);
    EXPECT_EQ(Bridge::bgm, 3);
}

TEST_F(OptionDialogTest, TheFullScreenRowSwitchesWithoutStoringTheChoice) {
    Open();
    GoToRow(4);
    Tap(Key::Enter);
    EXPECT_TRUE(Checked("Full"));
    EXPECT_TRUE(engine::Screen::fullScreen());
    Tap(Key::Enter);
    EXPECT_FALSE(Checked("Full"));
    EXPECT_FALSE(engine::Screen::fullScreen());
    // Neither the box's object name nor the setting's own name may turn up as a key in the store.
    EXPECT_FALSE(SaveStore::HasKey("Full"));
    EXPECT_FALSE(SaveStore::HasKey("fullScreen"));
}

TEST_F(OptionDialogTest, CancelClosesButNotWhileTheNameIsBeingTyped) {
    Open();
    auto* field = GameObject::Find("InputName")->GetComponent<engine::InputField>();
    field->Select();
    Frames(1);
    ASSERT_TRUE(field->isFocused());
    Tap(Key::Backspace);  // deletes a letter of the name
    // Long enough for a close to have finished, so a dialog that took the key as a cancel would be
    // seen closed below.
    Frames(30);
    EXPECT_TRUE(dialog->GetDialogOpen());
    EXPECT_EQ(field->text(), "PLAYE");
    Tap(Key::Escape);  // ends the edit only
    Frames(30);
    EXPECT_FALSE(field->isFocused());
    EXPECT_TRUE(dialog->GetDialogOpen());

    // Takes the selection off the name field and back to the rows, so the next Escape is meant for
    // the dialog.
    dialog->FormatSelect();
    Frames(1);
    Tap(Key::Escape);
    Frames(30);
    EXPECT_FALSE(dialog->GetDialogOpen());
    // Exactly one result: the two keys typed into the field reported nothing.
    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::Cancel});
}

TEST_F(OptionDialogTest, RenameOutcomes) {
    struct Case {
        const char* name;
        ScriptedServer::Answer answer;
        std::string typed;
        bool renamed;
    };
    // The second case has an empty body and still counts as accepted, so a rename goes by the
    // status and needs no readable reply.
    const Case cases[] = {
        {"accepted", {200, "{}"}, "Tama", true},
        {"accepted, empty name", {200, ""}, "", true},
        {"refused", {403, "{}"}, "Tama", false},
        {"server error", {500, "{}"}, "Tama", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer web;
        web.Script("changeName.php", {c.answer});
        Bridge::playerID = 12;
        Bridge::playerName = "PLAYER";
        // The old name is in Bridge and in the store beforehand, so a refused rename can be shown
        // to leave both alone.
        SaveStore::SaveString("playerName", "PLAYER");
        results.clear();
        Open();
        auto* field = GameObject::Find("InputName")->GetComponent<engine::InputField>();
        field->SetText(c.typed);
        // Goes through the button's own handler, so its link to the rename is tested as well.
        GameObject::Find("ChangeNameButton")->GetComponent<ButtonAction>()->onClick.Invoke();
        ASSERT_TRUE(FramesUntilIdle());
        Frames(30);

        const auto seen = web.seen();
        ASSERT_EQ(seen.size(), 1u);
        // The whole text is compared, so the order of the fields counts, and the id goes out as a
        // number. The typed name is pasted in as it is, so names in the table must need no JSON
        // escaping.
        EXPECT_EQ(seen[0].body, R"({"player":"","code":")" + Bridge::code +
                                    R"(","playerID":12,"cName":")" + c.typed + R"("})");
        const std::string name = c.renamed ? c.typed : "PLAYER";
        EXPECT_EQ(Bridge::playerName, name);
        // The fallback "?" tells a missing key from the empty name that the second case stores.
        EXPECT_EQ(SaveStore::LoadString("playerName", "?"), name);
        EXPECT_EQ(dialog->playerName->text(), name);
        EXPECT_EQ(dialog->GetDialogOpen(), !c.renamed);
        EXPECT_EQ(results.size(), c.renamed ? 1u : 0u);
        // EXPECT lets the test go on after a wrong count, so results[0] is read only where a
        // result is due.
        if (c.renamed) {
            EXPECT_EQ(results[0], Dialog::DialogResult::OK);
        }
    }
}

TEST_F(OptionDialogTest, RenameOnOurServerTakesTheFieldAsItIsWhenTheReplyArrives) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('r');

    Open();
    auto* field = GameObject::Find("InputName")->GetComponent<engine::InputField>();
    field->SetText("Mike");
    dialog->SetName();
    field->SetText("Mikeneko");  // typed on while the request is out
    ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::OK});
    // The request went out with "Mike", but what is kept is the field's text at the moment the
    // reply is handled.
    EXPECT_EQ(Bridge::playerName, "Mikeneko");
    EXPECT_EQ(SaveStore::LoadString("playerName", ""), "Mikeneko");
    EXPECT_EQ(dialog->playerName->text(), "Mikeneko");
    Frames(30);
    EXPECT_FALSE(dialog->GetDialogOpen());
}

}  // namespace

namespace {

// The name row's words, as drawn, keep to their boxes in every language, each on one line.
TEST_F(OptionDialogTest, TheNameRowsWordsFitTheirBoxesOnOneLine) {
    // With no name the field shows its placeholder, which is one of the two texts measured here.
    Bridge::playerName = "";
    RegisterScenes();  // the game's own face, which is wider than the engine's
    Open();
    for (const char* locale : {"ja", "en", "zh"}) {
        ASSERT_TRUE(engine::StringTables::SetCurrentLocale(locale));
        // The drawn sizes below come from drawing, so the screen is drawn again after each change
        // of language.
        ASSERT_TRUE(engine::Renderer::CaptureScreen());
        GameObject& field = *GameObject::Find("InputName");
        GameObject& button = *GameObject::Find("ChangeNameButton");
        for (engine::Transform* t :
             {field.transform().Find("Placeholder"), button.transform().Find("Text")}) {
            ASSERT_NE(t, nullptr);
            const engine::Text& text = *t->gameObject().GetComponent<engine::Text>();
            const engine::Rect own = engine::RectTransform::Of(t->gameObject()).rect();
            const std::string what = std::string(locale) + " \"" + text.text() + "\"";
            EXPECT_GT(text.drawnSize().x, 0) << what;
            EXPECT_LE(text.drawnSize().x, own.width + 0.5f) << what << " is cut off";
            // One line stays below 1.6 font sizes and two do not: at size 30 the limit is 48,
            // while two lines need about 60.
            EXPECT_LT(text.drawnSize().y, text.fontSize() * 1.6f) << what << " wraps";
        }
    }
    // The language and the default font are static, so they are put back for the tests that
    // follow.
    engine::StringTables::SetCurrentLocale("ja");
    engine::Renderer::SetDefaultFont({});
}

}  // namespace
