// The request frame through the game's real HTTP client: against a small loopback server that
// answers as told, and against our own ranking and room server over TLS.
#include "online/server_request.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "globals/bridge.h"
#include "server/server.h"
#include "support/engine_fixture.h"
#include "support/live_server.h"

using engine::HttpClient;
using namespace std::chrono_literals;

namespace {

// Sends `request` (outliving any scene) and pumps the client until its handler has run.
template <class Request>
std::optional<ServerResult<ServerReplyOf<Request>>> Exchange(const Request& request) {
    // The handler writes to these locals by reference, so it has to run before Exchange returns;
    // the pump below is what brings that about. An optional that is still empty tells the caller
    // that no reply was handed over, which is why the tests assert it before reading any field.
    std::optional<ServerResult<ServerReplyOf<Request>>> result;
    int calls = 0;
    ServerRequest::SendOutlivingScene(request, [&](const auto& r) {
        ++calls;
        result = r;
    });
    HttpClient::PumpUntilIdle(60s);
    // Counted apart from the result, because a second call would overwrite the first reply
    // unnoticed. It is an EXPECT since googletest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_EQ(calls, 1);
    return result;
}

// A plain HTTP server on a free loopback port that records each request and answers with the
// status and body it is given.
class AnsweringServer {
  public:
    // The steps are in a fixed order: route, bind, thread, wait. The port is known once the bind
    // returns, so Root() can be asked for as soon as the object exists, and the loop at the end
    // holds the caller until the server is accepting.
    AnsweringServer() {
        // One pattern takes every POST below /php/, so a test may call any endpoint without adding
        // a route. The handler runs on the server's own threads, hence the lock around the shared
        // answer and the list of requests.
        _http.Post(R"(/php/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(_mutex);
            _seen.push_back(req);
            res.status = _status;
            // With an empty body the reply gets neither content nor a content type, which is what
            // the 204 row of the outcome table needs.
            if (!_body.empty()) res.set_content(_body, "application/json");
        });
        _port = _http.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop() is called, so it needs a thread of its own.
        _thread = std::thread([this] { _http.listen_after_bind(); });
        while (!_http.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~AnsweringServer() {
        HttpClient::Reset();  // closes kept connections, which the server would wait out
        // Makes listen_after_bind return; without it the join on the next line would wait forever.
        _http.stop();
        _thread.join();
    }
    // The answer stays in force for all later requests until the next call, so one call can serve
    // two exchanges with different endpoints.
    void Answer(int status, std::string body) {
        std::lock_guard lock(_mutex);
        _status = status;
        _body = std::move(body);
    }
    // Returns a copy made under the lock, so a test can go through it while the server thread is
    // still free to append.
    std::vector<httplib::Request> Seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(_port) + "/php/"; }

  private:
    httplib::Server _http;
    // Started in the constructor's body and not in an initialiser: the mutex, the list and the
    // answer are declared after it and must exist before the first request is handled.
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::vector<httplib::Request> _seen;
    int _status = 200;
    std::string _body;
};

// Points the game's client at an AnsweringServer. googletest builds a new fixture object for each
// test, so the list of seen requests starts empty and the server is already listening when SetUp
// runs.
class ServerFrameTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        HttpClient::Configure({});
        // Set after the base set-up, so nothing done there can replace the address. The root ends
        // in a slash and the endpoint name follows it directly, as in /php/getRanking.php.
        Bridge::server = _web.Root();
    }
    AnsweringServer _web;
};

}  // namespace

TEST_F(ServerFrameTest, PostsTheRecordAndHandsTheReadReplyToTheHandler) {
    _web.Answer(200,
                R"({"weekScore":1200,"monthScore":3400,"weekBetween":"w","monthBetween":"m"})");
    const auto result = Exchange(GetScoreSendData{"42"});

    const auto seen = _web.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/php/getRanking.php");
    EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json; charset=UTF-8");
    // Compared as text and not as parsed JSON, so the field's name, the quotes around the id and
    // the lack of spaces are all fixed by this line.
    EXPECT_EQ(seen[0].body, R"({"playerID":"42"})");

    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ServerOutcome::Success);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->reply.weekScore, 1200);
    EXPECT_EQ(result->reply.monthScore, 3400);
    EXPECT_EQ(result->reply.monthBetween, "m");
}

// Runs the same answers through two kinds of request: one whose reply body must be read and one
// that expects none. Each row therefore gives two outcomes for a single answer.
TEST_F(ServerFrameTest, OutcomesOverTheWire) {
    struct Case {
        int status;
        const char* body;
        ServerOutcome scores;  // getRanking.php: the body is read
        ServerOutcome rename;  // changeName.php: only the status counts
    };
    using O = ServerOutcome;
    // The status is judged before the body. A 404 with a well-formed record is still a
    // StatusFailure, while a 200 whose weekScore is a string parses as JSON but does not fit the
    // number, so it is Unreadable.
    const Case cases[] = {
        {204, "", O::Unreadable, O::Success},
        {200, "<html>busy</html>", O::Unreadable, O::Success},
        {200, R"({"weekScore":"high"})", O::Unreadable, O::Success},
        {404, R"({"weekScore":1})", O::StatusFailure, O::StatusFailure},
        {503, "", O::StatusFailure, O::StatusFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        _web.Answer(c.status, c.body);
        const auto scores = Exchange(GetScoreSendData{"1"});
        const auto rename = Exchange(UserNameChange{{}, "code", 1, "name"});
        ASSERT_TRUE(scores && rename);
        EXPECT_EQ(scores->outcome, c.scores);
        // Holds for all rows, also for the 404 whose body says weekScore 1: a reply that did not
        // succeed leaves the record at its default.
        EXPECT_EQ(scores->reply.weekScore, 0);
        EXPECT_EQ(rename->outcome, c.rename);
    }
}

TEST_F(ServerFrameTest, AReplyIsDroppedWhenItsSenderHasGoneUnlessItOutlivesTheScene) {
    _web.Answer(200, R"({"success":true})");
    // Points into the "Rooms" scene and is used only for sending; after the scene change below it
    // must not be followed.
    engine::GameObject* sender = nullptr;
    LoadScene("Rooms", [&] { sender = &engine::GameObject::Create("JoinRoomDialog"); });
    engine::SceneManager::Register("Other", [] {});

    // Two counters for the same request sent both ways, so the test can tell which of the two
    // handlers ran.
    int senderCalls = 0;
    int flowCalls = 0;
    const JoinRoomData join{"1", "c", "12345678", ""};
    ServerRequest::Send(*sender, join,
                        [&](const ServerResult<JoinSuccessData>&) { ++senderCalls; });
    ServerRequest::SendOutlivingScene(join, [&](const ServerResult<JoinSuccessData>& r) {
        ++flowCalls;
        EXPECT_TRUE(r.reply.success);
    });
    // Replies are handed over only by the main loop's pump, so both are still pending here.
    engine::SceneManager::LoadSceneNow("Other");
    HttpClient::PumpUntilIdle(60s);

    EXPECT_EQ(senderCalls, 0);
    EXPECT_EQ(flowCalls, 1);
}

TEST_F(ServerFrameTest, ASenderThatStaysGetsItsReplyInAFrame) {
    _web.Answer(200, R"({"id":5,"roomNo":"87654321"})");
    engine::GameObject* sender = nullptr;
    LoadScene("Rooms", [&] { sender = &engine::GameObject::Create("RoomDialog"); });

    std::optional<ServerResult<RoomID>> result;
    ServerRequest::Send(*sender, RoomData{"1", "c", "Cats", "", ""},
                        [&](const ServerResult<RoomID>& r) { result = r; });
    // The server answers in real time on another thread while frames can run much faster, so each
    // turn sleeps 1 ms. The limit of 6000 turns ends the wait with a failed assertion, not a hang.
    for (int frame = 0; frame < 6000 && !result; ++frame) {
        Frames(1);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ServerOutcome::Success);
    EXPECT_EQ(result->reply.id, 5);
    EXPECT_EQ(result->reply.roomNo, "87654321");
}

namespace {

// Our ranking and room server on a free loopback port, over TLS, with a fresh database and
// certificate and its clock on a fixed day (Wednesday 2026-12-23).
class ServerRoundTripTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The lambda adjusts the server's options. tm_year counts from 1900 and tm_mon from 0, so
        // 11 is December; tm_isdst of -1 lets mktime work out daylight saving for the local zone.
        _live = std::make_unique<LiveServer>(_dir, [](server::ServerOptions& options) {
            std::tm noon{};
            noon.tm_year = 2026 - 1900;
            noon.tm_mon = 11;
            noon.tm_mday = 23;
            noon.tm_hour = 12;
            noon.tm_isdst = -1;
            const auto now = std::chrono::system_clock::from_time_t(std::mktime(&noon));
            // Captures the moment by value, as the clock is called long after this lambda has
            // returned. It gives the same time on each call, so the week and month do not move
            // during a test.
            options.clock = [now] { return now; };
        });
        ASSERT_TRUE(_live->ok);
    }
    void TearDown() override {
        // The server goes before the engine is torn down, and before the temporary folder, which
        // is a member and lasts until the fixture itself is destroyed.
        _live.reset();
        EngineFixture::TearDown();
    }

    // What later requests need to act for an account: pass and entry to log in, and code to go
    // with the id afterwards. Most requests carry the id as text, hence idText.
    struct Player {
        std::string pass, entry, code;
        std::int64_t id = 0;
        std::string idText() const { return std::to_string(id); }
    };

    // Registers a new account, fetches its id and logs in, as the account flow does.
    Player Register(char fill) {
        // The fill letter keeps accounts apart: it makes up the whole 40-character pass and ends
        // the 16-character code. The entry text is the same for all players, so two players in one
        // test need different letters.
        Player p{std::string(40, fill), "20261223120000", "RoundTripCode00" + std::string(1, fill)};
        const auto entered = Exchange(UserEntry{"PLAYER", p.pass, p.entry, "other", "Japanese"});
        EXPECT_TRUE(entered && entered->outcome == ServerOutcome::Success);
        const auto got = Exchange(GetEntry{p.pass, p.entry});
        EXPECT_TRUE(got && got->outcome == ServerOutcome::Success);
        // The expectations above do not stop the function, so the optional is checked here; after
        // a failed fetch the id stays 0.
        if (got) p.id = got->reply.id;
        const auto login = Exchange(UserLogin{p.pass, p.entry, p.code, GAME_VERSION});
        EXPECT_TRUE(login && login->outcome == ServerOutcome::Success);
        return p;
    }

    // Declared first because _dir is initialised from it. Members are destroyed in reverse order,
    // so the folder also outlasts the server that works in it.
    TempFolder _folder{"online-test"};
    const std::filesystem::path _dir = _folder.path();
    std::unique_ptr<LiveServer> _live;
};

}  // namespace

TEST_F(ServerRoundTripTest, AccountRegistrationLoginAndRename) {
    const Player p = Register('a');
    EXPECT_GT(p.id, 0);

    // A second login with a new code must find the same account, so the id is compared with the
    // one from registration.
    const auto login = Exchange(UserLogin{p.pass, p.entry, "AbCdEfGhIjKlMnOp", GAME_VERSION});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->outcome, ServerOutcome::Success);
    EXPECT_EQ(login->reply.id, p.id);
    EXPECT_EQ(login->reply.roomNo, "");

    const auto wrongPass =
        Exchange(UserLogin{std::string(40, 'z'), p.entry, "ZzZzZzZzZzZzZzZz", GAME_VERSION});
    ASSERT_TRUE(wrongPass);
    EXPECT_EQ(wrongPass->outcome, ServerOutcome::StatusFailure);

    // Uses the code of the second login, so it also shows that the refused login in between did
    // not displace it. The name mixes Japanese text with quotes, which have to be escaped in the
    // JSON body.
    const auto rename = Exchange(UserNameChange{{}, "AbCdEfGhIjKlMnOp", p.id, "みけ \"Mike\""});
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->outcome, ServerOutcome::Success);
}

TEST_F(ServerRoundTripTest, RoomsCreateJoinLeaveDelete) {
    const Player owner = Register('o');
    const Player member = Register('m');

    const auto created = Exchange(RoomData{owner.idText(), owner.code, "ねこ部屋", "", "secret"});
    ASSERT_TRUE(created);
    ASSERT_EQ(created->outcome, ServerOutcome::Success);
    // The server picks the number, so the later join, leave and delete requests have to use this
    // one.
    const std::string roomNo = created->reply.roomNo;
    EXPECT_EQ(roomNo.size(), 8u);
    EXPECT_GT(created->reply.id, 0);

    // A wrong room password is an ordinary answer: the exchange succeeds and the record says
    // success false. Deleting another player's room, further down, fails by status instead.
    const auto wrong = Exchange(JoinRoomData{member.idText(), member.code, roomNo, "guess"});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->outcome, ServerOutcome::Success);
    EXPECT_FALSE(wrong->reply.success);

    const auto joined = Exchange(JoinRoomData{member.idText(), member.code, roomNo, "secret"});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->outcome, ServerOutcome::Success);
    EXPECT_TRUE(joined->reply.success);

    // Logging in again reads the membership back from the server, which shows that the join was
    // stored and not merely answered.
    const auto login = Exchange(UserLogin{member.pass, member.entry, member.code, GAME_VERSION});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->reply.roomNo, roomNo);

    const auto notOwner = Exchange(DelRoom{member.idText(), member.code, roomNo});
    ASSERT_TRUE(notOwner);
    EXPECT_EQ(notOwner->outcome, ServerOutcome::StatusFailure);

    const auto left = Exchange(ExitRoom{member.idText(), member.code, roomNo});
    ASSERT_TRUE(left);
    EXPECT_EQ(left->outcome, ServerOutcome::Success);

    // Works only if the member's refused attempt left the room in place.
    const auto deleted = Exchange(DelRoom{owner.idText(), owner.code, roomNo});
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->outcome, ServerOutcome::Success);
}

TEST_F(ServerRoundTripTest, UploadedResultsBecomeTheTopScores) {
    const Player p = Register('s');
    // Asked before any upload: an empty ranking is a successful reply with a score of 0, not a
    // failure.
    const auto before = Exchange(GetScoreSendData{"0"});
    ASSERT_TRUE(before);
    EXPECT_EQ(before->outcome, ServerOutcome::Success);
    EXPECT_EQ(before->reply.weekScore, 0);

    const auto uploaded = Exchange(
        RankingData{p.idText(), "3", "1200", "59", "4", "31", "12", "2", "1", GAME_VERSION});
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->outcome, ServerOutcome::Success);
    // Sent also before any registration; the server refuses it and nothing changes.
    const auto unregistered =
        Exchange(RankingData{"0", "3", "999999", "1", "0", "1", "0", "0", "0", GAME_VERSION});
    ASSERT_TRUE(unregistered);
    EXPECT_EQ(unregistered->outcome, ServerOutcome::StatusFailure);

    const auto top = Exchange(GetScoreSendData{"0"});
    ASSERT_TRUE(top);
    ASSERT_EQ(top->outcome, ServerOutcome::Success);
    // Had the refused 999999 been stored, it would be the top score here.
    EXPECT_EQ(top->reply.weekScore, 1200);
    EXPECT_EQ(top->reply.monthScore, 1200);
    // The week runs from Monday to Sunday around the fixed Wednesday: the 23rd less two days is
    // the 21st, plus four is the 27th. The month covers its first to its last day.
    EXPECT_EQ(top->reply.weekBetween, "2026/12/21 - 2026/12/27");
    EXPECT_EQ(top->reply.monthBetween, "2026/12/01 - 2026/12/31");
}

TEST_F(ServerRoundTripTest, AnUploadThatOutlivesItsSceneStillReachesTheServer) {
    const Player p = Register('u');
    engine::GameObject* sender = nullptr;
    LoadScene("2_Game", [&] { sender = &engine::GameObject::Create("GameManager"); });
    engine::SceneManager::Register("1_Title", [] {});

    int calls = 0;
    ServerRequest::Send(
        *sender,
        RankingData{p.idText(), "3", "1500", "59", "4", "31", "12", "2", "1", GAME_VERSION},
        [&](const ServerResult<NoReply>&) { ++calls; });
    // The scene goes before the transfer has even started; only the reply is dropped.
    engine::SceneManager::LoadSceneNow("1_Title");
    // The transfer runs here, after its sender is gone. The zero calls below show the reply was
    // dropped, and the score read back shows the upload itself was not.
    HttpClient::PumpUntilIdle(20s);
    EXPECT_EQ(calls, 0);

    const auto top = Exchange(GetScoreSendData{p.idText()});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->reply.weekScore, 1500);
}
