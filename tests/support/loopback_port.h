#pragma once
// Loopback ports for tests and benchmarks that start servers of their own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binds `fd` to a port the system picks on 127.0.0.1 and returns that port.
inline int BindLoopbackPort(int fd) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// A loopback port that was free a moment ago, for a server started next.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = BindLoopbackPort(fd);
    ::close(fd);
    return port;
}
