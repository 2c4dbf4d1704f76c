#pragma once
// HttpsFront: the server's HTTPS/1.1 front on libmicrohttpd (GnuTLS).
//
// The library parses HTTP and runs TLS on a pool of its own polling threads, so handshakes run
// side by side. It closes a connection silent for requestDeadline, takes at most
// perAddressConnections from one address and maxConnections in all (lowered to what the
// open-file limit allows), and keeps a connection's headers and buffers within connectionMemory.
// On top of it this front ends a connection that trickles its request past requestDeadline, and
// refuses what the library lets through and RFC 9112 does not: a control character inside a
// header line, a missing or doubled Host, a body without one Content-Length (411) or over
// maxBodyBytes (413). Every reply carries Date; HEAD gets the headers only.
//
// Quick requests run on the polling thread that read them. Requests for which isSlow holds
// (a slow hash, say) are suspended and run on slowWorkers threads of their own, so a crowd of
// them never delays the others.
//
// The port is bound without SO_REUSEPORT, so a second server on a taken port fails to start.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct FrontRequest {
    std::string method;
    std::string path;  // the request target as sent, e.g. "/php/login.php"
    std::string body;
};

struct FrontReply {
    int status = 200;
    std::string body;  // sent as application/json; charset=UTF-8
    std::vector<std::pair<std::string, std::string>> headers;  // more headers, e.g. Allow
};

struct FrontOptions {
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t connectionMemory = 16 * 1024;  // headers and buffers of one connection
    // The TLS handshake and a request's headers must arrive within this of the connection being
    // ready for a request (its start, or the previous reply), and the body within this of the
    // headers, however the client trickles them; the connection is closed otherwise.
    std::chrono::milliseconds requestDeadline{10'000};
    std::size_t maxConnections = 4096;  // lowered to what the open-file limit allows
    std::size_t perAddressConnections = 64;
    int pollingThreads = 8;
    int slowWorkers = 4;
    std::function<bool(const FrontRequest&)> isSlow;  // runs on a polling thread: keep it quick
    // Runs on a polling thread or a slow worker, any number at once; must not throw.
    std::function<FrontReply(const FrontRequest&)> handler;
    // After each reply of a request the handler saw or the front refused: method, path, status.
    std::function<void(const FrontRequest&, int status)> logger;
    // The library's own complaints about a client or itself, one line each.
    std::function<void(const std::string&)> errorLog;
};

class HttpsFront {
  public:
    explicit HttpsFront(FrontOptions options);
    ~HttpsFront();  // stops and joins every thread
    HttpsFront(const HttpsFront&) = delete;
    HttpsFront& operator=(const HttpsFront&) = delete;

    // Loads the PEM certificate chain and key, binds host:port (0 = a free port) and starts
    // answering. False, with `error` set, when any step fails.
    bool Start(const std::string& host, int port, const std::string& certPath,
               const std::string& keyPath, std::string* error);
    int port() const;
    // Safe from any thread, and more than once; Wait() returns once everything has stopped.
    void Stop();
    void Wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace server
