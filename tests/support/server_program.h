#pragma once
// The pawsdrop-server program itself on a free loopback port, with its data folder, database
// and certificate in a folder of its own and its log in a file; stopped with SIGTERM when the
// object goes; with `fileLimit`, under that open-file limit (soft and hard). SERVER_PROGRAM names
// the built program.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/loopback_port.h"

class ServerProgram {
  public:
    explicit ServerProgram(const std::filesystem::path& dir, rlim_t fileLimit = 0) : _dir(dir) {
        const std::string data = (dir / "data").string();
        cert = data + "/pawsdrop/server-cert.pem";
        port = FreePort();
        _pid = ::fork();
        if (_pid == 0) {
            if (fileLimit) {
                const rlimit files{fileLimit, fileLimit};
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            std::freopen(logPath().c_str(), "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            const std::string portText = std::to_string(port);
            const std::string db = (dir / "server.db").string();
            ::execl(SERVER_PROGRAM, SERVER_PROGRAM, "--port", portText.c_str(), "--db", db.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up once it has written its start line (after the certificate and the port).
        for (int i = 0; i < 500 && !ok; ++i) {
            ok = Log().find("pawsdrop-server: https://") != std::string::npos;
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProgram() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    std::string logPath() const { return (_dir / "server.log").string(); }
    std::string Log() const {
        std::ifstream in(logPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    pid_t pid() const { return _pid; }

    bool ok = false;
    int port = 0;
    std::string cert;

  private:
    std::filesystem::path _dir;
    pid_t _pid = -1;
};
