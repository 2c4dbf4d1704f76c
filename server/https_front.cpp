/*
 * Serves HTTPS requests by splitting the work between one event-loop thread and two worker pools.
 * The loop owns the sockets and moves connections through the phases handshake, headers, body,
 * working and writing; a complete request is copied into the quick or slow queue, and a worker
 * runs the handler on it. The reply comes back through the done list and an eventfd wakes the loop
 * to write it. Threads share the two queues under one mutex, the done list under another, and an
 * atomic stop flag. Stop must come before Wait, which joins the threads; the destructor calls
 * both.
 */
#include "server/https_front.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// Supplies the text for the status line and for the error bodies Refuse builds. Those bodies are
// put together without JSON escaping, so a text added here must hold no quotes or backslashes. An
// unlisted status still gives a well-formed status line, with the word "Status".
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// The size test comes first because std::equal takes the length of `a` for both ranges. The casts
// matter too: std::tolower is undefined for negative values, which a plain char above 127 can
// have.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the same characters, so the result lives no longer than the buffer behind
// `s`. A value of blanks alone comes back empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A kept-alive connection cycles from Headers through Body, Working and Writing back to Headers. A
// refusal jumps from Headers straight to Writing, and a reply that ends the connection leads to
// Draining instead of Headers.
enum class Phase { Handshake, Headers, Body, Working, Writing, Draining };

// State of one socket, touched by the loop thread while the server runs. Workers know it by id
// alone, so it can be destroyed without asking them.
struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    Phase phase = Phase::Handshake;
    // When Sweep drops the connection. It is set once per stage and not pushed back by arriving
    // bytes, so a peer that trickles data gains no time.
    Clock::time_point deadline;
    std::string in;          // bytes read and not yet taken by a request
    std::size_t bodyAt = 0;  // where the body starts in `in`
    std::size_t bodyLength = 0;
    bool keepAlive = true;
    FrontRequest request;  // the request being read or worked on
    std::string out;       // the reply being written
    std::size_t written = 0;
    bool closeAfterReply = false;

    ~Connection() {
        // SSL_set_fd leaves the descriptor's ownership with the caller, so SSL_free does not close
        // it and the close below is needed as well.
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }
};

// Carries a copy of the request, so the worker shares no memory with the connection that the loop
// may destroy.
struct Job {
    std::uint64_t connection;
    FrontRequest request;
};

struct Done {
    std::uint64_t connection;
    FrontReply reply;
};

}  // namespace

struct HttpsFront::Impl {
    FrontOptions options;
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    int epoll = -1;
    int wake = -1;  // eventfd: replies are ready, or stop
    int port = 0;
    // Set once by Stop and not reset, so a stopped front cannot be started again.
    std::atomic<bool> stopping = false;
    std::thread loop;
    std::vector<std::thread> workers;

    // Used by the loop thread without a lock; the destructor touches it after that thread has been
    // joined.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    // Incremented before use, so the first connection gets 2; the epoll keys 0 and 1 stand for the
    // listener and the eventfd. Ids are not reused, unlike descriptors, so a late event or reply
    // cannot reach a newer connection.
    std::uint64_t nextId = 1;

    // Two queues, each with workers of its own, so quick requests never wait behind slow ones.
    struct Queue {
        std::condition_variable ready;
        std::deque<Job> jobs;
    };
    // Guards the jobs of both queues, and the change of `stopping` that their waits depend on.
    std::mutex jobsMutex;
    Queue quick, slow;
    std::mutex doneMutex;
    std::vector<Done> done;

    ~Impl() {
        // Connections go first, while the context their sessions were made from is still held
        // here.
        connections.clear();
        if (listener >= 0) ::close(listener);
        if (epoll >= 0) ::close(epoll);
        if (wake >= 0) ::close(wake);
        if (ctx) SSL_CTX_free(ctx);
    }

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
    }

    // ---- the loop ----

    void Run() {
        epoll_event events[256];
        auto lastSweep = Clock::now();
        while (!stopping) {
            // The 100 ms limit lets deadlines be checked even when no socket has anything to
            // report. Events beyond 256 are delivered by the next call.
            const int n = epoll_wait(epoll, events, 256, 100);
            for (int i = 0; i < n; ++i) {
                const std::uint64_t key = events[i].data.u64;
                if (key == 0) {
                    Accept();
                } else if (key == 1) {
                    std::uint64_t count = 0;
                    // The counter is reset before the replies are taken. A worker adds its reply
                    // and then wakes the loop, so one that arrives after the swap leaves a fresh
                    // wake-up behind; in the opposite order that wake-up could be erased and the
                    // reply left lying.
                    [[maybe_unused]] const auto r = ::read(wake, &count, sizeof count);
                    TakeReplies();
                } else if (auto it = connections.find(key); it != connections.end()) {
                    Drive(*it->second);
                }
            }
            const auto now = Clock::now();
            if (now - lastSweep >= std::chrono::milliseconds(100)) {
                lastSweep = now;
                Sweep(now);
            }
        }
        connections.clear();
    }

    // The listener is edge-triggered, so this goes on until accept4 fails; stopping early could
    // leave waiting connections without a new event.
    void Accept() {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;  // EAGAIN, or out of files: the sweep frees some
            // At the limit a newcomer is accepted and closed at once, which keeps the backlog
            // draining.
            if (connections.size() >= options.maxConnections) {
                ::close(fd);
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto c = std::make_unique<Connection>();
            c->id = ++nextId;
            c->fd = fd;
            c->ssl = SSL_new(ctx);
            // Leaving here, or at the epoll_ctl failure below, destroys `c`, and its destructor
            // releases the session and the socket.
            if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) continue;
            SSL_set_accept_state(c->ssl);
            c->deadline = Clock::now() + options.headerDeadline;
            epoll_event ev{};
            // Both directions are registered once and for all, because TLS may need to read in
            // order to write and the reverse. No phase change has to alter the registration.
            ev.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLRDHUP;
            ev.data.u64 = c->id;
            if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0) continue;
            // The object stays where it is when its unique_ptr moves into the map, so this
            // reference holds until Drive, which may close the connection.
            Connection& ref = *c;
            connections.emplace(c->id, std::move(c));
            Drive(ref);
        }
    }

    // Destroys `c`, so the caller must return without touching it again.
    void Close(Connection& c) {
        ERR_clear_error();
        connections.erase(c.id);  // closes the socket, which also leaves the epoll set
    }

    void Sweep(Clock::time_point now) {
        std::vector<std::uint64_t> late;
        // Ids are gathered first because erasing inside the range loop would invalidate its
        // iterator. A Working connection is exempt: it waits on a worker, not on its peer, so its
        // old body deadline says nothing.
        for (auto& [id, c] : connections)
            if (c->phase != Phase::Working && now >= c->deadline) late.push_back(id);
        for (auto id : late) connections.erase(id);
    }

    // Moves the connection on as far as its socket allows. Edge-triggered: every phase goes on
    // until the socket would block, so no readiness is missed.
    void Drive(Connection& c) {
        char buffer[16 * 1024];
        for (;;) {
            switch (c.phase) {
                case Phase::Handshake: {
                    ERR_clear_error();  // SSL_get_error reads the thread's error queue
                    const int r = SSL_do_handshake(c.ssl);
                    if (r == 1) {
                        // The deadline set at accept stays in force, so the handshake and the
                        // first request's headers share one allowance.
                        c.phase = Phase::Headers;
                        continue;
                    }
                    if (!WouldBlock(c, r)) return Close(c);
                    return;
                }
                case Phase::Headers:
                case Phase::Body: {
                    ERR_clear_error();
                    const int r = SSL_read(c.ssl, buffer, sizeof buffer);
                    if (r <= 0) {
                        if (!WouldBlock(c, r)) return Close(c);
                        return;
                    }
                    c.in.append(buffer, static_cast<std::size_t>(r));
                    // One read may hold part of a request or more than one. After a true result
                    // the loop looks at the phase again: Working leaves, Headers or Body reads on.
                    if (!Parse(c)) return;  // closed
                    continue;
                }
                case Phase::Working:
                    // Data arriving now raises an edge that goes unused, but nothing is lost: once
                    // the reply is out, the loop returns to Headers and reads until the socket
                    // would block.
                    return;  // reading waits for the reply
                case Phase::Draining: {
                    ERR_clear_error();
                    const int r = SSL_read(c.ssl, buffer, sizeof buffer);
                    // The bytes are dropped and the deadline stays put, so a peer that keeps
                    // sending is still cut off by Sweep.
                    if (r > 0) continue;
                    if (!WouldBlock(c, r)) return Close(c);
                    return;
                }
                case Phase::Writing: {
                    const std::size_t left = c.out.size() - c.written;
                    ERR_clear_error();
                    // SSL_write takes an int length, so a call offers at most 1 MiB. It may accept
                    // less, and `written` marks where the next call starts.
                    const int r = SSL_write(c.ssl, c.out.data() + c.written,
                                            static_cast<int>(std::min<std::size_t>(left, 1 << 20)));
                    if (r <= 0) {
                        if (!WouldBlock(c, r)) return Close(c);
                        return;
                    }
                    c.written += static_cast<std::size_t>(r);
                    if (c.written < c.out.size()) continue;
                    if (c.closeAfterReply) {
                        // Closing with unread bytes would reset the connection and could take
                        // the reply with it: end our side, then read and drop the rest a while.
                        SSL_shutdown(c.ssl);
                        ::shutdown(c.fd, SHUT_WR);
                        c.phase = Phase::Draining;
                        c.deadline = Clock::now() + std::chrono::seconds(2);
                        continue;
                    }
                    c.out.clear();
                    c.written = 0;
                    c.request = {};  // a refusal of the next one must not log this one
                    c.phase = Phase::Headers;
                    c.deadline = Clock::now() + options.headerDeadline;
                    // Bytes already in `in` have left the socket and will raise no event, so they
                    // must be parsed before the next read. With `in` empty this changes nothing.
                    if (!Parse(c)) return;  // a request that came along with the last one
                    continue;
                }
            }
        }
    }

    // Must directly follow the failed SSL call on the same thread, as SSL_get_error looks at the
    // error queue. Other results, including an orderly close by the peer, make the callers close
    // the connection.
    static bool WouldBlock(Connection& c, int r) {
        const int e = SSL_get_error(c.ssl, r);
        return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
    }

    // Takes a complete request out of `in` when there is one. False when the connection was
    // closed or answered at once.
    bool Parse(Connection& c) {
        if (c.phase == Phase::Headers) {
            const auto end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                // Without the blank line the head could grow forever, so the size is tested here
                // too. The test below catches a head whose end arrived in the same read that took
                // it past the limit.
                if (c.in.size() > options.maxHeaderBytes) return Refuse(c, 431);
                return true;
            }
            if (end > options.maxHeaderBytes) return Refuse(c, 431);
            if (!ReadHead(c, std::string_view(c.in).substr(0, end))) return false;
            // For "POST /a HTTP/1.1" followed by "Content-Length: 5" the blank line is found at
            // 35, so the body starts at 39 and the request is complete once `in` holds 44 bytes.
            c.bodyAt = end + 4;
            c.phase = Phase::Body;
            c.deadline = Clock::now() + options.bodyDeadline;
        }
        // A request without a body has length 0 and passes at once, in the same call that read its
        // head. The subtraction cannot wrap, since `bodyAt` lies within `in`.
        if (c.phase != Phase::Body || c.in.size() - c.bodyAt < c.bodyLength) return true;
        c.request.body = c.in.substr(c.bodyAt, c.bodyLength);
        // Bytes past the body belong to the next request and stay for the Parse that follows the
        // reply.
        c.in.erase(0, c.bodyAt + c.bodyLength);
        c.phase = Phase::Working;
        // `isSlow` runs on the loop thread, so a lengthy test there would hold up all connections.
        // Without one, requests go to the quick queue.
        Queue& queue = options.isSlow && options.isSlow(c.request) ? slow : quick;
        {
            std::lock_guard lock(jobsMutex);
            // Copied, not moved: Respond later hands the connection's own request to the logger.
            queue.jobs.push_back({c.id, c.request});
        }
        queue.ready.notify_one();
        return true;
    }

    // The request line and headers; false when refused.
    bool ReadHead(Connection& c, std::string_view head) {
        auto lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        const auto sp1 = line.find(' ');
        const auto sp2 = line.rfind(' ');
        // The path is what lies between the first and the last space, so "GET /a b HTTP/1.1" gives
        // "/a b". With a single space both searches find the same one and the line is refused.
        if (sp1 == std::string_view::npos || sp2 == sp1) return Refuse(c, 400);
        c.request = {};
        c.request.method = std::string(line.substr(0, sp1));
        c.request.path = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        const std::string_view version = line.substr(sp2 + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return Refuse(c, 400);
        // HTTP/1.1 stays open by default and HTTP/1.0 closes; a Connection header below can change
        // either.
        c.keepAlive = version == "HTTP/1.1";
        bool haveLength = false;
        c.bodyLength = 0;
        while (lineEnd != std::string_view::npos) {
            const auto start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            // On the last header `lineEnd` is npos and the length becomes huge, but substr cuts it
            // at the end of `head`.
            const std::string_view h = head.substr(start, lineEnd - start);
            const auto colon = h.find(':');
            if (colon == std::string_view::npos || colon == 0) return Refuse(c, 400);
            const std::string_view name = h.substr(0, colon);
            const std::string_view value = Trim(h.substr(colon + 1));
            if (EqualNoCase(name, "Content-Length")) {
                std::size_t n = 0;
                auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
                // The whole value must be digits that fit: "-5", "5, 5" and an overflowing number
                // are refused. A repeated header passes if it gives the same number, since two
                // different lengths would leave the end of the body in doubt.
                if (value.empty() || ec != std::errc() || p != value.data() + value.size() ||
                    (haveLength && n != c.bodyLength))
                    return Refuse(c, 400);
                haveLength = true;
                c.bodyLength = n;
            } else if (EqualNoCase(name, "Transfer-Encoding")) {
                // Bodies are measured by Content-Length alone and chunks are not decoded, so the
                // end of such a body could not be found.
                return Refuse(c, 411);
            } else if (EqualNoCase(name, "Connection")) {
                if (EqualNoCase(value, "close")) c.keepAlive = false;
                if (EqualNoCase(value, "keep-alive")) c.keepAlive = true;
            }
        }
        if (c.request.method == "POST" && !haveLength) return Refuse(c, 411);
        // Tested on the announced length, before Parse starts waiting for the body.
        if (c.bodyLength > options.maxBodyBytes) return Refuse(c, 413);
        return true;
    }

    // Answers at once and closes after the reply: the rest of the stream cannot be trusted.
    bool Refuse(Connection& c, int status) {
        // Set before Respond, which derives both the Connection header and the closing from it.
        c.keepAlive = false;
        Respond(c, {status, R"({"error":")" + std::string(Reason(status)) + "\"}"});
        return false;
    }

    // Runs on the loop thread, from TakeReplies or Refuse. It replaces `out` whole, and the logger
    // is called before the first byte is written.
    void Respond(Connection& c, const FrontReply& reply) {
        c.out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                "\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                std::to_string(reply.body.size()) + "\r\n" +
                (c.keepAlive ? "" : "Connection: close\r\n") + "\r\n" + reply.body;
        c.written = 0;
        c.closeAfterReply = !c.keepAlive;
        c.phase = Phase::Writing;
        c.deadline = Clock::now() + options.writeDeadline;
        if (options.logger) options.logger(c.request, reply.status);
        // Writing starts here because the socket may have been writable all along, in which case
        // no new edge would come. This may close `c`, so callers must not use it afterwards.
        Drive(c);
    }

    void TakeReplies() {
        std::vector<Done> ready;
        {
            std::lock_guard lock(doneMutex);
            // Swapping keeps the lock short: workers can add replies while these are written.
            ready.swap(done);
        }
        for (auto& d : ready) {
            auto it = connections.find(d.connection);
            // Parse queues a job on entering Working and reads no further, so a connection has at
            // most one reply due; in any other phase it is dropped.
            if (it == connections.end() || it->second->phase != Phase::Working) continue;
            Respond(*it->second, d.reply);
        }
    }

    // ---- workers ----

    void Work(Queue& queue) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(jobsMutex);
                queue.ready.wait(lock, [&] { return stopping || !queue.jobs.empty(); });
                // Stopping wins over waiting jobs: those still in the queue are not run.
                if (stopping) return;
                job = std::move(queue.jobs.front());
                queue.jobs.pop_front();
            }
            // Called without a lock and from several threads at once, so the handler must be
            // thread-safe. It must not throw either: an exception leaving a thread's function ends
            // the process.
            FrontReply reply = options.handler(job.request);
            {
                std::lock_guard lock(doneMutex);
                done.push_back({job.connection, std::move(reply)});
            }
            Wake();
        }
    }

    // ---- set-up ----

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
        // The first address found is the one used. The socket is non-blocking so that Accept's
        // loop ends with EAGAIN instead of hanging the event loop.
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
        // Asks the socket for its real port, which matters when `wantedPort` is 0 and the system
        // picks one.
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);
        port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        return true;
    }

    // Room for the connections: the soft open-file limit raised as far as allowed, with some
    // kept back for the database and the like.
    void FitConnectionsToFileLimit() {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
        // With 10000 connections wanted and a hard limit of 4096, the soft limit is raised to
        // 4096. That is below 10128, so the connection limit drops to 4096 - 128 = 3968.
        const rlim_t want = std::min<rlim_t>(limit.rlim_max, options.maxConnections + 128);
        if (limit.rlim_cur < want) {
            limit.rlim_cur = want;
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < options.maxConnections + 128)
            options.maxConnections = limit.rlim_cur > 256 ? limit.rlim_cur - 128 : 128;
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
    // The context doubles as the mark of an earlier start; a start that failed after making it
    // counts too.
    if (s.ctx) {
        *error = "already started";
        return false;
    }
    s.ctx = SSL_CTX_new(TLS_server_method());
    if (!s.ctx || SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(s.ctx, certPath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.ctx, keyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(s.ctx) != 1) {
        ERR_clear_error();
        *error = "cannot load the certificate " + certPath + " and key " + keyPath;
        return false;
    }
    // Idle connections give their buffers back; partial writes go on from where they stopped.
    SSL_CTX_set_mode(s.ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!s.Listen(host, port, error)) return false;
    // Done before the threads exist, because the loop reads `maxConnections` without a lock.
    s.FitConnectionsToFileLimit();
    s.epoll = epoll_create1(EPOLL_CLOEXEC);
    s.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.epoll < 0 || s.wake < 0) {
        *error = "cannot make the event loop";
        return false;
    }
    epoll_event ev{};
    // The listener is edge-triggered, which relies on Accept emptying the backlog. The eventfd
    // below is level-triggered and stays ready until its counter is read.
    ev.events = EPOLLIN | EPOLLET;
    ev.data.u64 = 0;
    epoll_ctl(s.epoll, EPOLL_CTL_ADD, s.listener, &ev);
    ev.events = EPOLLIN;
    ev.data.u64 = 1;
    epoll_ctl(s.epoll, EPOLL_CTL_ADD, s.wake, &ev);
    // At least one thread per queue, even for a setting of 0 or less; otherwise its jobs would
    // wait forever.
    for (int i = 0; i < std::max(1, s.options.workers); ++i)
        s.workers.emplace_back([&s] { s.Work(s.quick); });
    for (int i = 0; i < std::max(1, s.options.slowWorkers); ++i)
        s.workers.emplace_back([&s] { s.Work(s.slow); });
    s.loop = std::thread([&s] { s.Run(); });
    return true;
}

int HttpsFront::port() const { return _impl->port; }

// Signals and returns without waiting for the threads. It may be repeated, and after a failed
// Start the eventfd may not exist, hence the test before Wake.
void HttpsFront::Stop() {
    Impl& s = *_impl;
    {
        std::lock_guard lock(s.jobsMutex);  // a worker between its test and its wait sees it
        s.stopping = true;
    }
    s.quick.ready.notify_all();
    s.slow.ready.notify_all();
    if (s.wake >= 0) s.Wake();
}

// Blocks until Stop has been called and running handlers have returned. The threads hold
// references to the Impl, so they must be joined before it is destroyed. A second call finds
// nothing left to join.
void HttpsFront::Wait() {
    Impl& s = *_impl;
    if (s.loop.joinable()) s.loop.join();
    for (auto& w : s.workers)
        if (w.joinable()) w.join();
    s.workers.clear();
}

}  // namespace server
