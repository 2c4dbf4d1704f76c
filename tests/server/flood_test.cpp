// Floods from one address against the server program leave everyone else served, and its TLS
// offers only what a current server should.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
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
        peer.Send("POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16\r\n\r\n"
                  R"({"playerID":"0"})");
        served += StatusOf(peer.Read(2s)) == 200;
    }
    SSL_CTX_free(ctx);
    for (int fd : idle)
        if (fd >= 0) ::close(fd);
    EXPECT_EQ(served, 20) << "fresh TLS connections from another address";
    EXPECT_LT(_server.Log().size(), 8000u) << "the refusals do not fill the disk with the log";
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
        {"TLS 1.2 with an AEAD suite", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256",
         "X25519:P-256", true},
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
