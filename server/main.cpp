// pawsdrop-server: the game's ranking and room server on this machine.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/platform/platform.h"
#include "server/server.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: pawsdrop-server [--host H] [--port N] [--db PATH] [--cert PEM --key PEM]"
                 " [--print-ca]\n"
                 "  --host H     address to listen on (default 127.0.0.1)\n"
                 "  --port N     port (default 8443)\n"
                 "  --db PATH    database file (default <data folder>/pawsdrop/server.db)\n"
                 "  --cert/--key certificate and private key (default: a self-signed pair for\n"
                 "               localhost and 127.0.0.1, made on first use in the data folder)\n"
                 "  --print-ca   print the certificate path for the game's CA setting, and exit\n");
}

}  // namespace

// Exit status: 2 for a command line it refuses, 1 when the certificate cannot be made or the
// server cannot start, 0 otherwise.
int main(int argc, char** argv) {
    const std::string dataFolder = engine::Platform::DataPath("pawsdrop");
    std::string host = "127.0.0.1";
    int port = 8443;
    server::ServerOptions options;
    options.dbPath = dataFolder + "/server.db";
    bool printCa = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on past the value it takes, so the loop never reads that value as an option. It
        // is false when the option is the last word, and out then keeps its default.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string portText;
        bool ok = true;
        if (arg == "--host") {
            ok = value(host);
        } else if (arg == "--port") {
            ok = value(portText);
            if (ok) {
                // Digits only: no sign, no blanks, nothing after.
                const char* end = portText.data() + portText.size();
                // The number goes straight into port, so a refused text may already have changed
                // it; that does no harm, since !ok ends the program. "80a" parses as 80 but stops
                // before the end, "70000" parses whole and fails the range, and a number too big
                // for an int sets ec.
                auto [p, ec] = std::from_chars(portText.data(), end, port);
                ok = !portText.empty() && portText[0] != '-' && ec == std::errc() && p == end &&
                     port > 0 && port < 65536;
            }
        } else if (arg == "--db") {
            ok = value(options.dbPath);
        } else if (arg == "--cert") {
            ok = value(options.certPath);
        } else if (arg == "--key") {
            ok = value(options.keyPath);
        } else if (arg == "--print-ca") {
            printCa = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "bad argument: %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    // Checked after the loop so that the two options may come in either order.
    if (options.certPath.empty() != options.keyPath.empty()) {
        std::fprintf(stderr, "--cert and --key go together\n");
        return 2;
    }
    if (options.certPath.empty()) {
        options.certPath = dataFolder + "/server-cert.pem";
        options.keyPath = dataFolder + "/server-key.pem";
        namespace fs = std::filesystem;
        // One missing file remakes both: the certificate holds the public half of its key, so a
        // new one would not match an old partner.
        if (!fs::exists(options.certPath) || !fs::exists(options.keyPath)) {
            std::string error;
            if (!server::MakeSelfSignedCertificate(options.certPath, options.keyPath, "localhost",
                                                   "DNS:localhost,IP:127.0.0.1,IP:::1", &error)) {
                std::fprintf(stderr, "cannot make a certificate: %s\n", error.c_str());
                return 1;
            }
            std::fprintf(stderr, "made a self-signed certificate: %s\n", options.certPath.c_str());
        }
    }
    // Comes after the step above, so that on first use the default path printed already names a
    // file. Only this path goes to stdout; notices go to stderr.
    if (printCa) {
        std::printf("%s\n", options.certPath.c_str());
        return 0;
    }

    // Signals are taken by sigwait below, not by a handler, so stopping runs on this thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before Start: new threads inherit this mask, and a thread without it could take
    // the signal and end the process by default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Otherwise writing to a connection the peer has closed could kill the whole server; now the
    // write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);

    server::Server srv(options);
    std::string error;
    if (!srv.Start(host, port, &error)) {
        std::fprintf(stderr, "pawsdrop-server: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "pawsdrop-server: https://%s:%d/ (database %s, certificate %s)\n",
                 host.c_str(), srv.port(), options.dbPath.c_str(), options.certPath.c_str());
    int sig = 0;
    // A signal that arrived during Start has stayed pending and is taken here at once.
    sigwait(&stopSignals, &sig);
    srv.Stop();
    srv.Wait();
    return 0;
}
