#pragma once
// A TLS peer on a raw socket, from a chosen loopback address: it sends what the game's client
// never would (broken requests, a trickle, a replayed handshake, a costlier curve) and reads
// the reply as bytes. It trusts any certificate: only the server's behaviour matters here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

// A TCP connection to 127.0.0.1:port from `from` (any loopback address); -1 when refused.
inline int ConnectFrom(const char* from, int port) {
    ::signal(SIGPIPE, SIG_IGN);  // a write to a connection the server ended fails, no more
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The local port is picked at connect, for this server's port alone: floods of earlier
    // tests (their connections waiting out TIME_WAIT) do not use up the ports of later ones.
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    // No read or write waits for ever, whatever the server does.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client context for TLS 1.2 and up; `groups` (OpenSSL's list form, e.g. "P-384") limits
// the key exchanges it offers.
inline SSL_CTX* NewClientContext(const char* groups = nullptr) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (groups) SSL_CTX_set1_groups_list(ctx, groups);
    return ctx;
}

class TlsPeer {
  public:
    TlsPeer(SSL_CTX* ctx, int port, const char* from = "127.0.0.1") : _fd(ConnectFrom(from, port)) {
        if (_fd < 0) return;
        _ssl = SSL_new(ctx);
        SSL_set_fd(_ssl, _fd);
        SSL_set_tlsext_host_name(_ssl, "localhost");
        ERR_clear_error();
        ok = SSL_connect(_ssl) == 1;
    }
    ~TlsPeer() {
        if (_ssl) SSL_free(_ssl);
        if (_fd >= 0) ::close(_fd);
    }
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    // Asks for a new handshake on this connection (TLS 1.2); true when it went through.
    bool Renegotiate() {
        if (!ok || SSL_renegotiate(_ssl) != 1 || SSL_do_handshake(_ssl) != 1) return false;
        // The server's answer comes with the next read.
        pollfd p{_fd, POLLIN, 0};
        char byte = 0;
        while (SSL_renegotiate_pending(_ssl) && ::poll(&p, 1, 2000) > 0)
            if (SSL_read(_ssl, &byte, 1) <= 0) return false;
        return !SSL_renegotiate_pending(_ssl);
    }
    const char* cipher() const { return _ssl ? SSL_get_cipher_name(_ssl) : ""; }
    bool Send(std::string_view bytes) {
        return ok && SSL_write(_ssl, bytes.data(), static_cast<int>(bytes.size())) ==
                         static_cast<int>(bytes.size());
    }
    // What the server sends until it closes or `limit` passes; with `oneReply`, until one whole
    // reply has come (its Content-Length of body, or none after a HEAD).
    std::string Read(std::chrono::milliseconds limit, bool oneReply = true, bool head = false) {
        std::string in;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (ok) {
            if (oneReply && Complete(in, head)) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (SSL_pending(_ssl) == 0) {
                pollfd p{_fd, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            }
            char buffer[4096];
            const int n = SSL_read(_ssl, buffer, sizeof buffer);
            if (n <= 0) {
                closed = true;
                break;
            }
            in.append(buffer, static_cast<std::size_t>(n));
        }
        return in;
    }
    // True when the server ends the connection within `limit`; `trickle` sends a byte of an
    // endless header block every 100 ms meanwhile.
    bool ClosedWithin(std::chrono::milliseconds limit, bool trickle = false) {
        const auto end = std::chrono::steady_clock::now() + limit;
        static const std::string head = "POST /php/getRanking.php HTTP/1.1\r\nHost: localhost\r\n";
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[256];
                if (SSL_read(_ssl, buffer, sizeof buffer) <= 0) return true;
                continue;
            }
            if (trickle) {
                const char byte =
                    _sent < head.size() ? head[_sent] : "X-Cat: tabby\r\n"[_sent % 14];
                ++_sent;
                if (SSL_write(_ssl, &byte, 1) != 1) return true;
            }
        }
        return false;
    }

    bool ok = false;
    bool closed = false;

    // Whether `in` holds a whole reply: headers, then Content-Length bytes of body.
    static bool Complete(const std::string& in, bool head) {
        const auto end = in.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        if (head) return true;
        const std::string headers = Lower(in.substr(0, end));
        const auto at = headers.find("\r\ncontent-length:");
        if (at == std::string::npos) return false;
        const std::size_t length = std::stoul(headers.substr(at + 17));
        return in.size() >= end + 4 + length;
    }
    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

  private:
    int _fd = -1;
    SSL* _ssl = nullptr;
    std::size_t _sent = 0;
};

// The status of a reply as read ("HTTP/1.1 200 OK..." -> 200), 0 when there is none.
inline int StatusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.c_str() + 9);
}

// The value of one header of a reply, "" when it has none (names compared without case).
inline std::string HeaderOf(const std::string& reply, const std::string& name) {
    const std::string lower = TlsPeer::Lower(reply.substr(0, reply.find("\r\n\r\n")));
    const auto at = lower.find("\r\n" + TlsPeer::Lower(name) + ":");
    if (at == std::string::npos) return {};
    const auto start = reply.find_first_not_of(' ', at + name.size() + 3);
    return reply.substr(start, reply.find("\r\n", start) - start);
}

// The body of a whole reply.
inline std::string BodyOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}
