// The server program as a peer on the network sees it: requests as RFC 9112 and 9110 have
// them, what the log makes of hostile ones, and the TLS it offers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/server_program.h"
#include "support/temp_folder.h"
#include "support/tls_peer.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Drives one running server program over raw TLS connections, so the tests choose the exact bytes
// of a request, malformed ones included. The suite starts a single server and client context for
// its tests, while each exchange opens its own connection, so one that the server ends cannot
// disturb the next case. Post builds a request; Exchange sends it and reports the reply and
// whether the connection ended. Tests that need several sends or reads on one connection use
// TlsPeer directly. The log is shared too, so it also holds lines from tests that ran earlier.
const std::string kBody = R"({"playerID":"0"})";

// `headers` must be empty or whole lines ending in CRLF, since the Content-Length line follows
// directly. That length is counted from `body`, 16 for kBody; the cases that write the size out by
// hand, as 16 or as the chunk size 10 in hex, must change with kBody.
std::string Post(const std::string& headers, const std::string& body = kBody) {
    return "POST /php/getRanking.php HTTP/1.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class PeerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        _dir = new TempFolder("server-peer");
        _server = new ServerProgram(_dir->path());
        _ctx = NewClientContext();
    }
    static void TearDownTestSuite() {
        // The server goes before its folder, whose path it was given.
        delete _server;
        delete _dir;
        SSL_CTX_free(_ctx);
    }
    // A fatal failure here makes gtest skip the test body, so a server that did not start shows
    // its log instead of a row of failed exchanges.
    void SetUp() override { ASSERT_TRUE(_server->ok) << _server->Log(); }

    struct Result {
        std::string reply;
        bool closed = false;  // the server ended the connection after it
    };
    // Sends `bytes` on a fresh connection and reads one reply (within 2 s); `thenClosed` waits
    // a moment more to see whether the server ends the connection.
    static Result Exchange(const std::string& bytes, bool head = false) {
        TlsPeer peer(_ctx, _server->port);
        EXPECT_TRUE(peer.ok);
        peer.Send(bytes);
        Result r;
        r.reply = peer.Read(2s, true, head);
        // An end already seen while reading skips the wait. A false `closed` means only that no
        // end was seen within the 300 ms.
        r.closed = peer.closed || peer.ClosedWithin(300ms);
        return r;
    }

    static TempFolder* _dir;
    static ServerProgram* _server;
    static SSL_CTX* _ctx;
};
TempFolder* PeerTest::_dir = nullptr;
ServerProgram* PeerTest::_server = nullptr;
SSL_CTX* PeerTest::_ctx = nullptr;

TEST_F(PeerTest, MalformedRequestsAreRefusedAndTheConnectionEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const std::string host = "Host: localhost\r\n";
    // The `s` suffix matters where a literal holds NUL: as a plain char pointer the text would
    // stop there and the rest of the request would be lost. Post adds its own length, so "two
    // different lengths" sends 3 and then 16, and "a length and a transfer coding" sends both
    // headers.
    const std::vector<Case> cases = {
        {"bare CR inside a header", Post(host + "X-Cat: tab\rby\r\n"), 400},
        {"bare LF inside a header", Post(host + "X-Cat: tab\nby\r\n"), 400},
        {"bare LF inside the request line",
         "POST /php/get\nRanking.php HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 400},
        {"ESC in the request target",
         "POST /php/\x1b[2Jx HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 400},
        {"NUL in the request target",
         "POST /php/get\0Ranking.php HTTP/1.1\r\n"s + host + "Content-Length: 0\r\n\r\n", 400},
        {"NUL inside a header value", Post(host + "X-Cat: tab\0by\r\n"s), 400},
        {"a blank inside the request target",
         "POST /php/get Ranking.php HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 400},
        {"a blank before a header's colon", Post(host + "X-Cat : tabby\r\n"), 400},
        {"no Host", Post(""), 400},
        {"two Hosts", Post(host + host), 400},
        {"a header without a colon", Post(host + "X-Cat tabby\r\n"), 400},
        {"two different lengths", Post(host + "Content-Length: 3\r\n"), 400},
        {"a length and a transfer coding", Post(host + "Transfer-Encoding: chunked\r\n"), 411},
        {"a transfer coding alone",
         "POST /php/getRanking.php HTTP/1.1\r\n" + host +
             "Transfer-Encoding: chunked\r\n\r\n10\r\n" + kBody + "\r\n0\r\n\r\n",
         411},
        {"a body without a length", "POST /php/getRanking.php HTTP/1.1\r\n" + host + "\r\n" + kBody,
         411},
        {"a body over the limit",
         "POST /php/getRanking.php HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n", 413},
        // Refused while it is still coming: a server that closed on it then would reset the
        // connection, and the refusal could be lost with it.
        {"a body over the limit, sent whole",
         "POST /php/getRanking.php HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n" +
             std::string(70000, 'x'),
         413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Exchange(c.bytes);
        EXPECT_EQ(StatusOf(r.reply), c.status) << r.reply;
        // A missing Date reads as empty, so refusals too must carry one.
        EXPECT_NE(HeaderOf(r.reply, "Date"), "");
        // Once the framing of a request is in doubt, the server cannot tell where the next one
        // starts, and leftover bytes could be taken for a request.
        EXPECT_TRUE(r.closed) << "nothing after a refused request can be trusted";
    }
    // The control case: the same builder with only a proper Host gets 200 and stays open, so the
    // refusals above come from what each case changed.
    const Result fine = Exchange(Post(host));
    EXPECT_EQ(StatusOf(fine.reply), 200) << fine.reply;
    EXPECT_FALSE(fine.closed) << "kept alive";
}

// HTTP lets a recipient take a lone LF as a line end, so 200 and 400 both pass. What fails is a
// server that goes on waiting for a CRLF that never comes.
TEST_F(PeerTest, ABareLfRequestIsAnsweredOrRefusedAtOnce) {
    const std::string request =
        "POST /php/getRanking.php HTTP/1.1\nHost: localhost\nContent-Length: " +
        std::to_string(kBody.size()) + "\n\n" + kBody;
    // Whole, and in two pieces that part inside a header (after a proper request line), as a
    // slow link would deliver it.
    const std::string lineFirst = "POST /php/getRanking.php HTTP/1.1\r\nHost: loc";
    // Completes "Host: localhost" and goes on with bare LFs, so this request mixes both line ends.
    const std::string rest =
        "alhost\nContent-Length: " + std::to_string(kBody.size()) + "\n\n" + kBody;
    const std::vector<std::vector<std::string>> cases = {{request}, {lineFirst, rest}};
    for (const auto& pieces : cases) {
        SCOPED_TRACE(pieces.size());
        // Started before the connection is made, so the handshake and the 100 ms pause after each
        // piece count towards the 2 s limit.
        const auto start = std::chrono::steady_clock::now();
        TlsPeer peer(_ctx, _server->port);
        ASSERT_TRUE(peer.ok);
        for (const auto& piece : pieces) {
            peer.Send(piece);
            // Without the pause the two pieces could arrive together and be read as one.
            std::this_thread::sleep_for(100ms);
        }
        // Waits longer than the 2 s allowed below, so a reply after 2.5 s is still read and fails
        // for its lateness, not as a missing reply.
        const std::string reply = peer.Read(3s);
        EXPECT_TRUE(StatusOf(reply) == 200 || StatusOf(reply) == 400) << reply;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
}

TEST_F(PeerTest, RepliesCarryDateAllowAndNoBodyForHead) {
    const Result post = Exchange(Post("Host: localhost\r\n"));
    EXPECT_EQ(StatusOf(post.reply), 200);
    EXPECT_NE(HeaderOf(post.reply, "Date").find("GMT"), std::string::npos) << post.reply;

    const Result get = Exchange("GET /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(StatusOf(get.reply), 405) << get.reply;
    // A 405 has to name the methods that the resource does accept.
    EXPECT_EQ(HeaderOf(get.reply, "Allow"), "POST");

    // Exchange would drop its connection on return; this one must live on for the request after
    // the HEAD.
    TlsPeer peer(_ctx, _server->port);
    ASSERT_TRUE(peer.ok);
    peer.Send("HEAD /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const std::string head = peer.Read(2s, true, true) + peer.Read(300ms, false);
    EXPECT_EQ(StatusOf(head), 405) << head;
    EXPECT_EQ(HeaderOf(head, "Allow"), "POST");
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "HEAD got a body";
    // The next request on the connection must find its reply first, not a stray body.
    peer.Send(Post("Host: localhost\r\n"));
    const std::string next = peer.Read(2s);
    // rfind from position 0 is a starts-with check, so even one stray byte ahead of the status
    // line fails.
    EXPECT_EQ(next.rfind("HTTP/1.1 200", 0), 0u) << "HEAD got a body: " << next;
}

TEST_F(PeerTest, ConnectionIsReadAsATokenList) {
    struct Case {
        const char* what;
        std::string bytes;
        bool closed;
    };
    const std::string host = "Host: localhost\r\n";
    // Tokens compare without regard to case, and several Connection lines count as one list, but
    // "closed" must not match as a prefix. The HTTP/1.0 request needs no Host.
    const std::vector<Case> cases = {
        {"HTTP/1.1 keeps the connection", Post(host), false},
        {"close", Post(host + "Connection: close\r\n"), true},
        {"close among other tokens", Post(host + "Connection: keep-alive, CLOSE\r\n"), true},
        {"close in a second Connection line",
         Post(host + "Connection: keep-alive\r\nConnection: close\r\n"), true},
        {"a token that only holds close", Post(host + "Connection: closed\r\n"), false},
        {"HTTP/1.0 ends the connection",
         "POST /php/getRanking.php HTTP/1.0\r\nContent-Length: 16\r\n\r\n" + kBody, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Exchange(c.bytes);
        EXPECT_EQ(StatusOf(r.reply), 200) << r.reply;
        EXPECT_EQ(r.closed, c.closed);
    }
}

TEST_F(PeerTest, TheLogEscapesEveryControlCharacter) {
    Exchange(
        "POST /php/\x1b]0;owned\x07\x1b[2J HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
        "0\r\n\r\n");
    // The line feed tries to start a second log line that looks like a genuine request.
    Exchange(
        "POST /php/x\nPOST /php/forged 200 HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Length: 0\r\n\r\n");
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9b31"
    // would be read as one number too large for a char. The byte 0x9b alone is the one-byte form
    // of ESC [.
    Exchange(
        "POST /php/\x9b"
        "31mred HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    Exchange(Post("Host: localhost\r\n"));  // a line after them, so they have been written
    std::this_thread::sleep_for(200ms);
    const std::string log = _server->Log();
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x07'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x9b'), std::string::npos) << log;
    // The forged text may appear inside an escaped line; only at the start of a line would it pass
    // for an entry.
    EXPECT_EQ(log.find("\nPOST /php/forged"), std::string::npos) << log;
    // The searches above would also succeed on an empty log; this shows that requests were logged.
    EXPECT_NE(log.find("POST /php/getRanking.php 200"), std::string::npos) << log;
}

}  // namespace
