// The account flow: registration with its repeats, the id fetch, the login, and the flow going
// on after its scene is left. Against our server over TLS, and against a scripted server where
// a test needs refusals or must see every request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "engine/log/log.h"
#include "engine/time/time.h"
#include "online/name_entry.h"
#include "online/server_request.h"
#include "scenes/title_windows.h"
#include "support/live_server.h"

using engine::SaveStore;
using Answer = ScriptedServer::Answer;

namespace {

// Starting the flow only sends its first request; replies arrive while frames run, so a test
// starts the flow and then runs frames until completions has an entry. A refused or failed flow
// leaves completions empty, and the tests of those wait for idle instead.
class AccountTest : public OnlineFixture {
  protected:
    // The fixed time is static and outlives the test object. Clearing it here also covers a test
    // that an ASSERT ended early, so no later test runs on a stopped clock.
    void TearDown() override {
        engine::LocalClock::SetFixed(std::nullopt);
        OnlineFixture::TearDown();
    }

    // A title scene with its "NameEntry"; starts the flow as the title does and counts the
    // completions.
    NameEntry& StartFlow() {
        LoadScene("1_Title", [] { BuildNameEntry(); });
        auto* entry = engine::GameObject::Find("NameEntry")->GetComponent<NameEntry>();
        entry->SetNameEntry();
        // Setting the callback after SetNameEntry is early enough, because no frame has run yet
        // and so no reply can have come. A second start in the same test needs completions cleared
        // first, or its wait ends at once on the old entry.
        entry->complete = [this](bool ok) { completions.push_back(ok); };
        return *entry;
    }

    // Writes to Bridge alone and leaves the store as it is. These scenes have no SaveData, so the
    // flow goes by Bridge: an id other than 0 makes it skip the registration and only log in. The
    // values have the shape of real ones, 40 characters and 14 digits.
    static void StoreIdentity(std::int64_t id) {
        Bridge::playerID = id;
        Bridge::pass = std::string(40, 'p');
        Bridge::entry = "20261226010203";
    }

    // The parse throws on a body that is not JSON, which fails the test that asked.
    static nlohmann::json Body(const ScriptedServer::Seen& s) {
        return nlohmann::json::parse(s.body);
    }

    // One element per call of the completion callback, holding its argument, so a comparison with
    // {true} checks both the value and that it was called once.
    std::vector<bool> completions;
};

TEST_F(AccountTest, FirstStartRegistersFetchesTheIdStoresTheIdentityAndLogsIn) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    StartFlow();
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    ASSERT_TRUE(FramesUntilIdle());

    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_NE(Bridge::playerID, 0);
    // The stored values are compared with those in Bridge because both are written separately and
    // the next start reads the stored ones.
    EXPECT_EQ(SaveStore::LoadLong("playerID", 0), Bridge::playerID);
    EXPECT_EQ(SaveStore::LoadString("playerName", ""), "PLAYER");
    const std::string pass = SaveStore::LoadString("pass", "");
    EXPECT_EQ(pass.size(), 40u);
    EXPECT_EQ(pass, Bridge::pass);
    const std::string entry = SaveStore::LoadString("entry", "");
    EXPECT_EQ(entry.size(), 14u);
    // With digits only, the search finds nothing and returns npos. The fourteen digits are the
    // local date and time, as 20261226070809 for 07:08:09 on 26 December 2026.
    EXPECT_EQ(entry.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(entry, Bridge::entry);
}

TEST_F(AccountTest, ALoginWithTheStoredIdentityTakesTheRoomTheServerKnows) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    StartFlow();
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));

    // The server puts the player into a room of their own; the next run's login reports it.
    std::string roomNo;
    // Sent directly and not through the room dialog, so that only the server learns of the room
    // and Bridge::roomNo stays untouched. The callback writes to a local, which is why the test
    // waits for it before going on.
    ServerRequest::SendOutlivingScene(
        RoomData{std::to_string(Bridge::playerID), Bridge::code, "Cats", "", "pw"},
        [&](const ServerResult<RoomID>& r) { roomNo = r.reply.roomNo; });
    ASSERT_TRUE(FramesUntil([&] { return !roomNo.empty(); }));
    // A value the server never gave, so the equality below can only come from the login's reply.
    Bridge::roomNo = "stale";
    completions.clear();

    StartFlow();
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(Bridge::roomNo, roomNo);
    // The default comes back only when the key was never written: the login puts the room into
    // Bridge and does not save it.
    EXPECT_EQ(SaveStore::LoadString("roomNo", "unsaved"), "unsaved");
}

TEST_F(AccountTest, TheFlowGoesOnWhenTheTitleSceneIsLeft) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    // An empty scene is enough; loading it destroys the title's objects, NameEntry among them,
    // while the first request is still out.
    engine::SceneManager::Register("2_Game", [] {});
    StartFlow();
    engine::SceneManager::LoadSceneNow("2_Game");
    ASSERT_EQ(engine::GameObject::FindOptional("NameEntry"), nullptr);

    // The callback captures the fixture and not the component, so it can still be called after the
    // component has gone.
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_NE(SaveStore::LoadLong("playerID", 0), 0);
    EXPECT_EQ(SaveStore::LoadString("playerName", ""), "PLAYER");
}

TEST_F(AccountTest, RequestsOfAFirstStartAndOfALaterOne) {
    ScriptedServer web;
    // Nothing is scripted for setEntry.php; the test relies on the scripted server accepting a
    // registration by default.
    web.Script("getEntry.php", {{200, R"({"id":77})"}});
    web.Script("login.php", {{200, R"({"id":77,"roomNo":"ABCD1234"})"}});
    StartFlow();
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    ASSERT_TRUE(FramesUntilIdle());
    EXPECT_EQ(web.endpoints(),
              (std::vector<std::string>{"setEntry.php", "getEntry.php", "login.php"}));
    const auto seen = web.seen();
    const auto entry = Body(seen[0]);
    EXPECT_EQ(entry["name"], "PLAYER");
    EXPECT_EQ(entry["os"], std::string(PlatformLabel()));
    // The same identity has to run through all three requests: the id fetch repeats the password
    // of the registration, and the login repeats its entry.
    EXPECT_EQ(Body(seen[1])["pass"], entry["pass"]);
    EXPECT_EQ(Body(seen[2])["entry"], entry["entry"]);
    EXPECT_EQ(Body(seen[2])["code"], Bridge::code);
    EXPECT_EQ(Bridge::roomNo, "ABCD1234");

    // The next title load finds the stored id and only logs in.
    completions.clear();
    StartFlow();
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    // Three requests from the first start and one from this one. A repeated registration would
    // make it six.
    EXPECT_EQ(web.endpoints().size(), 4u);
    EXPECT_EQ(web.endpoints().back(), "login.php");
}

TEST_F(AccountTest, TheLogNeverShowsThePassword) {
    ScriptedServer web;
    web.Script("getEntry.php", {{200, R"({"id":3})"}});
    web.Script("login.php", {{200, R"({"id":3,"roomNo":""})"}});
    engine::Log::SetEnabled(true);
    testing::internal::CaptureStderr();
    StartFlow();
    // The result is kept and asserted only after the capture has been taken back; an ASSERT here
    // would leave the test with stderr still captured.
    const bool done = FramesUntil([&] { return !completions.empty(); });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    // The registration's line and the id fetch's line each show the request with its entry.
    for (const std::string start : {"[info] UserEntry:", "[info] Entry:"}) {
        const auto at = log.find(start);
        ASSERT_NE(at, std::string::npos) << start << " in " << log;
        // Cuts out the one line that begins at the match. Without a line end the length becomes
        // very large and substr stops at the end of the log.
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(Bridge::entry), std::string::npos) << line;
    }
    // Searches the whole log and not just the two lines above. An empty password would be found at
    // position 0, so the check cannot pass for lack of one.
    EXPECT_EQ(log.find(Bridge::pass), std::string::npos);
}

TEST_F(AccountTest, RefusedRegistrationsAreRepeatedWithNewPairsUpToFiveSends) {
    // Every attempt falls into the same second, so only the password tells them apart.
    engine::LocalClock::SetFixed(engine::LocalDateTime{2026, 12, 26, 7, 8, 9});
    struct Case {
        const char* name;
        // The answers are given in order and the last one is repeated: a single {500} serves all
        // five sends, while {500}, {503}, {200} refuses twice and then accepts.
        std::deque<Answer> setEntry;
        std::size_t sends;
        bool registered;
    };
    const Case cases[] = {
        {"five refusals", {{500}}, 5, false},
        {"bad request counts as a refusal", {{400}}, 5, false},
        {"accepted at the third send", {{500}, {503}, {200}}, 3, true},
        {"accepted at the fifth send", {{500}, {500}, {500}, {500}, {200}}, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer web;
        web.Script("setEntry.php", c.setEntry);
        web.Script("getEntry.php", {{200, R"({"id":5})"}});
        web.Script("login.php", {{200, R"({"id":5,"roomNo":""})"}});
        // An accepted case leaves id 5 behind. With it in Bridge the next case would only log in
        // and send no registration at all.
        Bridge::playerID = 0;
        SaveStore::SaveLong("playerID", 0);
        completions.clear();
        StartFlow();
        // Waits for idle because a refused case never completes. The five extra frames then give a
        // sixth send the chance to show itself.
        ASSERT_TRUE(FramesUntilIdle());
        Frames(5);

        std::vector<nlohmann::json> sends;
        for (auto& s : web.seen())
            if (s.endpoint == "setEntry.php") sends.push_back(Body(s));
        ASSERT_EQ(sends.size(), c.sends);
        // A set drops duplicates, so equal sizes mean that no two sends used the same password.
        std::set<std::string> passes;
        for (auto& b : sends) {
            passes.insert(b["pass"]);
            EXPECT_EQ(b["entry"], "20261226070809");
            EXPECT_EQ(b["name"], "PLAYER");
        }
        EXPECT_EQ(passes.size(), sends.size());
        EXPECT_EQ(SaveStore::LoadLong("playerID", 0), c.registered ? 5 : 0);
        EXPECT_EQ(completions.size(), c.registered ? 1u : 0u);
    }
}

TEST_F(AccountTest, AFailureEndsTheFlowWithoutStoringOrCompleting) {
    struct Case {
        const char* name;
        Answer getEntry;
        // Left empty where the flow ends at the id fetch, before any login is sent.
        Answer login;
        std::vector<std::string> endpoints;
        // The id is saved as soon as the fetch has answered, before the login. A failed login
        // therefore leaves 9 in the store, and a failed fetch leaves the 0 set by the loop.
        std::int64_t storedId;
    };
    const std::vector<std::string> all{"setEntry.php", "getEntry.php", "login.php"};
    const Case cases[] = {
        {"id fetch refused", {403, "{}"}, {}, {"setEntry.php", "getEntry.php"}, 0},
        {"id reply unreadable", {200, "not json"}, {}, {"setEntry.php", "getEntry.php"}, 0},
        {"login refused", {200, R"({"id":9})"}, {403, "{}"}, all, 9},
        {"login reply unreadable", {200, R"({"id":9})"}, {200, "[1,2]"}, all, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer web;
        web.Script("getEntry.php", {c.getEntry});
        web.Script("login.php", {c.login});
        // Needed after the third case, whose stored 9 would let the fourth skip both the
        // registration and the id fetch.
        Bridge::playerID = 0;
        SaveStore::SaveLong("playerID", 0);
        completions.clear();
        StartFlow();
        ASSERT_TRUE(FramesUntilIdle());
        Frames(5);
        EXPECT_EQ(web.endpoints(), c.endpoints);
        EXPECT_EQ(SaveStore::LoadLong("playerID", 0), c.storedId);
        EXPECT_TRUE(completions.empty());
    }
}

TEST_F(AccountTest, AnUnreachableServerStopsTheFlowAfterOneSend) {
    {
        ScriptedServer web;  // taken down at once: its port now refuses connections
        Bridge::server = web.root();
    }
    const std::string root = Bridge::server;
    StartFlow();
    ASSERT_TRUE(FramesUntilIdle());
    // A refusal by status is repeated, a failed connection is not. The count is checked in every
    // frame, since a repeat that failed quickly could be gone again by the end.
    for (int i = 0; i < 30; ++i) {
        engine::Engine::RunFrame();
        ASSERT_EQ(engine::HttpClient::pending(), 0u) << "a repeat went out";
    }
    EXPECT_TRUE(completions.empty());
    // HasKey and not a load with a default, because a stored 0 would look the same as nothing
    // stored.
    EXPECT_FALSE(SaveStore::HasKey("playerID"));
    EXPECT_FALSE(SaveStore::HasKey("pass"));
    EXPECT_EQ(Bridge::server, root);
}

TEST_F(AccountTest, WhatTheLoginReplyDoesToTheRoomNumber) {
    struct Case {
        const char* name;
        std::string reply;
        std::string roomNo;  // Bridge::roomNo afterwards
    };
    const Case cases[] = {
        {"matching id takes the room", R"({"id":42,"roomNo":"ROOM0042"})", "ROOM0042"},
        {"matching id with no room empties it", R"({"id":42,"roomNo":""})", ""},
        {"another id changes nothing", R"({"id":41,"roomNo":"ROOM0041"})", "OLDROOM1"},
        {"id 0 changes nothing", R"({"id":0,"roomNo":"ROOM0000"})", "OLDROOM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer web;
        web.Script("login.php", {{200, c.reply}});
        // The reply's id is compared with this 42. Only a match lets the reply's room in, even an
        // empty one.
        StoreIdentity(42);
        Bridge::roomNo = "OLDROOM1";
        // Set so that a login which cleared the flag would be noticed.
        Bridge::roomOwner = true;
        SaveStore::SaveString("roomNo", "OLDROOM1");
        completions.clear();
        StartFlow();
        ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
        EXPECT_EQ(web.endpoints(), std::vector<std::string>{"login.php"});
        EXPECT_EQ(Bridge::roomNo, c.roomNo);
        EXPECT_TRUE(Bridge::roomOwner);
        EXPECT_EQ(SaveStore::LoadString("roomNo", ""), "OLDROOM1");
        // True in the mismatched cases as well: completion reports that a login reply was read,
        // not that it belonged to this player.
        EXPECT_EQ(completions, std::vector<bool>{true});
    }
}

TEST_F(AccountTest, AnIdOfZeroIsStoredAndTheLoginStillCompletes) {
    ScriptedServer web;
    web.Script("getEntry.php", {{200, R"({"id":0})"}});
    web.Script("login.php", {{200, R"({"id":0,"roomNo":"ROOM0000"})"}});
    Bridge::roomNo = "";
    StartFlow();
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    EXPECT_TRUE(SaveStore::HasKey("playerID"));
    // The default of -1 separates a stored 0 from a missing value.
    EXPECT_EQ(SaveStore::LoadLong("playerID", -1), 0);
    // Both ids are 0 here, so plain equality would have taken ROOM0000; an id of 0 never counts as
    // a match.
    EXPECT_EQ(Bridge::roomNo, "");
}

}  // namespace

// Each title visit draws a new code; a run that is on-line already logs in again with it, so
// the server takes this visit's rename and room requests, and no longer those of the old code.
TEST_F(AccountTest, ALaterTitleVisitLogsInAgainWithItsNewCode) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    StartFlow();
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    ASSERT_TRUE(FramesUntilIdle());
    const std::string firstCode = Bridge::code;

    // Sends one rename and runs frames until its outcome is known, so the calls below reach the
    // server strictly one after another. A wait that runs out fails the test and counts as a
    // TransportFailure.
    auto rename = [](const std::string& code, const std::string& name) {
        std::optional<ServerOutcome> outcome;
        ServerRequest::SendOutlivingScene(
            UserNameChange{{}, code, Bridge::playerID, name},
            [&](const ServerResult<NoReply>& r) { outcome = r.outcome; });
        EXPECT_TRUE(FramesUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(ServerOutcome::TransportFailure);
    };
    EXPECT_EQ(rename(firstCode, "Tama"), ServerOutcome::Success);

    NameEntry::RenewLogin();  // the same code: nothing to tell the server
    // Checked before any frame runs, when a request just sent would still be pending.
    EXPECT_EQ(engine::HttpClient::pending(), 0u);

    Bridge::code = "SecondVisitCode1";
    // An ordinary login with a matching id would replace this with the reply's number.
    Bridge::roomNo = "KEEPTHIS";
    NameEntry::RenewLogin();
    ASSERT_TRUE(FramesUntilIdle());
    EXPECT_EQ(rename(Bridge::code, "Mike"), ServerOutcome::Success);
    // The player and the request are the same as in the first rename that succeeded; only the
    // login in between has made this code invalid.
    EXPECT_EQ(rename(firstCode, "Ghost"), ServerOutcome::StatusFailure);
    EXPECT_EQ(Bridge::roomNo, "KEEPTHIS") << "the renewed login changes nothing in the game";
    // Still the single entry of StartFlow: RenewLogin does not call the completion callback.
    EXPECT_EQ(completions, std::vector<bool>{true});
}
