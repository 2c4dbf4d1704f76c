/*
 * Drives the HTTP client against servers and bare sockets on the loopback address, so that each
 * way a request can end is produced on purpose. A test posts requests with a completion that
 * writes into an Outcome, pumps the client until it is idle or a frame has delivered the reply,
 * and then reads the Outcome. The client's settings and transfers are static and outlive a test,
 * so the fixtures reset them. The servers answer on threads of their own, while completions run on
 * the thread that pumps.
 */
#include "engine/net/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "server/server.h"
#include "support/engine_fixture.h"
#include "support/loopback_port.h"
#include "support/temp_folder.h"

using namespace engine;
using namespace std::chrono_literals;

namespace {

// 1 MiB. It has to match the client's default limit on a reply body, since the cases using it
// leave the settings alone and expect this size to pass and one byte more to fail.
constexpr std::size_t kCap = 1 << 20;

// A loopback TCP socket that is bound and, if `listening`, queues connections it never
// accepts: the peer connects and then hears nothing. Bound but not listening, it refuses.
class RawSocket {
  public:
    // A listening socket lets the system finish the TCP handshake by itself, so a client sees a
    // connection without any accept here. The port stays reserved in both modes for as long as the
    // object lives.
    explicit RawSocket(bool listening) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        _port = BindLoopbackPort(_fd);
        if (listening) ::listen(_fd, 16);
    }
    ~RawSocket() { ::close(_fd); }
    int port() const { return _port; }

  private:
    int _fd = -1;
    int _port = 0;
};

// Runs an httplib server (plain or TLS) on a free loopback port for the test's lifetime.
class LocalServer {
  public:
    // Takes over a server that is not running yet. Handlers are added through http() before Start,
    // since from then on the server's threads read them.
    explicit LocalServer(std::unique_ptr<httplib::Server> server) : _server(std::move(server)) {}
    void Start() {
        // Binding comes before the thread starts, so the port is known as soon as Start returns.
        _port = _server->bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server->listen_after_bind(); });
        while (!_server->is_running()) std::this_thread::sleep_for(1ms);
    }
    // The order counts: the client lets go of its connections, the server is told to stop, and
    // only then is the thread joined, which would otherwise wait on a listen loop that is still
    // running.
    ~LocalServer() {
        HttpClient::Reset();  // closes kept connections, which the server would wait out
        _server->stop();
        if (_thread.joinable()) _thread.join();
    }
    httplib::Server& http() { return *_server; }
    int port() const { return _port; }

  private:
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
};

// What a completion left behind. `calls` is a count and not a flag, so that a completion run twice
// is caught as well as one that never ran.
struct Outcome {
    int calls = 0;
    HttpResponse response;
    bool onCallingThread = false;
};

// The caller's thread is noted when the completion is made, so Record must be called on the thread
// that pumps. `out` is held by reference and has to outlive the request.
HttpClient::Completion Record(Outcome& out) {
    const auto caller = std::this_thread::get_id();
    return [&out, caller](const HttpResponse& r) {
        ++out.calls;
        out.response = r;
        out.onCallingThread = std::this_thread::get_id() == caller;
    };
}

HttpRequest Request(const std::string& url, std::string body = "{}") {
    HttpRequest r;
    r.url = url;
    r.body = std::move(body);
    return r;
}

// Offers one working server and two sockets that misbehave, so a test picks how its request ends
// by the port it posts to.
class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops whatever an earlier test left under way before the default settings are put back.
        HttpClient::Reset();
        HttpClient::Configure({});
        _web.http().Post(R"(/status/(\d+))",
                         [](const httplib::Request& req, httplib::Response& res) {
                             // The path names the status to send, so "/status/399" answers 399
                             // without a handler of its own.
                             res.status = std::stoi(req.matches[1]);
                             // The target of the redirect exists, so a client that followed it
                             // would not end with status 302.
                             if (res.status == 302) res.set_header("Location", "/status/200");
                             if (res.status != 204) res.set_content("status body", "text/plain");
                         });
        _web.http().Post(
            R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
            });
        // No Content-Length: the cap must hold while the body streams in.
        _web.http().Post(
            R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                const std::size_t total = std::stoul(req.matches[1]);
                res.set_chunked_content_provider(
                    "text/plain", [total](std::size_t offset, httplib::DataSink& sink) {
                        // Sends blocks of 64 KiB and then the rest. For 1048577 bytes that is
                        // sixteen full blocks and a last one of a single byte.
                        const std::size_t n = std::min<std::size_t>(64 * 1024, total - offset);
                        sink.write(std::string(n, 'y').data(), n);
                        // Ends the chunked body. Without it the client could not tell that the
                        // reply is complete.
                        if (offset + n >= total) sink.done();
                        return true;
                    });
            });
        // Keeps a copy of each request for the test to look at. The handler runs on a server
        // thread, hence the lock.
        _web.http().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(_mutex);
            _seen.push_back(req);
            res.set_content("echoed", "text/plain");
        });
        _web.Start();
    }
    void TearDown() override {
        HttpClient::Reset();
        HttpClient::Configure({});
    }

    std::string Web(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_web.port()) + path;
    }
    // Returns a copy made under the lock, so the test can read it while the server goes on.
    std::vector<httplib::Request> Seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

    LocalServer _web{std::make_unique<httplib::Server>()};
    // Accepts connections at the system level and then says nothing, for timeouts and cancelling.
    RawSocket _silent{true};
    // Bound but not listening: the port is taken, so nothing else can answer there, and a
    // connection is refused.
    RawSocket _refusing{false};
    std::mutex _mutex;
    std::vector<httplib::Request> _seen;
};

HttpSettings Timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    HttpSettings s;
    s.connectTimeout = connect;
    s.totalTimeout = total;
    return s;
}

TEST_F(HttpTest, EndStatesFollowTheReplyOrTheFailure) {
    // The ports are only known at run time, so the table names a kind of target and the loop below
    // builds the address from it.
    enum class Target { Web, SilentHttp, SilentHttps, Refusing, Literal };
    struct Case {
        const char* name;
        Target target;
        std::string path;
        HttpSettings settings;
        HttpState state;
        // 0 wherever no complete reply was taken, even if the server had already sent a good
        // status, as with a body over the cap.
        long status;
        long bodySize;  // checked when not negative
    };
    // The two timeout rows set one limit low and the other high, so it is clear which one ran out.
    // The silent socket completes the TCP connection, so plain HTTP gets past connecting and hits
    // the 300 ms total, while the TLS handshake still counts as connecting and hits the 300 ms
    // connect limit.
    const Case cases[] = {
        {"204 no content", Target::Web, "/status/204", {}, HttpState::Finished, 204, 0},
        {"302 is not followed", Target::Web, "/status/302", {}, HttpState::Finished, 302, -1},
        {"399", Target::Web, "/status/399", {}, HttpState::Finished, 399, -1},
        {"400", Target::Web, "/status/400", {}, HttpState::Finished, 400, -1},
        {"500", Target::Web, "/status/500", {}, HttpState::Finished, 500, -1},
        {"refused", Target::Refusing, "/", {}, HttpState::Error, 0, 0},
        {"connected, never answers", Target::SilentHttp, "/", Timeouts(5000ms, 300ms),
         HttpState::TimeOut, 0, 0},
        {"TLS handshake never answered", Target::SilentHttps, "/", Timeouts(300ms, 10000ms),
         HttpState::ConnectionTimeOut, 0, 0},
        {"body exactly at the cap",
         Target::Web,
         "/bytes/" + std::to_string(kCap),
         {},
         HttpState::Finished,
         200,
         static_cast<long>(kCap)},
        {"body over the cap",
         Target::Web,
         "/bytes/" + std::to_string(kCap + 1),
         {},
         HttpState::Error,
         0,
         0},
        {"streamed body over the cap",
         Target::Web,
         "/chunked/" + std::to_string(kCap + 1),
         {},
         HttpState::Error,
         0,
         0},
        {"not an http url", Target::Literal, "file:///etc/hostname", {}, HttpState::Error, 0, 0},
    };
    // Sized once, before the first Post: the completions hold references to the elements, which
    // growing the vector would break.
    std::vector<Outcome> outcomes(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string url;
        switch (c.target) {
            case Target::Web:
                url = Web(c.path);
                break;
            case Target::SilentHttp:
                url = "http://127.0.0.1:" + std::to_string(_silent.port()) + c.path;
                break;
            case Target::SilentHttps:
                url = "https://127.0.0.1:" + std::to_string(_silent.port()) + c.path;
                break;
            case Target::Refusing:
                url = "http://127.0.0.1:" + std::to_string(_refusing.port()) + c.path;
                break;
            case Target::Literal:
                url = c.path;
                break;
        }
        HttpClient::Configure(c.settings);  // each request keeps the settings it was posted with
        HttpClient::Post(Request(url), Record(outcomes[i]));
    }
    // All requests are under way together, so the slow rows overlap and one result must not
    // disturb another. The limit of 20 s only bounds a run that hangs.
    HttpClient::PumpUntilIdle(20s);
    EXPECT_EQ(HttpClient::pending(), 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(o.calls, 1);
        EXPECT_TRUE(o.onCallingThread);
        EXPECT_EQ(o.response.state, c.state);
        EXPECT_EQ(o.response.status, c.status);
        if (c.bodySize >= 0) {
            EXPECT_EQ(static_cast<long>(o.response.body.size()), c.bodySize);
        }
    }
    // Index 1 is the 302 row: the body is the redirect's own, which shows again that it was not
    // followed.
    EXPECT_EQ(outcomes[1].response.body, "status body");
}

TEST_F(HttpTest, HeadersAndBodyArriveUnchanged) {
    using namespace std::string_literals;
    // The s suffix keeps the zero byte and the text after it. A client that measured the body as a
    // C string would cut it off before "tail".
    const std::string body = "{\"name\":\"ねこ\"}\0tail"s;
    HttpRequest r = Request(Web("/echo"), body);
    r.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                 {"X-Cat", "tabby and tortie"}};
    Outcome out;
    HttpClient::Post(r, Record(out));
    HttpClient::PumpUntilIdle(10s);
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.response.state, HttpState::Finished);
    EXPECT_EQ(out.response.body, "echoed");
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(seen[0].get_header_value("X-Cat"), "tabby and tortie");
}

TEST_F(HttpTest, AHeaderWithALineBreakIsRefusedBeforeSending) {
    // The address works and would answer, so the error can only come from the header.
    HttpRequest r = Request(Web("/echo"));
    r.headers = {{"X-Cat", "tabby\r\nX-Injected: 1"}};
    Outcome out;
    HttpClient::Post(r, Record(out));
    EXPECT_EQ(out.calls, 0) << "completions never run inside Post";
    HttpClient::PumpUntilIdle(10s);
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.response.state, HttpState::Error);
    // Nothing reached the server, not even the request without the bad header.
    EXPECT_TRUE(Seen().empty());
}

// The owner only decides whether the completion runs, not whether the request is sent, so a
// fire-and-forget post survives the object that made it.
TEST_F(HttpTest, ARequestWhoseOwnerExpiredStillGoesButItsCompletionIsDropped) {
    auto gone = std::make_shared<int>(1);
    auto alive = std::make_shared<int>(2);
    Outcome ofGone, ofAlive, ofNoOwner;
    HttpClient::Post(Web("/echo"), {}, "sent and forgotten", gone, Record(ofGone));
    HttpClient::Post(Web("/status/200"), {}, "{}", alive, Record(ofAlive));
    // An empty weak pointer means no owner at all. It must not be mistaken for an owner that has
    // gone, though both report themselves as expired.
    HttpClient::Post(Web("/status/200"), {}, "{}", std::weak_ptr<void>(), Record(ofNoOwner));
    HttpClient::Pump();  // the owner goes while its transfer is under way
    gone.reset();
    HttpClient::PumpUntilIdle(10s);
    EXPECT_EQ(HttpClient::pending(), 0u);
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u) << "the transfer ran to its end";
    EXPECT_EQ(seen[0].body, "sent and forgotten");
    EXPECT_EQ(ofGone.calls, 0);
    EXPECT_EQ(ofAlive.calls, 1);
    EXPECT_EQ(ofNoOwner.calls, 1);
}

TEST_F(HttpTest, CancelCompletesWithAbortedOnTheNextPump) {
    Outcome out;
    const auto id = HttpClient::Post(
        Request("http://127.0.0.1:" + std::to_string(_silent.port()) + "/"), Record(out));
    HttpClient::Pump();
    HttpClient::Cancel(id);
    // Cancel does not call back by itself, so code that cancels need not expect its own completion
    // to run in the middle of the call.
    EXPECT_EQ(out.calls, 0);
    HttpClient::Pump();
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.response.state, HttpState::Aborted);
    EXPECT_EQ(HttpClient::pending(), 0u);
    HttpClient::Cancel(id);  // already finished: nothing more happens
    HttpClient::Pump();
    EXPECT_EQ(out.calls, 1);
}

// Three requests share one run: one whose completion posts another, one whose completion throws
// and one plain. The client has to take in new work while it is delivering and keep an exception
// from reaching the pump's caller or stopping the other deliveries.
TEST_F(HttpTest, CompletionsMayPostAndMayThrow) {
    Outcome followUp, afterThrow;
    HttpClient::Post(Request(Web("/status/200")), [&](const HttpResponse&) {
        HttpClient::Post(Request(Web("/status/201")), Record(followUp));
    });
    HttpClient::Post(Request(Web("/status/200")),
                     [](const HttpResponse&) { throw std::runtime_error("handler bug"); });
    HttpClient::Post(Request(Web("/status/202")), Record(afterThrow));
    EXPECT_NO_THROW(HttpClient::PumpUntilIdle(10s));
    // The follow-up did not exist when pumping began, so idle must also cover requests posted from
    // completions.
    EXPECT_EQ(followUp.calls, 1);
    EXPECT_EQ(followUp.response.status, 201);
    EXPECT_EQ(afterThrow.calls, 1);
    EXPECT_EQ(afterThrow.response.status, 202);
}

TEST_F(HttpTest, ResetDropsEverythingWithoutCompleting) {
    Outcome out;
    HttpClient::Post(Request("http://127.0.0.1:" + std::to_string(_silent.port()) + "/"),
                     Record(out));
    // Unlike Cancel, this reports nothing: the request is gone at once and no Aborted result
    // follows.
    HttpClient::Reset();
    EXPECT_EQ(HttpClient::pending(), 0u);
    // Gives a late completion a chance to show itself before the count is checked.
    HttpClient::PumpUntilIdle(100ms);
    EXPECT_EQ(out.calls, 0);
}

// Uses the engine fixture and never calls Pump, so a delivery can only come from the frame loop.
class HttpFrameTest : public EngineFixture {};

TEST_F(HttpFrameTest, TheFrameLoopDeliversCompletions) {
    LocalServer web{std::make_unique<httplib::Server>()};
    web.http().Post("/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("pong", "text/plain");
    });
    web.Start();
    Outcome out;
    HttpClient::Post(Request("http://127.0.0.1:" + std::to_string(web.port()) + "/ping"),
                     Record(out));
    // Ends at the first completion or after 5000 frames, so a lost reply fails the test instead of
    // hanging it. The sleep gives the server thread real time to answer, at least five seconds in
    // all.
    for (int frame = 0; frame < 5000 && out.calls == 0; ++frame) {
        Engine::RunFrame();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.response.body, "pong");
}

// ---- TLS ----

class HttpTlsTest : public ::testing::Test {
  protected:
    // The certificates are made once for the whole suite. `_dir` must be set first, as Path builds
    // every file name from it.
    static void SetUpTestSuite() {
        _folder = std::make_unique<TempFolder>("http-tls");
        _dir = _folder->path();
        std::string error;
        ASSERT_TRUE(server::MakeSelfSignedCertificate(Path("local.pem"), Path("local.key"),
                                                      "localhost", "DNS:localhost,IP:127.0.0.1",
                                                      &error))
            << error;
        // A second certificate whose names do not cover the loopback address, for the case where
        // only the host is wrong.
        ASSERT_TRUE(server::MakeSelfSignedCertificate(Path("other.pem"), Path("other.key"),
                                                      "other.invalid", "DNS:other.invalid", &error))
            << error;
    }
    // Lets the folder go when the suite ends rather than when the program's static objects are
    // destroyed.
    static void TearDownTestSuite() { _folder.reset(); }
    static std::string Path(const std::string& name) { return (_dir / name).string(); }

    void TearDown() override {
        HttpClient::Reset();
        HttpClient::Configure({});
    }

    // Starts a TLS server with the given files from the suite's folder. The handler is added
    // before Start, and the server is returned by pointer so that it stays in place while its
    // thread runs.
    static std::unique_ptr<LocalServer> TlsServer(const std::string& cert, const std::string& key) {
        auto s = std::make_unique<LocalServer>(
            std::make_unique<httplib::SSLServer>(Path(cert).c_str(), Path(key).c_str()));
        s->http().Post("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        s->Start();
        return s;
    }

    static inline std::unique_ptr<TempFolder> _folder;
    static inline std::filesystem::path _dir;
};

// Two things must both hold: the certificate is vouched for by the extra CA file, and it names the
// host in the address. Each failing row breaks just one of them.
TEST_F(HttpTlsTest, OnlyATrustedCertificateForTheRightHostIsAccepted) {
    auto local = TlsServer("local.pem", "local.key");
    auto other = TlsServer("other.pem", "other.key");
    struct Case {
        const char* name;
        std::string caFile;
        std::string url;
        HttpState state;
    };
    const std::string localPort = std::to_string(local->port());
    // The local certificate carries both a DNS name and an IP address, so both spellings of the
    // address pass. In the last row the CA file does match the server's certificate, but that
    // names "other.invalid" and not 127.0.0.1.
    const Case cases[] = {
        {"trusted, by address", Path("local.pem"), "https://127.0.0.1:" + localPort + "/hello",
         HttpState::Finished},
        {"trusted, by name", Path("local.pem"), "https://localhost:" + localPort + "/hello",
         HttpState::Finished},
        {"no CA file", "", "https://127.0.0.1:" + localPort + "/hello", HttpState::Error},
        {"CA file that cannot be read", Path("missing.pem"),
         "https://127.0.0.1:" + localPort + "/hello", HttpState::Error},
        {"trusted certificate for another host", Path("other.pem"),
         "https://127.0.0.1:" + std::to_string(other->port()) + "/hello", HttpState::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSettings settings;
        settings.extraCaFile = c.caFile;
        // Must come before Post, because a request takes the settings in force at that moment.
        // This also shows that a CA file from an earlier row is not still in use for the next.
        HttpClient::Configure(settings);
        Outcome out;
        HttpClient::Post(Request(c.url), Record(out));
        HttpClient::PumpUntilIdle(10s);
        ASSERT_EQ(out.calls, 1);
        EXPECT_EQ(out.response.state, c.state);
        // Only an accepted connection has a body to compare; the refused rows are judged by their
        // state alone.
        if (c.state == HttpState::Finished) {
            EXPECT_EQ(out.response.body, "hello");
        }
    }
}

}  // namespace
