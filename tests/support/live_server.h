#pragma once
// Servers for the account and room tests: our ranking and room server in-process over TLS
// (with a certificate made for the test), and a plain loopback server that answers each
// endpoint as a test scripts it and records what it received. Both use a fresh save store.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "online/server_request.h"
#include "server/server.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"

// Our server on a free loopback port; Bridge::server points at it. `adjust` may change the
// options (its clock, say) before it starts.
class LiveServer {
  public:
    explicit LiveServer(const std::filesystem::path& dir,
                        const std::function<void(server::ServerOptions&)>& adjust = {}) {
        const std::string cert = (dir / "cert.pem").string();
        const std::string key = (dir / "key.pem").string();
        std::string error;
        ok = server::MakeSelfSignedCertificate(cert, key, "localhost", "DNS:localhost,IP:127.0.0.1",
                                               &error);
        server::ServerOptions options;
        options.dbPath = (dir / "server.db").string();
        options.certPath = cert;
        options.keyPath = key;
        options.hashIterations = 1000;
        options.logRequests = false;
        if (adjust) adjust(options);
        _server = std::make_unique<server::Server>(options);
        ok = ok && _server->Start("127.0.0.1", 0, &error);
        EXPECT_TRUE(ok) << error;
        engine::HttpClient::Reset();
        engine::HttpSettings settings;
        settings.extraCaFile = cert;
        engine::HttpClient::Configure(settings);
        Bridge::server = root();
    }
    ~LiveServer() {
        engine::HttpClient::Reset();
        engine::HttpClient::Configure({});
    }
    std::string root() const {
        return "https://127.0.0.1:" + std::to_string(_server->port()) + "/php/";
    }
    bool ok = false;

  private:
    std::unique_ptr<server::Server> _server;
};

// Plain HTTP on loopback. Each endpoint answers from its script, one entry per request, the
// last entry repeating; an endpoint without a script answers 200 with an empty object.
class ScriptedServer {
  public:
    struct Answer {
        int status = 200;
        std::string body = "{}";
        // How long the server waits before it answers (a slow server).
        std::chrono::milliseconds delay{0};
    };
    struct Seen {
        std::string endpoint;
        std::string body;
    };

    ScriptedServer() {
        _http.Post(R"(/php/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            Answer a;
            {
                std::lock_guard lock(_mutex);
                const std::string endpoint = req.matches[1];
                _seen.push_back({endpoint, req.body});
                auto& script = _script[endpoint];
                if (!script.empty()) {
                    a = script.front();
                    if (script.size() > 1) script.pop_front();
                }
            }
            std::this_thread::sleep_for(a.delay);
            res.status = a.status;
            res.set_content(a.body, "application/json");
        });
        _port = _http.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _http.listen_after_bind(); });
        while (!_http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine::HttpClient::Reset();
        engine::HttpClient::Configure({});
        Bridge::server = root();
    }
    ~ScriptedServer() {
        engine::HttpClient::Reset();  // closes kept connections, which the server would wait out
        _http.stop();
        _thread.join();
    }
    void Script(const std::string& endpoint, std::deque<Answer> answers) {
        std::lock_guard lock(_mutex);
        _script[endpoint] = std::move(answers);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }
    std::vector<std::string> endpoints() {
        std::vector<std::string> out;
        for (auto& s : seen()) out.push_back(s.endpoint);
        return out;
    }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(_port) + "/php/"; }

  private:
    httplib::Server _http;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::vector<Seen> _seen;
    std::map<std::string, std::deque<Answer>> _script;
};

// Runs frames until `done` holds or 20 s of real time have passed; the server answers on
// its own thread, so replies arrive in real time, not in virtual frames.
inline bool FramesUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        engine::Engine::RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Registers an account straight with the server and logs it in with Bridge::code (as the
// account flow does), and makes it the current player.
inline void RegisterPlayer(char fill) {
    const std::string pass(40, fill);
    const std::string entry = "2026122601020" + std::string(1, fill);
    bool entered = false;
    ServerRequest::SendOutlivingScene(UserEntry{"PLAYER", pass, entry, "other", "English"},
                                      [&](const ServerResult<NoReply>&) { entered = true; });
    ASSERT_TRUE(FramesUntil([&] { return entered; }));
    std::int64_t id = 0;
    ServerRequest::SendOutlivingScene(GetEntry{pass, entry},
                                      [&](const ServerResult<GetID>& r) { id = r.reply.id; });
    ASSERT_TRUE(FramesUntil([&] { return id != 0; }));
    bool loggedIn = false;
    ServerRequest::SendOutlivingScene(
        UserLogin{pass, entry, Bridge::code, GAME_VERSION},
        [&](const ServerResult<GetID>& r) { loggedIn = r.outcome == ServerOutcome::Success; });
    ASSERT_TRUE(FramesUntil([&] { return loggedIn; }));
    Bridge::playerID = id;
}

// RegisterPlayer, with the account kept in the save store as the account flow keeps it, so
// that a scene's save data loads it back.
inline void RegisterSavedPlayer(char fill) {
    Bridge::code = "CODE000000000000";  // made anew by the scene's save data later
    RegisterPlayer(fill);
    engine::SaveStore::Save(engine::SaveStore::Writes()
                                .Long("playerID", Bridge::playerID)
                                .String("playerName", "PLAYER")
                                .String("pass", std::string(40, fill))
                                .String("entry", "2026122601020" + std::string(1, fill)));
}

// Runs frames until no request is outstanding.
inline bool FramesUntilIdle() {
    return FramesUntil([] { return engine::HttpClient::pending() == 0; });
}

// An engine test with a fresh save store and room and identity fields at their defaults.
class OnlineFixture : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The game's pictures: a name looked up in a wrong folder would stay missing for the
        // rest of the process, for the tests that run after this one too.
        engine::Sprites::SetFolder(GAME_ASSET_DIR "/art");
        ASSERT_TRUE(engine::SaveStore::Open((dir / "save.db").string()));
        Bridge::playerID = 0;
        Bridge::playerName = "0";
        Bridge::pass = "0";
        Bridge::entry = "0";
        Bridge::code = "CODE000000000000";
        Bridge::roomOwner = false;
        Bridge::roomNo.clear();
        Bridge::roomPass.clear();
        Bridge::onLine = false;
    }
    void TearDown() override {
        EngineFixture::TearDown();
        engine::SaveStore::Close();
    }

    TempFolder folder{"online"};
    const std::filesystem::path dir = folder.path();
};
