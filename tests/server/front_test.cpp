// The server's connections: slow clients beside normal requests, deadlines, one server a port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

using engine::HttpClient;
using engine::HttpResponse;
using engine::HttpState;
using namespace std::chrono_literals;

namespace {

// The descriptor is blocking and belongs to the caller, who must close it. A failed connect closes
// the socket here before -1 is returned, so a caller has nothing to clean up then.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A TLS client that sends its request a few bytes at a time, as a slow or hostile one would.
class SlowClient {
  public:
    // Blocks until the TLS handshake is over. `ok` stays false when the connection or the
    // handshake fails, so a test must check it before it calls Trickle, which needs a live
    // session.
    SlowClient(SSL_CTX* ctx, int port) : _fd(Connect(port)) {
        if (_fd < 0) return;
        _ssl = SSL_new(ctx);
        SSL_set_fd(_ssl, _fd);
        ok = SSL_connect(_ssl) == 1;
    }
    // SSL_set_fd leaves the descriptor in the caller's hands, so SSL_free does not close it and it
    // is closed here, after the session that uses it.
    ~SlowClient() {
        if (_ssl) SSL_free(_ssl);
        if (_fd >= 0) ::close(_fd);
    }
    // The next byte of an endless header block; false once the server has closed.
    bool Trickle() {
        static const std::string head = "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\n";
        // The first 52 bytes come from `head`, later ones from a 14-byte header line repeated
        // without end. The blank line that would finish the header block is never sent, so the
        // request stays incomplete.
        const char byte = _sent < head.size() ? head[_sent] : "X-Cat: tabby\r\n"[_sent % 14];
        ++_sent;
        return SSL_write(_ssl, &byte, 1) == 1;
    }
    // True when the server closes the connection within `limit`, while this client keeps
    // sending a byte every 100 ms.
    bool ClosedByServerWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{_fd, POLLIN, 0};
            // The poll is also the 100 ms pause between bytes. A readable socket ends the loop:
            // SSL_read gives 0 or less for a closed connection, while a positive count means the
            // server sent data, which is not a close.
            if (::poll(&p, 1, 100) > 0) {
                char buffer[256];
                return SSL_read(_ssl, buffer, sizeof buffer) <= 0;
            }
            // A write that fails counts as closed too, since the close may show up on sending
            // first.
            if (!Trickle()) return true;
        }
        return false;
    }
    bool ok = false;

  private:
    int _fd = -1;
    SSL* _ssl = nullptr;
    std::size_t _sent = 0;
};

class FrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server::MakeSelfSignedCertificate(cert(), key(), "localhost",
                                                      "DNS:localhost,IP:127.0.0.1", &error))
            << error;
        _client.reset(SSL_CTX_new(TLS_client_method()));  // trusts anything: only the load matters
        engine::HttpSettings settings;
        // The self-signed certificate acts as its own CA, so it has to be on disk before the
        // settings name it.
        settings.extraCaFile = cert();
        settings.totalTimeout = 2s;  // a normal request must be answered within this
        HttpClient::Configure(settings);
    }
    // The client is used through static functions, so its connections and settings would otherwise
    // carry over into the next test.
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

TEST_F(FrontTest, SlowClientsDoNotStallNormalRequests) {
    // Declared before the clients, so it is destroyed after them, when their TLS connections are
    // already closed.
    const auto srv = Start(10s);
    ASSERT_TRUE(srv);
    // 64 clients trickle their headers, one byte each every 100 ms, and 300 more connected
    // without even starting TLS: all from this one address.
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<SlowClient>(_client.get(), srv->port()));
        ASSERT_TRUE(slow.back()->ok) << "client " << i;
    }
    std::vector<int> silent;
    for (int i = 0; i < 300; ++i) silent.push_back(Connect(srv->port()));
    std::atomic<bool> done = false;
    // From here until the join only this thread may touch `slow`, as the clients have no lock of
    // their own.
    std::thread trickle([&] {
        while (!done) {
            for (auto& c : slow) c->Trickle();
            std::this_thread::sleep_for(100ms);
        }
    });

    // Only EXPECT is used while the thread runs: a failed ASSERT would return from the test and
    // destroy a joinable std::thread, which ends the whole program.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        const HttpResponse r = Ranking(srv->port());
        EXPECT_EQ(r.state, HttpState::Finished) << "answered within the client's 2 s";
        EXPECT_EQ(r.status, 200);
        HttpClient::Reset();  // every request on a fresh connection, beside the slow ones
        std::this_thread::sleep_for(200ms);
    }
    done = true;
    trickle.join();
    for (int fd : silent) EXPECT_GE(fd, 0);
    for (int fd : silent) ::close(fd);
}

TEST_F(FrontTest, AConnectionThatMissesItsDeadlineIsClosedHoweverItTrickles) {
    const auto srv = Start(500ms);
    ASSERT_TRUE(srv);
    SlowClient headers(_client.get(), srv->port());
    ASSERT_TRUE(headers.ok);
    // A byte arrives every 100 ms, so a mere idle timeout would start over each time. Only a limit
    // on the whole request closes this connection, after about five bytes.
    EXPECT_TRUE(headers.ClosedByServerWithin(5s));

    // A connection that never starts TLS is closed as well.
    const int silent = Connect(srv->port());
    ASSERT_GE(silent, 0);
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char byte = 0;
    // Zero means an orderly close; a reset would give -1 and any data 1.
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "closed by the server";
    ::close(silent);

    EXPECT_EQ(Ranking(srv->port()).status, 200) << "and the server goes on";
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
