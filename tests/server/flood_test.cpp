// Floods from one address against the server program leave everyone else served, and its TLS
// offers only what a current server should.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/floods.h"
#include "support/server_program.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

class FloodTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(_server.ok) << _server.Log(); }
    TempFolder _dir{"server-flood"};
    ServerProgram _server{_dir.path()};
};

TEST_F(FloodTest, HandshakeFloodsLeaveAKeptClientServed) {
    struct Case {
        const char* what;
        Flood::Kind kind;
        int connections;
    };
    const Case cases[] = {
        {"16 connections replay a ClientHello", Flood::Kind::ReplayedHello, 16},
        {"4 connections ask for P-384", Flood::Kind::CostlyCurve, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Flood flood(c.kind, c.connections, _server.port);
        std::this_thread::sleep_for(300ms);  // under way
        const KeptClientFigures kept = KeptClient(_server.port, "127.0.0.2", 3s);
        flood.Stop();
        EXPECT_GT(flood.attempts(), 100) << "the flood ran";
        EXPECT_GT(kept.latenciesMs.size(), 20u);
        EXPECT_EQ(kept.failures, 0);
        EXPECT_LT(kept.Percentile(99), 250.0) << kept.latenciesMs.size() << " requests";
    }
}

TEST_F(FloodTest, ThousandsOfIdleConnectionsFromOneAddressLeaveOthersServed) {
    constexpr int kIdle = 4300;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t need = kIdle + 256;
    if (files.rlim_cur < need) {
        if (files.rlim_max < need)
            GTEST_SKIP() << "the open-file hard limit " << files.rlim_max << " is below " << need;
        files.rlim_cur = need;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) idle.push_back(ConnectFrom("127.0.0.1", _server.port));
    std::this_thread::sleep_for(300ms);  // the server has taken what it takes of them

    SSL_CTX* ctx = NewClientContext();
    int served = 0;
    for (int i = 0; i < 20; ++i) {
        TlsPeer peer(ctx, _server.port, "127.0.0.2");
        peer.Send(
            "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16\r\n\r\n"
            R"({"playerID":"0"})");
        served += StatusOf(peer.Read(2s)) == 200;
    }
    SSL_CTX_free(ctx);
    for (int fd : idle)
        if (fd >= 0) ::close(fd);
    EXPECT_EQ(served, 20) << "fresh TLS connections from another address";
    EXPECT_LT(_server.Log().size(), 8000u) << "the refusals do not fill the disk with the log";
}

std::string Request(const std::string& endpoint, const std::string& body) {
    return "POST /php/" + endpoint +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Connections from many addresses at once, more than the open-file limit has room for: the
// server keeps descriptors back for its database, so players already connected still get their
// results stored and read back, and once the flood goes a newcomer is served.
TEST(FileLimitTest, AFloodUpToTheOpenFileLimitLeavesPlayersTheirResults) {
    TempFolder dir{"server-files"};
    ServerProgram server(dir.path(), 300);
    ASSERT_TRUE(server.ok) << server.Log();
    SSL_CTX* ctx = NewClientContext();
    auto exchange = [](TlsPeer& peer, const std::string& endpoint, const std::string& body) {
        peer.Send(Request(endpoint, body));
        return peer.Read(5s);
    };

    // Players logged in one after another, each kept connected from an address of its own.
    constexpr int kPlayers = 6;
    std::vector<std::unique_ptr<TlsPeer>> players;
    std::vector<std::string> ids;
    for (int i = 0; i < kPlayers; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i);
        players.push_back(std::make_unique<TlsPeer>(ctx, server.port, from.c_str()));
        TlsPeer& peer = *players.back();
        const std::string n = std::to_string(i);
        const std::string pair =
            R"("pass":"FileLimitPass)" + n + std::string(26, 'x') + R"(","entry":"20261226235959")";
        const std::string entry = R"({"name":"CAT","os":"other","lang":"English",)" + pair + "}";
        ASSERT_EQ(StatusOf(exchange(peer, "setEntry.php", entry)), 200);
        const std::string id = BodyOf(exchange(peer, "getEntry.php", "{" + pair + "}"));
        const auto at = id.find("\"id\":");
        ASSERT_NE(at, std::string::npos) << id;
        ids.push_back(std::to_string(std::stoll(id.substr(at + 5))));
        const std::string login =
            "{" + pair + R"(,"code":"FileLimitCode000)" + n + R"(","version":"1"})";
        ASSERT_EQ(StatusOf(exchange(peer, "login.php", login)), 200);
    }

    // Every share of eight more addresses, 512 connections, held open.
    std::vector<int> flood;
    for (int a = 20; a < 28; ++a)
        for (int i = 0; i < 64; ++i)
            flood.push_back(ConnectFrom(("127.0.0." + std::to_string(a)).c_str(), server.port));
    std::this_thread::sleep_for(500ms);  // the server has taken what it takes of them

    // All players at once, so the server needs more database connections than it had.
    std::vector<std::thread> play;
    std::vector<std::string> faults(kPlayers);
    for (int i = 0; i < kPlayers; ++i)
        play.emplace_back([&, i] {
            for (int round = 0; round < 10 && faults[i].empty(); ++round) {
                const int score = 1000 + 100 * i + round;
                const std::string upload =
                    exchange(*players[i], "setRanking.php",
                             R"({"playerID":")" + ids[i] + R"(","block":"3","score_data":")" +
                                 std::to_string(score) +
                                 R"(","play_time":"59","max_combo":"4","create_block":"30",)"
                                 R"("erase_block":"12","cucumber":"1","shake":"2","ver":"1.0.0"})");
                if (StatusOf(upload) != 200) {
                    faults[i] = "upload: " + upload;
                    break;
                }
                const std::string top =
                    exchange(*players[i], "getRanking.php", R"({"playerID":")" + ids[i] + "\"}");
                const auto at = top.find("\"weekScore\":");
                if (StatusOf(top) != 200 || at == std::string::npos ||
                    std::stoll(top.substr(at + 12)) < score)
                    faults[i] = "after " + std::to_string(score) + " the ranking says: " + top;
            }
        });
    for (auto& t : play) t.join();
    for (int i = 0; i < kPlayers; ++i) EXPECT_EQ(faults[i], "") << "player " << i;

    for (int fd : flood)
        if (fd >= 0) ::close(fd);
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        TlsPeer newcomer(ctx, server.port, "127.0.0.9");
        served = StatusOf(exchange(newcomer, "getRanking.php", R"({"playerID":"0"})")) == 200;
        if (!served) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served) << "a newcomer once the flood went";
    players.clear();
    SSL_CTX_free(ctx);
}

TEST_F(FloodTest, TlsIsOneTwoOrOneThreeWithAeadSuitesAndPinnedGroups) {
    struct Case {
        const char* what;
        int minVersion, maxVersion;
        const char* ciphers;  // TLS 1.2 suites, OpenSSL's names; null: the default
        const char* groups;
        bool connects;
    };
    const Case cases[] = {
        {"TLS 1.3 on X25519", TLS1_3_VERSION, TLS1_3_VERSION, nullptr, "X25519", true},
        {"TLS 1.3 on P-256", TLS1_3_VERSION, TLS1_3_VERSION, nullptr, "P-256", true},
        {"TLS 1.2 with an AEAD suite", TLS1_2_VERSION, TLS1_2_VERSION,
         "ECDHE-ECDSA-AES128-GCM-SHA256", "X25519:P-256", true},
        {"P-384 only", TLS1_2_VERSION, TLS1_3_VERSION, nullptr, "P-384", false},
        {"P-521 only", TLS1_2_VERSION, TLS1_3_VERSION, nullptr, "P-521", false},
        {"TLS 1.1", TLS1_1_VERSION, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", "X25519", false},
        {"TLS 1.2 with CBC only", TLS1_2_VERSION, TLS1_2_VERSION,
         "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA:ECDHE-ECDSA-AES128-SHA", "X25519:P-256",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, c.minVersion);
        SSL_CTX_set_max_proto_version(ctx, c.maxVersion);
        if (c.ciphers) SSL_CTX_set_cipher_list(ctx, c.ciphers);
        SSL_CTX_set1_groups_list(ctx, c.groups);
        TlsPeer peer(ctx, _server.port);
        EXPECT_EQ(peer.ok, c.connects);
        SSL_CTX_free(ctx);
    }

    // A client cannot make the server run handshake after handshake on one connection.
    {
        SSL_CTX* ctx12 = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_proto_version(ctx12, TLS1_2_VERSION);
        TlsPeer peer(ctx12, _server.port);
        ASSERT_TRUE(peer.ok);
        EXPECT_FALSE(peer.Renegotiate()) << "a renegotiation is refused";
        SSL_CTX_free(ctx12);
    }

    // The server's order, not the client's: a client that prefers AES-128 still gets AES-256.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384");
    {
        TlsPeer peer(ctx, _server.port);
        ASSERT_TRUE(peer.ok);
        EXPECT_STREQ(peer.cipher(), "ECDHE-ECDSA-AES256-GCM-SHA384");
    }
    SSL_CTX_free(ctx);
}

}  // namespace
