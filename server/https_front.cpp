#include "server/https_front.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Stream = beast::ssl_stream<beast::tcp_stream>;
using Parser = http::request_parser<http::string_body>;

// TLS 1.2 and 1.3, AEAD suites only, in our order; key exchange on X25519 or P-256 alone, so a
// client cannot make every handshake pay for a costlier curve; no SHA-1 signatures.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256";
constexpr const char* kTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
constexpr const char* kGroups = "X25519:P-256";
constexpr const char* kSignatures =
    "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512:ed25519:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha512:RSA+SHA256:RSA+SHA384:RSA+SHA512";

// Now as an HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT", whatever the process locale.
std::string HttpDate() {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                  t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Once a head has come in part, Beast waits for its blank line before parsing on, and it ends
// lines only at CRLF: a head with bare LF line ends that comes in pieces would wait for its
// deadline. It is refused as soon as the LF is in.
bool HasBareLf(std::string_view head) {
    for (auto i = head.find('\n'); i != std::string_view::npos; i = head.find('\n', i + 1))
        if (i == 0 || head[i - 1] != '\r') return true;
    return false;
}

constexpr int kClose = -1;  // a ReadHead result: nothing to answer, end the connection

}  // namespace

struct HttpsFront::Impl {
    FrontOptions options;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    int listener = -1;  // until the acceptor holds it
    int family = AF_INET;
    int port = 0;

    std::mutex mutex;
    std::condition_variable stopped;
    bool started = false;
    bool stopping = false;
    bool joined = false;
    bool done = false;
    std::map<asio::ip::address, std::size_t> perAddress;  // under `mutex`
    std::size_t connections = 0;                          // under `mutex`

    std::unique_ptr<asio::thread_pool> slowPool;
    // After what the sessions use: destroying it ends the sessions still held in it.
    std::unique_ptr<asio::io_context> io;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::vector<std::thread> ioThreads;

    ~Impl() {
        if (listener >= 0) ::close(listener);
    }

    // ---- connections ----

    // Counts a connection against its address's share and the whole; false when over either.
    bool Admit(const asio::ip::address& from) {
        std::lock_guard lock(mutex);
        auto [mine, added] = perAddress.try_emplace(from, 0);
        if (connections >= options.maxConnections ||
            mine->second >= options.perAddressConnections) {
            if (added) perAddress.erase(mine);
            return false;
        }
        ++mine->second;
        ++connections;
        return true;
    }
    void Release(const asio::ip::address& from) {
        std::lock_guard lock(mutex);
        if (auto mine = perAddress.find(from); mine != perAddress.end() && --mine->second == 0)
            perAddress.erase(mine);
        --connections;
    }

    asio::awaitable<void> Accept() {
        asio::steady_timer pause(acceptor->get_executor());
        for (;;) {
            error_code ec;
            tcp::socket socket(asio::make_strand(*io));
            co_await acceptor->async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
            if (ec) {
                // Out of descriptors, say: wait for some to come back rather than spin.
                if (options.errorLog) options.errorLog("cannot take a connection: " + ec.message());
                pause.expires_after(std::chrono::milliseconds(100));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            const asio::ip::address from = socket.remote_endpoint(ec).address();
            if (ec || !Admit(from)) continue;  // closed at once, as `socket` goes
            asio::co_spawn(socket.get_executor(), Session(std::move(socket), from), asio::detached);
        }
    }

    asio::awaitable<void> Session(tcp::socket socket, asio::ip::address from) {
        struct Share {
            Impl& s;
            asio::ip::address from;
            ~Share() { s.Release(from); }
        } share{*this, from};
        Stream stream(std::move(socket), tls);
        beast::tcp_stream& transport = stream.next_layer();
        error_code ec;
        // The handshake and the first request's headers share one deadline.
        transport.expires_after(options.requestDeadline);
        co_await stream.async_handshake(asio::ssl::stream_base::server,
                                        asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        beast::flat_buffer buffer;
        for (;;) {
            Parser parser;
            parser.header_limit(static_cast<std::uint32_t>(options.headerBytes));
            parser.body_limit(options.maxBodyBytes);
            int refusal = co_await ReadHead(stream, buffer, parser);
            if (refusal == kClose) co_return;
            auto& head = parser.get();
            if (!refusal) refusal = CheckHead(parser);
            if (!refusal && http::verb::post == head.method() &&
                beast::iequals(head[http::field::expect], "100-continue")) {
                http::response<http::empty_body> go{http::status::continue_, 11};
                co_await http::async_write(stream, go,
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec) co_return;
            }
            if (!refusal) {
                transport.expires_after(options.requestDeadline);  // now for the body
                co_await http::async_read(stream, buffer, parser,
                                          asio::redirect_error(asio::use_awaitable, ec));
                if (ec) co_return;
            }
            FrontRequest request{std::string(head.method_string()), std::string(head.target()),
                                 std::move(head.body())};
            FrontReply reply;
            if (refusal) {
                const std::string reason(http::obsolete_reason(static_cast<http::status>(refusal)));
                reply = {refusal, R"({"error":")" + reason + "\"}", {}};
            } else if (options.isSlow && options.isSlow(request)) {
                co_await asio::co_spawn(
                    *slowPool,
                    [&]() -> asio::awaitable<void> {
                        reply = options.handler(request);
                        co_return;
                    },
                    asio::use_awaitable);
            } else {
                reply = options.handler(request);
            }
            const bool keep = !refusal && parser.keep_alive();  // every Connection line
            http::response<http::string_body> out{static_cast<http::status>(reply.status), 11};
            out.set(http::field::date, HttpDate());
            out.set(http::field::content_type, "application/json; charset=UTF-8");
            for (const auto& [name, value] : reply.headers) out.set(name, value);
            out.body() = std::move(reply.body);
            out.prepare_payload();
            if (head.method() == http::verb::head) out.body().clear();  // its length stays
            out.keep_alive(keep);
            transport.expires_after(options.requestDeadline);  // the reply, then the next headers
            co_await http::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
            if (options.logger) options.logger(request, reply.status);
            if (ec) co_return;
            if (!keep) break;
        }
        // close_notify, then the end of our half of the connection. What the client still sends
        // (a refused body, say) is read and dropped until it closes too or the deadline passes:
        // closing on unread bytes would reset the connection, and the client could lose the
        // reply with it. OpenSSL gives up its wait for the client's close_notify at the first
        // such byte, hence the plain reads after it.
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
        transport.socket().shutdown(tcp::socket::shutdown_send, ec);
        char dropped[4096];
        while (!ec)
            co_await transport.async_read_some(asio::buffer(dropped),
                                               asio::redirect_error(asio::use_awaitable, ec));
    }

    // Reads the request line and headers into `parser`: 0, the status that refuses them, or
    // kClose when the client went away or missed its deadline.
    asio::awaitable<int> ReadHead(Stream& stream, beast::flat_buffer& buffer, Parser& parser) {
        error_code ec;
        for (;;) {
            if (buffer.size() > 0) {
                const std::string_view in(static_cast<const char*>(buffer.data().data()),
                                          buffer.size());
                const auto end = in.find("\r\n\r\n");
                if (HasBareLf(in.substr(0, end == std::string_view::npos ? end : end + 4)))
                    co_return 400;
                buffer.consume(parser.put(buffer.data(), ec));
                if (ec && ec != http::error::need_more) co_return RefusalFor(ec, parser);
                if (parser.is_header_done()) co_return 0;
            }
            const std::size_t n = co_await stream.async_read_some(
                buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return kClose;
            buffer.commit(n);
        }
    }

    static int RefusalFor(const error_code& ec, const Parser& parser) {
        if (ec == http::error::header_limit) return 431;
        if (ec == http::error::body_limit) return 413;
        // A transfer coding beside a length: we take no transfer coding at all (see CheckHead).
        if (ec == http::error::bad_transfer_encoding ||
            parser.get().count(http::field::transfer_encoding) > 0)
            return 411;
        return 400;
    }

    // What the parser lets through and RFC 9112 lets us refuse: 0, or the refusing status.
    static int CheckHead(const Parser& parser) {
        const auto& head = parser.get();
        const std::size_t hosts = head.count(http::field::host);
        if (hosts > 1 || (head.version() >= 11 && hosts == 0)) return 400;
        // Bodies come with a length, or not at all: nothing to smuggle between two framings.
        if (head.count(http::field::transfer_encoding) > 0) return 411;
        if (head.method() == http::verb::post && !parser.content_length()) return 411;
        return 0;
    }

    // ---- set-up ----

    bool SetUpTls(const std::string& certPath, const std::string& keyPath) {
        SSL_CTX* ctx = tls.native_handle();
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
        SSL_CTX_set_options(
            ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
        error_code ec;
        tls.use_certificate_chain_file(certPath, ec);
        if (!ec) tls.use_private_key_file(keyPath, asio::ssl::context::pem, ec);
        return !ec && SSL_CTX_check_private_key(ctx) == 1 &&
               SSL_CTX_set_cipher_list(ctx, kTls12Suites) == 1 &&
               SSL_CTX_set_ciphersuites(ctx, kTls13Suites) == 1 &&
               SSL_CTX_set1_groups_list(ctx, kGroups) == 1 &&
               SSL_CTX_set1_sigalgs_list(ctx, kSignatures) == 1;
    }

    bool Listen(const std::string& host, int wantedPort, std::string* error) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(wantedPort);
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
            *error = "cannot resolve " + host;
            return false;
        }
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
        const std::string where = host + ":" + service;
        family = found->ai_family;
        listener = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            found->ai_protocol);
        if (listener < 0) {
            *error = "cannot open a socket: " + std::string(std::strerror(errno));
            return false;
        }
        // Lets a restarted server take its port back from connections in TIME_WAIT; unlike
        // SO_REUSEPORT it never lets two servers listen on one port.
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener, found->ai_addr, found->ai_addrlen) != 0) {
            *error = errno == EADDRINUSE
                         ? "cannot listen on " + where + ": the port is already in use"
                         : "cannot listen on " + where + ": " + std::strerror(errno);
            return false;
        }
        if (::listen(listener, SOMAXCONN) != 0) {
            *error = "cannot listen on " + where + ": " + std::strerror(errno);
            return false;
        }
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);
        port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        return true;
    }

    // Room for the connections, a descriptor each: the soft open-file limit raised as far as
    // allowed, with some kept back for the database, the io threads' own descriptors and the like.
    void FitConnectionsToFileLimit() {
        constexpr rlim_t kKeptBack = 128;
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
        const rlim_t need = options.maxConnections + kKeptBack;
        if (limit.rlim_cur < need) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, need);
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need)
            options.maxConnections =
                limit.rlim_cur > 2 * kKeptBack ? limit.rlim_cur - kKeptBack : kKeptBack / 2;
    }
};

HttpsFront::HttpsFront(FrontOptions options) : _impl(std::make_unique<Impl>()) {
    _impl->options = std::move(options);
}

HttpsFront::~HttpsFront() {
    Stop();
    Wait();
}

bool HttpsFront::Start(const std::string& host, int port, const std::string& certPath,
                       const std::string& keyPath, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    Impl& s = *_impl;
    if (s.io || s.listener >= 0) {
        *error = "already started";
        return false;
    }
    if (!s.SetUpTls(certPath, keyPath)) {
        *error = "cannot load the certificate " + certPath + " and key " + keyPath;
        return false;
    }
    if (!s.Listen(host, port, error)) return false;
    s.FitConnectionsToFileLimit();
    const int threads = std::max(1, s.options.ioThreads);
    s.io = std::make_unique<asio::io_context>(threads);
    s.acceptor = std::make_unique<tcp::acceptor>(*s.io);
    error_code ec;
    s.acceptor->assign(s.family == AF_INET6 ? tcp::v6() : tcp::v4(), s.listener, ec);
    if (ec) {
        *error = "cannot listen on " + host + ":" + std::to_string(s.port) + ": " + ec.message();
        return false;
    }
    s.listener = -1;  // the acceptor's now
    s.slowPool = std::make_unique<asio::thread_pool>(std::max(1, s.options.slowWorkers));
    asio::co_spawn(*s.io, s.Accept(), asio::detached);
    for (int i = 0; i < threads; ++i) s.ioThreads.emplace_back([&s] { s.io->run(); });
    std::lock_guard lock(s.mutex);
    s.started = true;
    return true;
}

int HttpsFront::port() const { return _impl->port; }

void HttpsFront::Stop() {
    Impl& s = *_impl;
    std::lock_guard lock(s.mutex);
    if (s.stopping) return;
    s.stopping = true;
    if (s.io) s.io->stop();
    s.stopped.notify_all();
}

void HttpsFront::Wait() {
    Impl& s = *_impl;
    std::unique_lock lock(s.mutex);
    if (!s.started) return;
    s.stopped.wait(lock, [&] { return s.stopping; });
    if (s.joined) {
        s.stopped.wait(lock, [&] { return s.done; });
        return;
    }
    s.joined = true;
    lock.unlock();
    for (auto& t : s.ioThreads) t.join();
    s.ioThreads.clear();
    s.slowPool->join();  // a slow request being answered still uses its session
    s.acceptor.reset();
    s.io.reset();  // ends the sessions it still holds
    lock.lock();
    s.done = true;
    s.stopped.notify_all();
}

}  // namespace server
