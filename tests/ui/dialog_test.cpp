// The dialog framework on the virtual clock: the state table, when results are reported, the
// sounds, the confirmation texts, and the old stand-alone overlay.
#include "ui/dialog.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/l10n/l10n.h"
#include "engine/time/time.h"
#include "sound/sound_manager.h"
#include "support/ui_fixture.h"
#include "ui/button_action.h"

using namespace engine;
using Result = Dialog::DialogResult;

namespace {
// A second of silence as a WAV file.
void WriteWav(const std::filesystem::path& path) {
    // At 8000 samples a second, with one channel of one byte each, a second of sound takes exactly
    // as many bytes as the sample rate.
    const std::uint32_t rate = 8000, bytes = rate;
    std::ofstream f(path, std::ios::binary);
    // Both helpers write a value's bytes in host order, which matches the little-endian fields of
    // a WAV file on a little-endian host.
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for the WAVE tag, 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    // The second rate is the bytes per second, equal to the sample rate because a frame is a
    // single byte.
    u32(rate);
    u16(1);
    u16(8);
    f.write("data", 4);
    u32(bytes);
    // 8-bit PCM samples are unsigned, so silence is the midpoint 0x80 and not zero.
    f.write(std::string(bytes, '\x80').data(), bytes);
}
}  // namespace

class DialogTest : public UiFixture {
  protected:
    // A sound manager whose SE sheet knows only `cues`: a cue it lacks plays as an error, so the
    // SE status tells whether the right cue was started.
    void MakeSoundManager(const std::vector<std::string>& cues) {
        // Each test gets a folder under its own name, so one test's cue sheet cannot be read by
        // another.
        const auto dir = std::filesystem::path(TEST_BINARY_DIR) / "ui_dialog_sounds" /
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
        WriteWav(dir / "tone.wav");
        std::string se = R"({"cues": {)";
        // The comma goes in front of every entry but the first, so an empty list still gives the
        // valid sheet {"cues": {}}.
        for (std::size_t i = 0; i < cues.size(); ++i)
            se += (i ? "," : "") + ("\"" + cues[i] + "\": {\"file\": \"tone.wav\"}");
        se += "}}";
        // These streams are temporaries and close at the end of their statements, so the three
        // sheets are completely written before the sound manager is built below.
        std::ofstream(dir / "se.json") << se;
        std::ofstream(dir / "bgm.json") << R"({"cues": {}})";
        std::ofstream(dir / "cat.json") << R"({"cues": {}})";
        // As in a scene: the sheet list reads its folders in its creation step.
        Built([&] {
            sound =
                CreateSoundManagerObject(dir.string(), dir.string()).GetComponent<SoundManager>();
        });
    }

    // The window as the scenes build it: canvas group on the root, child 1 the frame, a focus
    // button inside.
    template <class D = Dialog>
    D& MakeDialog(const std::string& name) {
        auto& root = MakeRect(name, *canvasObject, {0, 0}, {1920, 1080});
        root.AddComponent<CanvasGroup>();
        // Back has to be made before Frame, since the order of creation is what gives the frame
        // child index 1.
        MakeRect("Back", root, {0, 0}, {1920, 1080}).AddComponent<Image>();
        frameObject = &MakeRect("Frame", root, {0, 0}, {800, 500});
        frameObject->AddComponent<Image>();
        // focus and frameObject are overwritten on every call, so after a second dialog is made
        // Scale() and focus refer to that one.
        focus = &MakeButton<ButtonAction>("OkButton", {0, -100}, {200, 80}, frameObject);
        auto& d = root.AddComponent<D>();
        d.forcusSelectButton = focus;
        return d;
    }

    CueStatus SE() { return sound->GetStatus(SoundManager::SoundKind::SE); }
    float Alpha(Dialog& d) { return d.GetComponent<CanvasGroup>()->alpha(); }
    bool Blocks(Dialog& d) { return d.GetComponent<CanvasGroup>()->blocksRaycasts(); }
    float Scale() { return frameObject->transform().localScale().x; }

    SoundManager* sound = nullptr;
    GameObject* frameObject = nullptr;
    ButtonAction* focus = nullptr;
    std::vector<Result> reports;
};

// Walks one dialog through open, OK, open and Cancel, with both fades lasting 0.3 s, which is 18
// frames. Checking at 17 and then at 18 frames pins the exact frame in which the state flips.
// While opening, the open flag and the pointer blocking stay down until the fade is complete;
// while closing, they stay up until it is complete.
TEST_F(DialogTest, StatesFollowTheFadesAndTheListenerHearsWhenTheTableSays) {
    MakeSoundManager({"pawsdropSE_01_cancelA"});
    Dialog& d = MakeDialog("OptionDialog");
    Frames(1);  // the scale tween of length 0 applies on the first update
    struct Expect {
        const char* state;
        float alphaMin, alphaMax;
        bool blocks, open;
        float scaleMin, scaleMax;
    };
    // Takes ranges because a sample in mid-fade depends on the easing. The scale gets a small
    // tolerance for float rounding, while the alpha ends are compared exactly at 0 and 1.
    auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.state);
        EXPECT_GE(Alpha(d), e.alphaMin);
        EXPECT_LE(Alpha(d), e.alphaMax);
        EXPECT_EQ(Blocks(d), e.blocks);
        EXPECT_EQ(d.GetDialogOpen(), e.open);
        EXPECT_GE(Scale(), e.scaleMin - 1e-5f);
        EXPECT_LE(Scale(), e.scaleMax + 1e-5f);
    };
    check({"Closed", 0, 0, false, false, 0.9f, 0.9f});

    d.OpenDialog();
    d.FixDialog = [&](Result r) {
        reports.push_back(r);
        // The listener checks the dialog from inside the call, since the order of report, sound
        // and flag changes cannot be seen once the call has returned.
        if (r == Result::OK) {
            EXPECT_TRUE(d.GetDialogOpen()) << "OK comes before the fade";
            EXPECT_EQ(SE(), CueStatus::Stop) << "and before the sound";
        } else {
            EXPECT_FALSE(d.GetDialogOpen()) << "Cancel comes after the flag is down";
            EXPECT_FALSE(Blocks(d)) << "and pointer input is off";
        }
    };
    EXPECT_EQ(eventSystem->currentSelectedGameObject(), &focus->gameObject())
        << "the selection moves in before the fade";
    Frames(9);
    check({"Opening", 0.5f, 0.99f, false, false, 0.91f, 0.99f});
    Frames(8);
    check({"Opening, last frame", 0.9f, 0.999f, false, false, 0.9f, 0.9999f});
    Frames(1);
    check({"Open", 1, 1, true, true, 1, 1});
    EXPECT_EQ(SE(), CueStatus::Stop) << "opening plays nothing";

    d.OnOk();
    EXPECT_EQ(reports, (std::vector<Result>{Result::OK}));
    EXPECT_EQ(SE(), CueStatus::Prep) << "the cancel cue starts on close, after the report";
    Frames(1);
    Frames(8);
    check({"Closing after OK", 0.2f, 0.9f, true, true, 0.91f, 0.99f});
    Frames(9);
    check({"Closed again", 0, 0, false, false, 0.9f, 0.9f});
    // The end of the fade after OK adds no second report; only a close by Cancel reports at that
    // point.
    EXPECT_EQ(reports.size(), 1u);

    // The listener is not installed again here, yet the Cancel below still reaches it, so opening
    // must leave FixDialog as it was.
    d.OpenDialog();
    Frames(18);
    check({"Open again", 1, 1, true, true, 1, 1});
    d.OnCancel();
    Frames(17);
    check({"Closing after Cancel", 0, 0.1f, true, true, 0.9f, 0.91f});
    EXPECT_EQ(reports.size(), 1u) << "Cancel waits for the end of the fade";
    Frames(1);
    check({"Closed after Cancel", 0, 0, false, false, 0.9f, 0.9f});
    EXPECT_EQ(reports, (std::vector<Result>{Result::OK, Result::Cancel}));
}

// Each close call runs its own 18-frame fade and a running one does not absorb it. OnCancel starts
// at frame 0 and reports at frame 18; CloseDialog starts at frame 6 and reports Cancel at 6 + 18 =
// 24. OnOk reports at once and adds nothing later, which leaves one OK and two Cancels.
TEST_F(DialogTest, CloseCallsDuringAClosingFadeReportAgain) {
    MakeSoundManager({"pawsdropSE_01_cancelA"});
    Dialog& d = MakeDialog("MenuDialog");
    d.OpenDialog();
    d.FixDialog = [&](Result r) { reports.push_back(r); };
    Frames(18);

    d.OnCancel();
    Frames(6);
    d.CloseDialog();
    d.OnOk();
    EXPECT_EQ(reports, (std::vector<Result>{Result::OK})) << "OK at once, even while closing";
    Frames(12);  // the first fade ends
    EXPECT_EQ(reports, (std::vector<Result>{Result::OK, Result::Cancel}));
    Frames(6);  // the second fade ends
    EXPECT_EQ(reports, (std::vector<Result>{Result::OK, Result::Cancel, Result::Cancel}));
    EXPECT_FALSE(d.GetDialogOpen());

    // The earlier reports are dropped so that the single Cancel from the closed dialog can be
    // compared alone. The alpha must stay 0 throughout, since there is nothing to fade out.
    reports.clear();
    d.OnCancel();  // on a closed dialog: only the sound, and Cancel 0.3 s later
    Frames(17);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(Alpha(d), 0);
    Frames(1);
    EXPECT_EQ(reports, (std::vector<Result>{Result::Cancel}));
}

TEST_F(DialogTest, AListenerMayReopenTheDialogFromInsideTheReport) {
    MakeSoundManager({"pawsdropSE_01_cancelA"});
    Dialog& d = MakeDialog("ScoreDialog");
    int second = 0;
    d.OpenDialog();
    d.FixDialog = [&](Result r) {
        reports.push_back(r);
        d.OpenDialog();
        // This assignment replaces the listener while it is still running, so it comes last and
        // nothing captured is used after it.
        d.FixDialog = [&](Result) { ++second; };  // replaces the running listener
    };
    Frames(18);
    d.OnCancel();
    Frames(18);
    ASSERT_EQ(reports, (std::vector<Result>{Result::Cancel}));
    // The reopening began inside the report, but the flag only goes up when the opening fade ends
    // 18 frames later.
    EXPECT_FALSE(d.GetDialogOpen());
    Frames(18);
    EXPECT_TRUE(d.GetDialogOpen()) << "a normal opening";
    EXPECT_EQ(Alpha(d), 1);
    EXPECT_FLOAT_EQ(Scale(), 1);
    EXPECT_TRUE(Blocks(d));
    d.OnOk();
    EXPECT_EQ(second, 1) << "a later close reports to the listener installed last";
    EXPECT_EQ(reports.size(), 1u);
}

// The first tap takes three frames, so it ends 5 + 3 = 8 frames into the 18-frame fade. The button
// sits at (0, -100) in a centred frame, so that is also its place on the canvas.
TEST_F(DialogTest, TheWindowTakesThePointerOnlyOnceOpen) {
    MakeSoundManager({"pawsdropSE_01_cancelA"});
    Dialog& d = MakeDialog("ConfirmationDialog");
    int clicks = 0;
    focus->onClick.AddListener([&] { ++clicks; });
    d.OpenDialog();
    Frames(5);
    Tap({0, -100});
    EXPECT_EQ(clicks, 0) << "during the opening fade the window takes no pointer input";
    Frames(18);
    Tap({0, -100});
    EXPECT_EQ(clicks, 1);
}

// The sheet holds only the move cue, so a request for another cue would show up as Error. That is
// why the last check has to rule out Error as well as Stop.
TEST_F(DialogTest, KeyMoveSoundsOnlyWhileOpenExceptOnTheConfirmation) {
    MakeSoundManager({"pawsdropSE_01_decideB"});
    Dialog& plain = MakeDialog("HowToPlayDialog");
    auto& confirm = MakeDialog<ConfirmationDialog>("ConfirmationDialog");
    Frames(1);
    plain.KeyMove();
    Frames(1);
    EXPECT_EQ(SE(), CueStatus::Stop) << "closed: no sound";
    confirm.KeyMove();
    Frames(1);
    EXPECT_NE(SE(), CueStatus::Stop) << "the confirmation's sound plays while closed";
    EXPECT_NE(SE(), CueStatus::Error) << "and it is the move cue";
}

TEST_F(DialogTest, ConfirmationTextsByLocation) {
    MakeSoundManager({});
    // No files: the texts come from the entries added below.
    StringTables::Configure({(std::filesystem::path(TEST_BINARY_DIR) / "no_tables").string(),
                             {"ja", "en"},
                             {"en"},
                             "en"});
    StringTables::AddEntries("TextData", "en",
                             {{"title_confirmation", "Confirm"},
                              {"title_confirmation_gameEnd", "Quit the game?"},
                              {"game_back_title", "Back to the title?"},
                              {"game_restart", "Play again?"}});
    StringTables::AddEntries("TextData", "ja", {{"game_restart", "もう一度遊びますか？"}});
    auto& d = MakeDialog<ConfirmationDialog>("ConfirmationDialog");
    auto& title = MakeRect("Title", *frameObject, {0, 200}, {600, 80}).AddComponent<Text>();
    auto& content = MakeRect("Content", *frameObject, {0, 0}, {600, 200}).AddComponent<Text>();
    d.titleText = &title;
    d.contentText = &content;
    using L = ConfirmationDialog::Location;
    struct Case {
        int location;
        const char* title;
        const char* content;
    };
    // The order matters: locations 3 and -1 come after 2 and change nothing, so "Play again?" is
    // what the previous case left behind. Placed first, they would find other texts.
    for (Case c : {Case{0, "Confirm", "Quit the game?"}, Case{1, "Confirm", "Back to the title?"},
                   Case{2, "Confirm", "Play again?"}, Case{3, "Confirm", "Play again?"},
                   Case{-1, "Confirm", "Play again?"}}) {
        d.SetConfirmation(static_cast<L>(c.location));
        EXPECT_EQ(title.text(), c.title) << c.location;
        EXPECT_EQ(content.text(), c.content) << c.location << ": outside 0..2 keeps the last texts";
    }
    // Japanese has only the game_restart entry, so the content changes language while the title is
    // taken from the English fallback.
    StringTables::SetCurrentLocale("ja");
    d.SetConfirmation(L::GameRestart);
    EXPECT_EQ(content.text(), "もう一度遊びますか？");
    EXPECT_EQ(title.text(), "Confirm") << "a key the locale lacks falls back";
}

// Unlike Dialog, the three calls report straight away in call order, and Close does so before its
// fade rather than after it. NextTitle arrives as Home.
TEST_F(DialogTest, GameDialogReportsItsOwnResultsAndRemovesItselfAfterClosing) {
    MakeSoundManager({});
    auto& root = MakeRect("GameDialog", *canvasObject, {0, 0}, {800, 600});
    auto& group = root.AddComponent<CanvasGroup>();
    group.SetAlpha(0.25f);
    MakeRect("a", root, {0, 0}, {10, 10});
    MakeRect("b", root, {0, 0}, {10, 10});
    auto& d = root.AddComponent<GameDialog>();
    std::vector<GameDialog::DialogResult> got;
    d.FixDialog = [&](GameDialog::DialogResult r) { got.push_back(r); };
    Frames(1);
    EXPECT_EQ(group.alpha(), 0.25f) << "the first frame leaves the scene's alpha";
    d.Open();
    EXPECT_EQ(group.alpha(), 1);
    EXPECT_TRUE(group.blocksRaycasts());
    d.NextTitle();
    d.Restart();
    // Starting from half speed makes it visible that Close puts the time scale back to 1.
    Time::SetTimeScale(0.5f);
    d.Close();
    EXPECT_EQ(Time::timeScale(), 1);
    using G = GameDialog::DialogResult;
    EXPECT_EQ(got, (std::vector<G>{G::Home, G::Restart, G::Close}));
    // The reference is taken before the object goes, because root, group and d all dangle once the
    // fade has ended. It turns false on destruction, which must come at frame 18 and not at 17.
    ObjectRef alive(&root);
    Frames(17);
    EXPECT_TRUE(alive);
    Frames(1);
    EXPECT_FALSE(alive) << "destroyed when the 0.3 s fade ends";
}
