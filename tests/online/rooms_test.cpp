// Score rooms: the panel's texts and placements, and the create, join, leave and delete
// dialogs against our server over TLS.
#include <gtest/gtest.h>

#include "engine/l10n/l10n.h"
#include "engine/platform/screen.h"
#include "online/room_manager.h"
#include "online/server_request.h"
#include "scenes/title_windows.h"
#include "support/live_server.h"
#include "ui/button_action.h"

using engine::GameObject;
using engine::SaveStore;
using engine::Vector3;

namespace {

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. The message carries the name, so a missing object can be told from the log.
template <class T>
T& Named(const std::string& name) {
    GameObject* o = GameObject::Find(name);
    EXPECT_NE(o, nullptr) << name;
    return *o->GetComponent<T>();
}

// Builds the title's room windows without the rest of the title. A test opens a dialog, fills its
// fields, calls the action behind its button and runs frames until results has an entry. Refused
// or failed requests add none, so those tests wait for idle.
class RoomsTest : public OnlineFixture {
  protected:
    // The screen, the safe area and the string tables have to be in place before the scene is
    // loaded, because building the panels depends on them.
    void SetUp() override {
        OnlineFixture::SetUp();
        // With the origin in the middle, 1920 by 1080 gives the corners at 960 and 540 on either
        // side.
        engine::Screen::SetMetrics(1920, 1080);
        // The safe area as the start-up hook computes it for this screen: the panels are
        // pinned to its top edge.
        Bridge::screenMinSize = {-960, -540};
        Bridge::screenMaxSize = {960, 540};
        // Japanese is the language in use, which is why the notices below are compared with
        // Japanese texts.
        engine::StringTables::Configure(
            {GAME_ASSET_DIR "/l10n", {"ja", "en", "zh"}, {"en", "ja"}, "ja"});
        LoadScene("1_Title", [] {
            GameObject::Create("EventSystem").AddComponent<engine::EventSystem>();
            GameObject& canvas = GameObject::Create("Canvas");
            canvas.AddComponent<engine::Canvas>();
            // The title's busy overlay, as the framework expects it: group, two children.
            GameObject& loading = GameObject::Create("LoadingDialog", &canvas);
            loading.AddComponent<engine::CanvasGroup>();
            GameObject::Create("Dim", &loading);
            engine::RectTransform::Of(GameObject::Create("Frame", &loading));
            loading.AddComponent<LoadingDialog>();
            // The panel's buttons get empty handlers; the tests open each dialog themselves
            // through Open.
            BuildRoomManager(canvas, {{"CreateRoom", [] {}},
                                      {"JoinRoom", [] {}},
                                      {"ExitRoom", [] {}},
                                      {"DelRoom", [] {}}});
        });
        // Taken after the load, since the object belongs to the scene and exists only as long as
        // it does.
        manager = &Named<RoomManager>("RoomManager");
    }

    // Opens a dialog as the title does and records what it reports.
    template <class D>
    D& Open(const std::string& name) {
        D& d = Named<D>(name);
        d.OpenDialog();
        // Set after opening and before any frame, so no result can be missed. Earlier results are
        // kept: a test that opens a second dialog has to clear them, or its wait ends at once.
        d.FixDialog = [this](Dialog::DialogResult r) { results.push_back(r); };
        // Opening takes some frames; twenty are enough for the dialog to count as open.
        Frames(20);
        EXPECT_TRUE(d.GetDialogOpen());
        return d;
    }

    // Creates a room through the create dialog as the current player.
    void CreateRoom(const std::string& password) {
        // Needs a running server and a registered player. Afterwards Bridge and the store hold the
        // new room with its owner flag, and a later RegisterPlayer leaves those values in place.
        auto& create = Open<RoomDialog>("RoomDialog");
        create.inputRoomName->SetText("Cats");
        create.inputPassword->SetText(password);
        create.SetRoom();
        ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));
        // Lets the dialog close and the busy overlay fade out before the test opens another one.
        // The results are then emptied for the next wait.
        Frames(30);
        results.clear();
    }

    static std::string Shown(const std::string& name) { return Named<engine::Text>(name).text(); }

    RoomManager* manager = nullptr;
    std::vector<Dialog::DialogResult> results;
};

// Only a number of exactly eight characters is split in two halves; other lengths are shown
// unchanged. Dots are counted by character and not by byte: パスワード takes 15 bytes in UTF-8 and
// shows five dots.
TEST_F(RoomsTest, PanelTexts) {
    struct Case {
        std::string number, numberShown, password, dots;
    };
    const Case cases[] = {
        {"12345678", "1234 - 5678", "abcde", "●●●●●"},
        {"ABCD0000", "ABCD - 0000", "", ""},
        {"1234567", "1234567", "パスワード", "●●●●●"},  // not the server's length: as it is
        {"", "", "x", "●"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        manager->SetRoomNo(c.number);
        manager->SetRoomPassword(c.password);
        EXPECT_EQ(Shown("RoomNoText"), c.numberShown);
        EXPECT_EQ(Shown("RoomPassText"), c.dots);
        // Showing and hiding again must give back the same dots, so the panel keeps the password
        // itself and not just the label's text.
        manager->ChangeShowPassword(true);
        EXPECT_EQ(Shown("RoomPassText"), c.password);
        manager->ChangeShowPassword(false);
        EXPECT_EQ(Shown("RoomPassText"), c.dots);
    }

    // After leaving, the labels are empty but the last password can still be shown.
    manager->SetRoomPassword("kitten");
    manager->DelRoomNo();
    // Empties the label only; the password behind it stays until the next SetRoomPassword.
    manager->DelRoomPassword();
    EXPECT_EQ(Shown("RoomNoText"), "");
    EXPECT_EQ(Shown("RoomPassText"), "");
    manager->ChangeShowPassword(true);
    EXPECT_EQ(Shown("RoomPassText"), "kitten");
}

TEST_F(RoomsTest, PlacementsAndSlides) {
    GameObject* on = GameObject::Find("RoomOn");
    GameObject* off = GameObject::Find("RoomOff");
    // Kept as a pointer from before the loop, because the button is hidden in one of the cases and
    // a search by name might then miss it.
    GameObject* exitButton = GameObject::Find("ExitRoomButton");
    const Vector3 onStart = on->transform().position();
    const Vector3 offStart = off->transform().position();
    EXPECT_EQ(onStart, (Vector3{-6, 9, 0}));
    EXPECT_EQ(offStart, (Vector3{-6, 7, 0}));

    // Places the panel outside a room at once, without a slide: no frame runs before the check. It
    // comes down by 1.6, from 7 to 5.4, and the other panel stays at its start.
    manager->SetJoinRoom(true, false, true);
    EXPECT_EQ(off->transform().position(), (Vector3{-6, 5.4f, 0}));
    EXPECT_EQ(on->transform().position(), onStart);

    struct Case {
        bool owner, exitShown, delShown;
    };
    // In a room the other panel comes down from 9 to 4.6. The owner gets the delete button and a
    // member the exit button, never both.
    for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
        manager->SetJoinRoom(false, true, c.owner);
        EXPECT_EQ(on->transform().position(), (Vector3{-6, 4.6f, 0}));
        EXPECT_EQ(exitButton->activeSelf(), c.exitShown);
        // The search by name does not return a hidden button, so finding it means that it is
        // shown.
        EXPECT_EQ(GameObject::FindOptional("DelRoomButton") != nullptr, c.delShown);
    }

    // Leaving swaps the panels by a slide of 60 frames: the room's panel goes up from 4.6 to 9 and
    // the other one comes to 5.4. CreateJoinRoom below runs the same slide the other way.
    manager->ExitDelRoom();
    Frames(30);  // half-way: still moving
    EXPECT_GT(on->transform().position().y, 4.6f);
    EXPECT_LT(on->transform().position().y, 9);
    Frames(30);
    // The slide ends on a computed value, so the position is compared with a small tolerance.
    EXPECT_NEAR(on->transform().position().y, 9, 1e-4);
    EXPECT_NEAR(off->transform().position().y, 5.4f, 1e-4);
    manager->CreateJoinRoom();
    Frames(60);
    EXPECT_NEAR(on->transform().position().y, 4.6f, 1e-4);
    EXPECT_NEAR(off->transform().position().y, 7, 1e-4);
}

TEST_F(RoomsTest, AnEmptyRoomNameIsRefusedWithANotice) {
    auto& create = Open<RoomDialog>("RoomDialog");
    create.SetRoom();
    // No frame has run since SetRoom, so a request would still be pending: the name is checked
    // before anything is sent.
    EXPECT_EQ(engine::HttpClient::pending(), 0u);
    EXPECT_EQ(create.notice->text(), "部屋名を入力してください");
    Frames(30);
    EXPECT_EQ(Named<engine::CanvasGroup>("LoadingDialog").alpha(), 0);
    EXPECT_TRUE(results.empty());
    // The dialog stays open so that the player can type a name and try again.
    EXPECT_TRUE(create.GetDialogOpen());
}

TEST_F(RoomsTest, CreateStoresTheRoomWithThePasswordFieldOfTheReplysMoment) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('a');
    auto& create = Open<RoomDialog>("RoomDialog");
    create.inputRoomName->SetText("Cats");
    create.inputPassword->SetText("abc");
    // The create button, as the player presses it.
    Named<ButtonAction>("CreateButton").onClick.Invoke();
    // Edited while the request is out (before any frame, so no reply can have come yet).
    create.inputPassword->SetText("abcde");
    Frames(1);
    EXPECT_GT(Named<engine::CanvasGroup>("LoadingDialog").alpha(), 0)
        << "the busy overlay fades in";
    ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));

    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::OK});
    EXPECT_TRUE(Bridge::roomOwner);
    // Asserted, because the substr(4) below throws on a shorter number.
    ASSERT_EQ(Bridge::roomNo.size(), 8u);
    EXPECT_EQ(Bridge::roomPass, "abcde");
    EXPECT_TRUE(SaveStore::LoadBool("roomOwner", false));
    EXPECT_EQ(SaveStore::LoadString("roomNo", ""), Bridge::roomNo);
    EXPECT_EQ(SaveStore::LoadString("roomPass", ""), "abcde");
    EXPECT_EQ(Shown("RoomNoText"), Bridge::roomNo.substr(0, 4) + " - " + Bridge::roomNo.substr(4));
    // Five dots for abcde, where the text at the time of the press would give three. Bridge, the
    // store and the panel all take the field as it is when the reply arrives.
    EXPECT_EQ(Shown("RoomPassText"), "●●●●●");
    Frames(30);
    EXPECT_EQ(Named<engine::CanvasGroup>("LoadingDialog").alpha(), 0);
    EXPECT_FALSE(create.GetDialogOpen());
}

TEST_F(RoomsTest, CreateWithEmptyDescriptionAndPassword) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('b');
    CreateRoom("");
    EXPECT_EQ(Bridge::roomNo.size(), 8u);
    // The empty password is really stored. The next check says the same with a default of "x",
    // which would come back if the key were missing.
    EXPECT_TRUE(SaveStore::HasKey("roomPass"));
    EXPECT_EQ(SaveStore::LoadString("roomPass", "x"), "");
    EXPECT_EQ(Shown("RoomPassText"), "");
}

TEST_F(RoomsTest, AFailedCreateStoresNothingAndTakesTheBusyOverlayDown) {
    Bridge::server = "http://127.0.0.1:1/php/";  // nothing listens there
    auto& create = Open<RoomDialog>("RoomDialog");
    create.inputRoomName->SetText("Cats");
    create.SetRoom();
    // A failed create reports no result, so the test waits for the request to end and then gives
    // the overlay time to fade out.
    ASSERT_TRUE(FramesUntilIdle());
    Frames(30);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(create.GetDialogOpen());
    EXPECT_EQ(Named<engine::CanvasGroup>("LoadingDialog").alpha(), 0);
    EXPECT_FALSE(create.notice->text().empty());
    // Nothing is written before the server has accepted the room, so a failure has nothing to
    // undo.
    EXPECT_FALSE(SaveStore::HasKey("roomNo"));
    EXPECT_FALSE(Bridge::roomOwner);
}

TEST_F(RoomsTest, JoinWithAWrongPasswordShowsTheNoticeThenJoinsAndLeaves) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('c');
    CreateRoom("secret");
    const std::string number = Bridge::roomNo;
    RegisterPlayer('d');  // another player
    // RegisterPlayer changes the player but keeps the room values, so the creator's room is
    // removed by hand. The store still holds it.
    Bridge::roomNo.clear();
    Bridge::roomPass.clear();
    Bridge::roomOwner = true;  // the join leaves the flag as it finds it

    auto& join = Open<JoinRoomDialog>("JoinRoomDialog");
    // The number is typed in two fields of four characters, which the dialog joins again for the
    // request.
    join.inputRoomNo1->SetText(number.substr(0, 4));
    join.inputRoomNo2->SetText(number.substr(4));
    join.inputPassword->SetText("wrong");
    // SetRoom here and JoinRoom further down lead to the same request.
    join.SetRoom();
    ASSERT_TRUE(FramesUntilIdle());
    Frames(2);
    EXPECT_EQ(join.notice->text(), "ルームNoまたは、パスワードが間違っています");
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(join.GetDialogOpen());
    EXPECT_EQ(Bridge::roomNo, "");

    // Closed and opened again in the same visit: the notice is still there.
    join.CloseDialog();
    Frames(30);
    // Empties the typed fields but not the notice, which the checks below tell apart.
    join.ClearInputText();
    results.clear();
    // The same dialog object opens again, so the reference join stays good and the returned one is
    // not needed.
    Open<JoinRoomDialog>("JoinRoomDialog");
    EXPECT_EQ(join.notice->text(), "ルームNoまたは、パスワードが間違っています");
    EXPECT_EQ(join.inputPassword->text(), "");

    join.inputRoomNo1->SetText(number.substr(0, 4));
    join.inputRoomNo2->SetText(number.substr(4));
    join.inputPassword->SetText("secret");
    join.JoinRoom();
    ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::OK});
    EXPECT_EQ(Bridge::roomNo, number);
    EXPECT_EQ(Bridge::roomPass, "secret");
    EXPECT_TRUE(Bridge::roomOwner);
    EXPECT_EQ(SaveStore::LoadString("roomNo", ""), number);
    EXPECT_EQ(SaveStore::LoadString("roomPass", ""), "secret");
    EXPECT_EQ(Shown("RoomNoText"), number.substr(0, 4) + " - " + number.substr(4));

    // A member leaves.
    Bridge::roomOwner = false;
    Frames(30);
    // Without this the wait below would end on the OK of the join.
    results.clear();
    auto& leave = Open<ExitRoomDialog>("ExitRoomDialog");
    leave.ExitRoomProcess();
    ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::OK});
    EXPECT_EQ(Bridge::roomNo, "");
    EXPECT_EQ(Bridge::roomPass, "");
    // Leaving overwrites the saved values with empty strings; with the keys removed, the default
    // "x" would come back.
    EXPECT_EQ(SaveStore::LoadString("roomNo", "x"), "");
    EXPECT_EQ(SaveStore::LoadString("roomPass", "x"), "");
    EXPECT_EQ(Shown("RoomNoText"), "");
    EXPECT_EQ(Shown("RoomPassText"), "");
}

TEST_F(RoomsTest, EveryRefusedJoinShowsTheSameNotice) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('g');
    CreateRoom("secret");
    const std::string number = Bridge::roomNo;
    RegisterPlayer('h');
    Bridge::roomNo.clear();
    Bridge::roomOwner = false;
    struct Case {
        const char* name;
        std::string first, second, password;
    };
    // The first password differs from the real one in a single capital letter, so the comparison
    // has to respect case. The last case sends four characters where a number has eight.
    const Case cases[] = {
        {"wrong password", number.substr(0, 4), number.substr(4), "Secret"},
        {"empty password", number.substr(0, 4), number.substr(4), ""},
        {"unknown number", "0000", "0000", "secret"},
        {"half a number", number.substr(0, 4), "", "secret"},
    };
    auto& join = Open<JoinRoomDialog>("JoinRoomDialog");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The notice outlives an attempt, so it is blanked here; otherwise the text of the case
        // before would satisfy the check.
        join.notice->SetText("");
        join.inputRoomNo1->SetText(c.first);
        join.inputRoomNo2->SetText(c.second);
        join.inputPassword->SetText(c.password);
        join.JoinRoom();
        ASSERT_TRUE(FramesUntilIdle());
        Frames(2);
        EXPECT_EQ(join.notice->text(), "ルームNoまたは、パスワードが間違っています");
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(Bridge::roomNo, "");
        EXPECT_EQ(SaveStore::LoadString("roomNo", ""), number) << "as the create left it";
    }
}

TEST_F(RoomsTest, UnusualTextsMakeAndJoinARoom) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('i');
    // Holds a backslash, both kinds of quotes and a semicolon in 14 characters. They must come
    // through the JSON and the database query as plain text, or the join below would not match.
    const std::string password = "a\\b\"c' OR 1=1;";  // within the field's 16 characters
    auto& create = Open<RoomDialog>("RoomDialog");
    create.inputRoomName->SetText("ねこ部屋 \"quoted\" '); DROP TABLE rooms; --");
    create.inputExplanation->SetText("🐱 <b>bold</b> 100%");
    create.inputPassword->SetText(password);
    create.SetRoom();
    ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));
    EXPECT_EQ(Bridge::roomPass, password);
    EXPECT_EQ(SaveStore::LoadString("roomPass", ""), password);
    const std::string number = Bridge::roomNo;
    ASSERT_EQ(number.size(), 8u);
    Frames(30);

    RegisterPlayer('j');
    results.clear();
    auto& join = Open<JoinRoomDialog>("JoinRoomDialog");
    join.inputRoomNo1->SetText(number.substr(0, 4));
    join.inputRoomNo2->SetText(number.substr(4));
    join.inputPassword->SetText(password);
    join.JoinRoom();
    // The join also shows that the room's name was stored as text: the rooms table is still there
    // to be searched.
    ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::OK});
    EXPECT_EQ(Bridge::roomNo, number);
}

TEST_F(RoomsTest, OnlyTheOwnerDeletesTheRoom) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    RegisterPlayer('e');
    CreateRoom("pw");
    // Kept because RegisterPlayer replaces the current id, and the test returns to the owner
    // further down.
    const std::int64_t owner = Bridge::playerID;
    const std::string number = Bridge::roomNo;

    // Another player's delete is refused: nothing changes and the dialog stays open.
    RegisterPlayer('f');
    auto& del = Open<DelRoomDialog>("DelRoomDialog");
    // Bridge still says that this player owns the room, so nothing on the client's side holds the
    // request back; the refusal comes from the server.
    del.DelRoomProcess();
    ASSERT_TRUE(FramesUntilIdle());
    Frames(30);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(del.GetDialogOpen());
    EXPECT_EQ(Bridge::roomNo, number);
    EXPECT_TRUE(Bridge::roomOwner);

    Bridge::playerID = owner;
    // The dialog stayed open after the refusal, so the same one can send again without being
    // reopened.
    del.DelRoomProcess();
    ASSERT_TRUE(FramesUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<Dialog::DialogResult>{Dialog::DialogResult::OK});
    EXPECT_FALSE(Bridge::roomOwner);
    EXPECT_EQ(Bridge::roomNo, "");
    // The default is the opposite of what is expected, so a missing key would fail the check.
    EXPECT_FALSE(SaveStore::LoadBool("roomOwner", true));
    EXPECT_EQ(SaveStore::LoadString("roomNo", "x"), "");
    EXPECT_EQ(SaveStore::LoadString("roomPass", "x"), "");
    EXPECT_EQ(Shown("RoomNoText"), "");
}

// Hidden, a password shows as one dot per character wherever it shows: the leave and delete
// questions' label, the panel and the typed fields.
TEST_F(RoomsTest, PasswordsShowAsOneDotPerCharacterEverywhere) {
    Bridge::roomPass = "abcde";
    // Goes down from the dialog's second child instead of searching the whole scene, which ties
    // the label to this dialog.
    auto& key = *GameObject::Find("ExitRoomDialog")
                     ->transform()
                     .GetChild(1)
                     .Find("RoomKey")
                     ->gameObject()
                     .GetComponent<RoomKeyShow>();
    auto& label = *key.GetComponent<engine::Text>();
    // The label takes up Bridge::roomPass when a frame runs, while ChangeString below changes it
    // at once.
    Frames(1);
    EXPECT_EQ(label.text(), "●●●●●");
    key.ChangeString(true);
    EXPECT_EQ(label.text(), "abcde");
    key.ChangeString(false);
    EXPECT_EQ(label.text(), "●●●●●");
    Bridge::roomPass = "ねこ";  // a room joined later in the same visit
    Frames(1);
    EXPECT_EQ(label.text(), "●●");

    manager->SetRoomPassword("ねこ");
    EXPECT_EQ(Shown("RoomPassText"), "●●");
    for (const char* dialog : {"RoomDialog", "JoinRoomDialog"}) {
        auto* field = GameObject::Find(dialog)
                          ->transform()
                          .GetChild(1)
                          .Find("InputPassword")
                          ->gameObject()
                          .GetComponent<engine::InputField>();
        field->SetText("ねこ");
        // The field keeps what was typed in its own text; the dots are only in the component that
        // draws it. Two characters give two dots, although ねこ takes six bytes in UTF-8.
        EXPECT_EQ(field->textComponent()->text(), "●●") << dialog;
    }
}

}  // namespace
