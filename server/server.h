#pragma once
// The ranking and room server: HTTPS POST endpoints under "/php/" taking and giving JSON.
//
// Accounts are a pass and entry pair. The pass, a 40-character random token, is kept only as an
// HMAC-SHA256 under a key of the server's own (so an account is one indexed lookup); accounts
// stored earlier under a salted PBKDF2 hash still log in and move to the keyed hash then. Room
// passwords, chosen by people, are kept as salted PBKDF2-HMAC-SHA256 hashes, compared in
// constant time. Requests run side by side: no lock is held while a hash runs, and reads never
// wait on writes. Requests name the player by id;
// rename and room requests must carry the session code of that player's latest login (the game
// logs in again at each title visit that drew a new code), else 403. Uploads are taken only for
// players who logged in, and only results that the game's rules allow in their play time.
// Bodies over the size limit get 413, bodies that are not a JSON object of the expected
// members, or with control characters in names and room texts, get 400.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace server {

// A calendar period as shown to players ("2026/12/21 - 2026/12/27") and as stored days.
struct Period {
    std::string firstDay;  // "YYYY-MM-DD"
    std::string lastDay;   // "YYYY-MM-DD", inclusive
    std::string text;      // "YYYY/MM/DD - YYYY/MM/DD"
};
// The week (Monday to Sunday) and the month holding the local date year/month/day.
struct Periods {
    Period week;
    Period month;
};
Periods PeriodsFor(int year, int month, int day);

struct ServerOptions {
    std::string dbPath;
    std::string certPath;  // PEM certificate chain
    std::string keyPath;   // PEM private key
    // The key of the account lookups, made on first start (owner-only). Empty: dbPath + ".key".
    std::string accountKeyPath;
    std::size_t maxBodyBytes = 64 * 1024;
    // A client must send its request headers, and then its body, each within this time.
    std::chrono::milliseconds requestDeadline{10'000};
    int hashIterations = 200'000;
    bool logRequests = true;  // one line per request on stderr: method, path, status
    // The server's notion of now; ranking periods use its local date. Empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
};

class Server {
  public:
    explicit Server(ServerOptions options);
    ~Server();  // stops and waits for the listening thread
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the database, loads the certificate, binds host:port (0 = a free port) and starts
    // answering on a thread of its own. False, with `error` set, when any step fails.
    bool Start(const std::string& host, int port, std::string* error);
    int port() const;
    // Stops answering; safe from any thread, and more than once.
    void Stop();
    // Blocks until the server has stopped.
    void Wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Writes a fresh self-signed certificate (EC P-256, SHA-256, ten years) and its key as PEM
// files readable by their owner only. `altNames` is a subjectAltName list in OpenSSL's form,
// e.g. "DNS:localhost,IP:127.0.0.1".
bool MakeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               const std::string& commonName, const std::string& altNames,
                               std::string* error);

}  // namespace server
