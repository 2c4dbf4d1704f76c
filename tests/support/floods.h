#pragma once
// Floods from one loopback address, for the server program's tests and its load benchmark, and
// a kept-alive client from another address that measures what it gets meanwhile. Each flood
// runs on threads of its own until stopped; everything is bounded by the caller's time.
#include <openssl/bio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_peer.h"

// The bytes of one TLS ClientHello, as a client would send them first.
inline std::string ClientHello(SSL_CTX* ctx) {
    SSL* ssl = SSL_new(ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_connect(ssl);  // wants the server's reply: the hello is in `out`
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<std::size_t>(std::max(0L, n)));
    SSL_free(ssl);
    return hello;
}

class Flood {
  public:
    enum class Kind {
        ReplayedHello,  // a recorded ClientHello sent again and again: the server pays each time
        CostlyCurve,    // full handshakes that offer only P-384
    };
    Flood(Kind kind, int connections, int port, const char* from = "127.0.0.1") {
        for (int i = 0; i < connections; ++i)
            _threads.emplace_back([=, this] {
                kind == Kind::ReplayedHello ? Replay(port, from) : Curve(port, from);
            });
    }
    ~Flood() { Stop(); }
    void Stop() {
        _stop = true;
        for (auto& t : _threads)
            if (t.joinable()) t.join();
    }
    long attempts() const { return _attempts; }

  private:
    void Replay(int port, const char* from) {
        SSL_CTX* ctx = NewClientContext();
        const std::string hello = ClientHello(ctx);
        SSL_CTX_free(ctx);
        while (!_stop) {
            const int fd = ConnectFrom(from, port);
            if (fd < 0) continue;
            // Reset on close, as a flooder would, so that no port waits out TIME_WAIT.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            char buffer[4096];
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) > 0) ::recv(fd, buffer, sizeof buffer, 0);  // its ServerHello
            ::close(fd);
            ++_attempts;
        }
    }
    void Curve(int port, const char* from) {
        SSL_CTX* ctx = NewClientContext("P-384");
        while (!_stop) {
            TlsPeer peer(ctx, port, from);
            ++_attempts;
        }
        SSL_CTX_free(ctx);
    }

    std::atomic<bool> _stop = false;
    std::atomic<long> _attempts = 0;
    std::vector<std::thread> _threads;
};

// Top-score requests on one kept-alive connection for `length`: each one's latency, and how
// many failed (no reply, not 200, or a new connection needed).
struct KeptClientFigures {
    std::vector<double> latenciesMs;  // sorted
    int failures = 0;
    double Percentile(double p) const {
        if (latenciesMs.empty()) return 0;
        const auto at = static_cast<std::size_t>(p / 100.0 * (latenciesMs.size() - 1));
        return latenciesMs[at];
    }
};

inline KeptClientFigures KeptClient(int port, const char* from, std::chrono::milliseconds length) {
    KeptClientFigures figures;
    SSL_CTX* ctx = NewClientContext();
    {
        auto peer = std::make_unique<TlsPeer>(ctx, port, from);
        const std::string request =
            "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16\r\n\r\n"
            R"({"playerID":"0"})";
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            const auto start = std::chrono::steady_clock::now();
            const bool sent = peer->ok && peer->Send(request);
            const bool ok = sent && StatusOf(peer->Read(std::chrono::seconds(2))) == 200;
            figures.latenciesMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            if (!ok) {
                ++figures.failures;
                peer = std::make_unique<TlsPeer>(ctx, port, from);
            }
        }
    }
    SSL_CTX_free(ctx);
    std::sort(figures.latenciesMs.begin(), figures.latenciesMs.end());
    return figures;
}
