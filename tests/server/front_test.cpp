// The server's connections: slow clients beside normal requests, the limits and deadlines it
// holds each connection to, one server a port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "server/server.h"
#include "support/temp_folder.h"
#include "support/tls_peer.h"

using engine::HttpClient;
using engine::HttpResponse;
using engine::HttpState;
using namespace std::chrono_literals;

namespace {

class FrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server::MakeSelfSignedCertificate(cert(), key(), "localhost",
                                                      "DNS:localhost,IP:127.0.0.1", &error))
            << error;
        _client.reset(NewClientContext());
        engine::HttpSettings settings;
        settings.extraCaFile = cert();
        settings.totalTimeout = 2s;  // a normal request must be answered within this
        HttpClient::Configure(settings);
    }
    void TearDown() override {
        HttpClient::Reset();
        HttpClient::Configure({});
    }
    std::string cert() const { return (_dir.path() / "cert.pem").string(); }
    std::string key() const { return (_dir.path() / "key.pem").string(); }

    // Returns null when the server does not start, with the reason in `error` if the caller passed
    // one. Port 0 lets the system pick a free port, which the test reads back through port().
    std::unique_ptr<server::Server> Start(std::chrono::milliseconds deadline, int port = 0,
                                          std::string* error = nullptr) {
        server::ServerOptions options;
        // Each server gets its own file, server1.db and then server2.db, so two servers in one
        // test can clash over the port but not over the database.
        options.dbPath = (_dir.path() / ("server" + std::to_string(++_servers) + ".db")).string();
        options.certPath = cert();
        options.keyPath = key();
        options.hashIterations = 1000;
        options.logRequests = false;
        options.requestDeadline = deadline;
        auto s = std::make_unique<server::Server>(options);
        std::string scratch;
        if (!s->Start("127.0.0.1", port, error ? error : &scratch)) return nullptr;
        return s;
    }

    static HttpResponse Ranking(int port) {
        HttpResponse out;
        HttpClient::Post("https://127.0.0.1:" + std::to_string(port) + "/php/getRanking.php",
                         {{"Content-Type", "application/json; charset=UTF-8"}},
                         R"({"playerID":"0"})", {}, [&](const HttpResponse& r) { out = r; });
        // The callback writes to the local `out`, so the reply must be in before returning. The 5
        // s here are longer than the client's own 2 s timeout, which therefore ends a stalled
        // request first.
        HttpClient::PumpUntilIdle(5s);
        return out;
    }

    TempFolder _dir{"server-front"};
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> _client{nullptr, SSL_CTX_free};
    int _servers = 0;
};

// A request on a fresh connection from `from`, answered within 2 s.
int RankingFrom(SSL_CTX* ctx, int port, const char* from) {
    TlsPeer peer(ctx, port, from);
    peer.Send(
        "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16\r\n\r\n"
        R"({"playerID":"0"})");
    return StatusOf(peer.Read(2s));
}

TEST_F(FrontTest, SlowClientsDoNotStallOthers) {
    const auto srv = Start(10s);
    ASSERT_TRUE(srv);
    // One address fills its share of connections with clients that trickle their headers, one
    // byte each every 100 ms, and tries 300 more that never even start TLS.
    std::vector<std::unique_ptr<TlsPeer>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<TlsPeer>(_client.get(), srv->port()));
        ASSERT_TRUE(slow.back()->ok) << "client " << i;
    }
    std::vector<int> silent;
    for (int i = 0; i < 300; ++i) silent.push_back(ConnectFrom("127.0.0.1", srv->port()));
    std::atomic<bool> done = false;
    std::thread trickle([&] {
        while (!done) {
            for (auto& c : slow) c->ClosedWithin(0ms, true);
            std::this_thread::sleep_for(100ms);
        }
    });

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(RankingFrom(_client.get(), srv->port(), "127.0.0.2"), 200);
        std::this_thread::sleep_for(200ms);
    }
    done = true;
    trickle.join();
    for (int fd : silent) ::close(fd);
}

TEST_F(FrontTest, OneAddressGetsNoMoreThanItsShareOfConnections) {
    const auto srv = Start(10s);
    ASSERT_TRUE(srv);
    std::vector<std::unique_ptr<TlsPeer>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<TlsPeer>(_client.get(), srv->port()));
        ASSERT_TRUE(held.back()->ok) << "connection " << i << " is within the share";
    }
    TlsPeer beyond(_client.get(), srv->port());
    EXPECT_FALSE(beyond.ok) << "the 65th from one address is closed at once";
    EXPECT_EQ(RankingFrom(_client.get(), srv->port(), "127.0.0.2"), 200) << "another is served";
    held.pop_back();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(RankingFrom(_client.get(), srv->port(), "127.0.0.1"), 200)
        << "and a share that was given back is taken again";
}

TEST_F(FrontTest, AConnectionThatMissesItsDeadlineIsClosedHoweverItTrickles) {
    const auto srv = Start(500ms);
    ASSERT_TRUE(srv);
    TlsPeer headers(_client.get(), srv->port());
    ASSERT_TRUE(headers.ok);
    EXPECT_TRUE(headers.ClosedWithin(5s, true));

    // So is one that sends its headers and then trickles a body that never ends.
    TlsPeer body(_client.get(), srv->port());
    ASSERT_TRUE(body.ok);
    body.Send(
        "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: 60000\r\n\r\n");
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 5s) {
        closed = !body.Send(" ") || body.ClosedWithin(100ms);
    }
    EXPECT_TRUE(closed);

    // And one that never starts TLS, or goes silent after a reply.
    const int silent = ConnectFrom("127.0.0.1", srv->port());
    ASSERT_GE(silent, 0);
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char byte = 0;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "closed by the server";
    ::close(silent);
    TlsPeer kept(_client.get(), srv->port());
    kept.Send(
        "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16\r\n\r\n"
        R"({"playerID":"0"})");
    EXPECT_EQ(StatusOf(kept.Read(2s)), 200);
    EXPECT_TRUE(kept.ClosedWithin(5s));

    EXPECT_EQ(Ranking(srv->port()).status, 200) << "and the server goes on";
}

TEST_F(FrontTest, HeadersBeyondAConnectionsMemoryAreRefused) {
    const auto srv = Start(10s);
    ASSERT_TRUE(srv);
    TlsPeer peer(_client.get(), srv->port());
    ASSERT_TRUE(peer.ok);
    std::string head = "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\n";
    for (int i = 0; i < 20; ++i)
        head += "X-Cat-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
    peer.Send(head);
    const std::string reply = peer.Read(2s);
    EXPECT_EQ(StatusOf(reply), 431) << reply;
    EXPECT_TRUE(peer.closed || peer.ClosedWithin(1s));
}

TEST_F(FrontTest, ASecondServerOnATakenPortRefusesToStart) {
    const auto first = Start(10s);
    ASSERT_TRUE(first);
    std::string error;
    // A null pointer counts as false here, so this passes only when Start failed.
    EXPECT_FALSE(Start(10s, first->port(), &error));
    EXPECT_NE(error.find("already in use"), std::string::npos) << error;
    EXPECT_EQ(Ranking(first->port()).status, 200) << "the first one still answers";
}

}  // namespace
