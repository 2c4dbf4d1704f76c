#pragma once
// HttpsFront: the server's HTTPS/1.1 front on Boost.Beast and Boost.Asio (OpenSSL).
//
// Beast parses HTTP and Asio's ssl::stream runs TLS, on ioThreads threads, so handshakes run side
// by side. A connection gets requestDeadline for its handshake and headers, then as much for its
// body, however it trickles them; one address gets at most perAddressConnections, all of them
// at most maxConnections (lowered to what the open-file limit allows). Headers are held to
// headerBytes (431 past it), bodies to maxBodyBytes (413). On top of the parser this front
// refuses what RFC 9112 lets a server refuse and the parser takes: a bare LF line end, a missing
// or doubled Host, a transfer coding or a body without a length (411). Every reply carries Date;
// HEAD gets the headers only. A refused client still sending its body is read to the end of
// the deadline and not reset, so it sees the refusal.
//
// Quick requests run on the io thread that read them. Requests for which isSlow holds (a slow
// hash, say) run on slowWorkers threads of their own, so a crowd of them never delays the others.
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
    std::size_t headerBytes = 16 * 1024;  // the request line and headers of one request
    // The TLS handshake and a request's headers must arrive within this of the connection being
    // ready for a request (its start, or the previous reply), and the body within this of the
    // headers, however the client trickles them; the connection is closed otherwise.
    std::chrono::milliseconds requestDeadline{10'000};
    std::size_t maxConnections = 4096;  // lowered to what the open-file limit allows
    std::size_t perAddressConnections = 64;
    int ioThreads = 8;
    int slowWorkers = 4;
    std::function<bool(const FrontRequest&)> isSlow;  // runs on an io thread: keep it quick
    // Runs on an io thread or a slow worker, any number at once; must not throw.
    std::function<FrontReply(const FrontRequest&)> handler;
    // After each reply of a request the handler saw or the front refused: method, path, status.
    std::function<void(const FrontRequest&, int status)> logger;
    // What keeps the front from taking connections (out of descriptors, say), one line each.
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
