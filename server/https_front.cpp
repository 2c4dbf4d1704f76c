#include "server/https_front.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace server {
namespace {

// TLS 1.2 and 1.3, AEAD suites only, in our order; key exchange on X25519 or P-256 alone, so a
// client cannot make every handshake pay for a costlier curve; no SHA-1 signatures.
constexpr const char* kTlsPriorities =
    "NONE:+VERS-TLS1.3:+VERS-TLS1.2:+AEAD:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-GCM:"
    "+ECDHE-ECDSA:+ECDHE-RSA:+GROUP-X25519:+GROUP-SECP256R1:+SIGN-ALL:-SIGN-RSA-SHA1:"
    "-SIGN-ECDSA-SHA1:+COMP-NULL:+CTYPE-X509:%SERVER_PRECEDENCE";

const char* Reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A control character other than a tab: the library splits lines at CR and LF itself, so one
// found here came inside a line.
bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7f;
    });
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One request, from its request line to its reply.
struct Exchange {
    FrontRequest request;
    bool headRead = false;  // the headers have been checked
    std::size_t length = 0;  // the body's Content-Length
    std::optional<FrontReply> reply;  // set by a slow worker
};

struct Job {
    MHD_Connection* connection;
    Exchange* exchange;
};

using Clock = std::chrono::steady_clock;

// The deadline of one connection. The library times out only a silent connection; this also
// ends one that trickles its request. `socket` is our own duplicate of the connection's
// descriptor, so that it names this socket until we close it, whenever the library closes its.
struct Watch {
    int socket = -1;
    Clock::time_point deadline = Clock::time_point::max();  // max: its request is being answered
};

}  // namespace

struct HttpsFront::Impl {
    FrontOptions options;
    MHD_Daemon* daemon = nullptr;
    int listener = -1;
    int port = 0;
    std::string cert, key;  // PEM text; the library keeps pointers to it

    std::mutex mutex;
    std::condition_variable ready;    // slow jobs, or stopping
    std::condition_variable stopped;  // stopping
    bool stopping = false;
    bool joined = false;
    std::deque<Job> jobs;
    std::vector<std::thread> slowWorkers;
    std::vector<Watch*> watches;  // under `mutex`
    std::thread watchdog;

    ~Impl() {
        if (listener >= 0) ::close(listener);
    }

    // ---- the library's callbacks ----

    static void* RequestLine(void* cls, const char* uri, MHD_Connection*) {
        auto* x = new Exchange;
        x->request.path = uri;  // as sent: the library would cut the query and unescape it
        (void)cls;
        return x;
    }

    static void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        delete static_cast<Exchange*>(*context);
        *context = nullptr;
    }

    static void Connection(void* cls, MHD_Connection* c, void** context,
                           MHD_ConnectionNotificationCode code) {
        auto& s = *static_cast<Impl*>(cls);
        std::lock_guard lock(s.mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* w = new Watch;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            w->socket = info ? ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
            w->deadline = Clock::now() + s.options.requestDeadline;
            s.watches.push_back(w);
            *context = w;
        } else if (auto* w = static_cast<Watch*>(*context)) {
            s.watches.erase(std::find(s.watches.begin(), s.watches.end(), w));
            if (w->socket >= 0) ::close(w->socket);
            delete w;
            *context = nullptr;
        }
    }

    // The connection's next deadline from now: `limit` away, or none while it is answered.
    void Expect(MHD_Connection* c, std::optional<std::chrono::milliseconds> limit) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (!info || !info->socket_context) return;
        std::lock_guard lock(mutex);
        static_cast<Watch*>(info->socket_context)->deadline =
            limit ? Clock::now() + *limit : Clock::time_point::max();
    }

    // Ends the connections past their deadline; the library then sees them closed.
    void Watchdog() {
        std::unique_lock lock(mutex);
        while (!stopped.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping; })) {
            const auto now = Clock::now();
            for (Watch* w : watches) {
                if (now < w->deadline || w->socket < 0) continue;
                ::shutdown(w->socket, SHUT_RDWR);
                w->deadline = Clock::time_point::max();
            }
        }
    }

    // The library's complaints, at most kLogLinesPerSecond: a flood must not fill the disk.
    static constexpr int kLogLinesPerSecond = 10;
    std::mutex logMutex;
    Clock::time_point logSecond;
    int logLines = 0;
    long logDropped = 0;

    static void Log(void* cls, const char* format, va_list args) {
        auto& s = *static_cast<Impl*>(cls);
        if (!s.options.errorLog) return;
        char line[512];
        std::vsnprintf(line, sizeof line, format, args);
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::lock_guard lock(s.logMutex);
        const auto now = Clock::now();
        if (now - s.logSecond >= std::chrono::seconds(1)) {
            if (s.logDropped > 0)
                s.options.errorLog("(" + std::to_string(s.logDropped) + " more lines left out)");
            s.logSecond = now;
            s.logLines = 0;
            s.logDropped = 0;
        }
        if (++s.logLines <= kLogLinesPerSecond)
            s.options.errorLog(text);
        else
            ++s.logDropped;
    }

    static MHD_Result Answer(void* cls, MHD_Connection* c, const char*, const char* method,
                             const char* version, const char* data, size_t* size,
                             void** context) {
        auto& s = *static_cast<Impl*>(cls);
        auto* x = static_cast<Exchange*>(*context);
        if (!x) return MHD_NO;  // the request line always comes first
        if (!x->headRead) {
            x->headRead = true;
            x->request.method = method;
            if (const int refusal = s.CheckHead(c, version, *x))
                return s.Send(c, *x, {refusal, R"({"error":")" + std::string(Reason(refusal)) +
                                                   "\"}", {}});
            s.Expect(c, s.options.requestDeadline);  // now for the body
            return MHD_YES;
        }
        if (*size > 0) {
            // Never past the length the headers gave, which CheckHead bounded.
            const std::size_t room = x->length - std::min(x->length, x->request.body.size());
            x->request.body.append(data, std::min(room, *size));
            *size = 0;
            return MHD_YES;
        }
        if (x->reply) return s.Send(c, *x, *x->reply);
        s.Expect(c, std::nullopt);
        if (s.options.isSlow && s.options.isSlow(x->request)) {
            std::lock_guard lock(s.mutex);
            if (s.stopping) return s.Send(c, *x, {503, R"({"error":"stopping"})", {}});
            MHD_suspend_connection(c);
            s.jobs.push_back({c, x});
            s.ready.notify_one();
            return MHD_YES;
        }
        return s.Send(c, *x, s.options.handler(x->request));
    }

    // 0 when the request may go on, else the status that refuses it.
    int CheckHead(MHD_Connection* c, const char* version, Exchange& x) {
        struct Seen {
            int hosts = 0;
            int lengths = 0;
            bool transferCoding = false;
            bool control = false;
            bool badLength = false;
            std::size_t length = 0;
        } seen;
        if (HasControl(x.request.path) || HasControl(x.request.method)) return 400;
        MHD_get_connection_values_n(
            c, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
               size_t valueSize) {
                auto& seen = *static_cast<Seen*>(cls);
                const std::string_view name(key, keySize);
                const std::string_view text(value ? value : "", value ? valueSize : 0);
                seen.control = seen.control || HasControl(name) || HasControl(text);
                if (EqualNoCase(name, "Host")) ++seen.hosts;
                if (EqualNoCase(name, "Transfer-Encoding")) seen.transferCoding = true;
                if (EqualNoCase(name, "Content-Length")) {
                    std::size_t n = 0;
                    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
                    if (text.empty() || ec != std::errc() || p != text.data() + text.size() ||
                        (seen.lengths > 0 && n != seen.length))
                        seen.badLength = true;
                    ++seen.lengths;
                    seen.length = n;
                }
                return MHD_YES;
            },
            &seen);
        const bool http11 = std::string_view(version) == MHD_HTTP_VERSION_1_1;
        if (seen.control || seen.badLength || seen.hosts > 1 || (http11 && seen.hosts == 0))
            return 400;
        // Bodies come with a length, or not at all: nothing to smuggle between two framings.
        if (seen.transferCoding) return 411;
        if (x.request.method == "POST" && seen.lengths == 0) return 411;
        if (seen.length > options.maxBodyBytes) return 413;
        x.length = seen.length;
        x.request.body.reserve(x.length);
        return 0;
    }

    MHD_Result Send(MHD_Connection* c, const Exchange& x, const FrontReply& reply) {
        MHD_Response* response = MHD_create_response_from_buffer(
            reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                "application/json; charset=UTF-8");
        for (const auto& [name, value] : reply.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued =
            MHD_queue_response(c, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        // The reply, and then the next request's headers.
        Expect(c, options.requestDeadline);
        if (options.logger) options.logger(x.request, reply.status);
        return queued;
    }

    // ---- the slow pool ----

    void Work() {
        for (;;) {
            Job job{};
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty()) return;  // stopping, with nothing left to answer
                job = jobs.front();
                jobs.pop_front();
            }
            job.exchange->reply = options.handler(job.exchange->request);
            MHD_resume_connection(job.connection);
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

    // Room for the connections, two descriptors each (the library's and our watch's): the soft
    // open-file limit raised as far as allowed, with some kept back for the database, the
    // library's own descriptors and the like.
    void FitConnectionsToFileLimit() {
        constexpr rlim_t kKeptBack = 128;
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
        const rlim_t need = 2 * options.maxConnections + kKeptBack;
        if (limit.rlim_cur < need) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, need);
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need)
            options.maxConnections =
                limit.rlim_cur > 3 * kKeptBack ? (limit.rlim_cur - kKeptBack) / 2 : kKeptBack / 2;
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
    if (s.daemon || s.listener >= 0) {
        *error = "already started";
        return false;
    }
    auto cert = ReadFile(certPath);
    auto key = ReadFile(keyPath);
    if (!cert || !key) {
        *error = "cannot load the certificate " + certPath + " and key " + keyPath;
        return false;
    }
    s.cert = std::move(*cert);
    s.key = std::move(*key);
    if (!s.Listen(host, port, error)) return false;
    s.FitConnectionsToFileLimit();
    const FrontOptions& o = s.options;
    // The library's own time-out, in whole seconds, for a connection that goes silent.
    const unsigned timeout = static_cast<unsigned>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(o.requestDeadline).count()));
    s.daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TLS | MHD_USE_SUSPEND_RESUME |
            MHD_USE_ERROR_LOG,
        0, nullptr, nullptr, &Impl::Answer, &s,  //
        MHD_OPTION_EXTERNAL_LOGGER, &Impl::Log, &s,  //
        MHD_OPTION_LISTEN_SOCKET, s.listener,  //
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(std::max(2, o.pollingThreads)),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(o.maxConnections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(o.perAddressConnections),
        MHD_OPTION_CONNECTION_TIMEOUT, timeout,  //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, o.connectionMemory,  //
        MHD_OPTION_STRICT_FOR_CLIENT, 1,  //
        MHD_OPTION_HTTPS_MEM_CERT, s.cert.c_str(),  //
        MHD_OPTION_HTTPS_MEM_KEY, s.key.c_str(),  //
        MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities,  //
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::RequestLine, &s,  //
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::Completed, &s,  //
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::Connection, &s,  //
        MHD_OPTION_END);
    if (!s.daemon) {
        *error = "cannot start HTTPS on " + host + ":" + std::to_string(s.port) +
                 " (certificate " + certPath + ", key " + keyPath + ")";
        return false;
    }
    for (int i = 0; i < std::max(1, o.slowWorkers); ++i)
        s.slowWorkers.emplace_back([&s] { s.Work(); });
    s.watchdog = std::thread([&s] { s.Watchdog(); });
    return true;
}

int HttpsFront::port() const { return _impl->port; }

void HttpsFront::Stop() {
    Impl& s = *_impl;
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    s.ready.notify_all();
    s.stopped.notify_all();
}

void HttpsFront::Wait() {
    Impl& s = *_impl;
    std::unique_lock lock(s.mutex);
    if (!s.daemon) return;
    s.stopped.wait(lock, [&] { return s.stopping; });
    if (s.joined) {
        s.stopped.wait(lock, [&] { return !s.daemon; });
        return;
    }
    s.joined = true;
    lock.unlock();
    // The slow pool answers what it holds and resumes each connection: the library must not
    // be stopped with one suspended.
    for (auto& w : s.slowWorkers) w.join();
    s.slowWorkers.clear();
    s.watchdog.join();
    const int listener = MHD_quiesce_daemon(s.daemon);
    MHD_stop_daemon(s.daemon);
    if (listener >= 0) ::close(listener);  // else the library closed it
    s.listener = -1;
    lock.lock();
    s.daemon = nullptr;
    s.stopped.notify_all();
}

}  // namespace server
