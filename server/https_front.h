#pragma once
// HttpsFront: the server's HTTPS/1.1 front, one event loop (epoll) for every connection and
// worker threads for the handlers.
//
// A connection never holds a thread while it waits: the loop reads and writes without blocking
// and hands a request to a worker only once its headers and body are complete. Each connection
// has deadlines: the TLS handshake and the request headers must arrive within headerDeadline
// of the connection being ready for a request (its start, or the end of the previous reply),
// the body within bodyDeadline of the headers, and a reply must be taken within writeDeadline;
// a connection that misses one is closed. At maxConnections, new connections are closed at
// once. Bodies need a Content-Length (411 otherwise) of at most maxBodyBytes (413); headers
// over maxHeaderBytes get 431. Keep-alive as HTTP/1.1 says; no pipelining beyond one request
// at a time per connection.
//
// The port is bound without SO_REUSEPORT, so a second server on a taken port fails to start.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace server {

struct FrontRequest {
    std::string method;
    std::string path;  // the request target as sent, e.g. "/php/login.php"
    std::string body;
};

struct FrontReply {
    int status = 200;
    std::string body;  // sent as application/json; charset=UTF-8
};

struct FrontOptions {
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024;
    std::chrono::milliseconds headerDeadline{10'000};
    std::chrono::milliseconds bodyDeadline{10'000};
    std::chrono::milliseconds writeDeadline{10'000};
    std::size_t maxConnections = 4096;  // lowered to what the open-file limit allows
    int workers = 8;
    // Requests for which isSlow holds (a slow hash, say) run on slowWorkers threads of their
    // own, so that a crowd of them never delays the others.
    int slowWorkers = 4;
    std::function<bool(const FrontRequest&)> isSlow;
    // Runs on a worker thread, any number at once; must not throw.
    std::function<FrontReply(const FrontRequest&)> handler;
    // Runs on the loop thread after each reply: method, path and status only.
    std::function<void(const FrontRequest&, int status)> logger;
};

class HttpsFront {
  public:
    explicit HttpsFront(FrontOptions options);
    ~HttpsFront();  // stops and joins every thread
    HttpsFront(const HttpsFront&) = delete;
    HttpsFront& operator=(const HttpsFront&) = delete;

    // Loads the PEM certificate chain and key, binds host:port (0 = a free port) and starts the
    // loop and the workers. False, with `error` set, when any step fails.
    bool Start(const std::string& host, int port, const std::string& certPath,
               const std::string& keyPath, std::string* error);
    int port() const;
    // Safe from any thread, and more than once; Wait() returns once the loop has ended.
    void Stop();
    void Wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace server
