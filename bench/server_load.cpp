// Load driver for pawsdrop-server: starts the real program on a loopback port with a fresh
// database, drives it over TLS with 32 clients on kept connections, and reports requests per
// second and latencies for top-score requests and uploads. Then it uploads again, kills the
// server with SIGKILL in the middle of the traffic, and checks that every upload answered 200
// is in the database file. Before that, floods from one address (a replayed ClientHello on
// 16 connections, full handshakes asking for P-384 on 4) while a kept-alive client from
// 127.0.0.2 asks for top scores. Bounded in count and time; loopback only.
//
//   bench_server_load [clients] [seconds per phase]
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/floods.h"
#include "tests/support/loopback_port.h"

using Clock = std::chrono::steady_clock;

namespace {

// Shared by all clients of a phase, not a limit for each: RunPhase stops at whichever comes first,
// this count or the time.
constexpr std::size_t kMaxRequestsPerPhase = 200'000;

// libcurl may hand over one reply in several pieces, so each is appended. Returning anything but
// the number of bytes given would make libcurl abort the transfer, and Post would then report 0.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One client: one kept TLS connection.
class Client {
  public:
    // The empty "Expect:" entry removes the header libcurl may add to larger posts, which would
    // make it wait for a "100 Continue" before sending the body.
    Client(std::string root, std::string ca) : _root(std::move(root)), _ca(std::move(ca)) {
        _curl = curl_easy_init();
        _headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=UTF-8");
        _headers = curl_slist_append(_headers, "Expect:");
    }
    ~Client() {
        curl_slist_free_all(_headers);
        curl_easy_cleanup(_curl);
    }
    // The status, 0 when no reply came.
    long Post(const std::string& endpoint, const std::string& body, std::string* reply = nullptr) {
        // Without a reply argument the body still needs somewhere to go, as libcurl's write
        // callback is always set. The target is emptied first, so a reused string holds just this
        // reply.
        std::string scratch;
        std::string& out = reply ? *reply : scratch;
        out.clear();
        const std::string url = _root + endpoint;
        curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(_curl, CURLOPT_CAINFO, _ca.c_str());
        curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, _headers);
        // libcurl keeps the pointer and does not copy the body; that holds here because the
        // transfer is finished before Post returns.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(_curl, CURLOPT_WRITEDATA, &out);
        curl_easy_setopt(_curl, CURLOPT_TIMEOUT_MS, 10'000L);
        // Clients run on many threads, and libcurl must then not use signals for its timeouts.
        curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
        long status = 0;
        // Using the same handle for each request is what keeps the connection open between them. A
        // refused connection, a failed certificate check or the 10 s timeout all leave the status
        // at 0.
        if (curl_easy_perform(_curl) == CURLE_OK)
            curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

  private:
    std::string _root, _ca;
    CURL* _curl = nullptr;
    curl_slist* _headers = nullptr;
};

struct Player {
    long long id = 0;
    std::string code;
};

// Reads the digits that follow "id": directly, so {"id":42} gives 42. A missing field, or a value
// in quotes, gives 0, which the login step takes as failure.
long long IdOf(const std::string& reply) {
    const auto at = reply.find("\"id\":");
    return at == std::string::npos ? 0 : std::atoll(reply.c_str() + at + 5);
}

// A request adds one latency whether it succeeded or not, so the list is as long as ok and failed
// together.
struct PhaseResult {
    std::size_t ok = 0, failed = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;
};

// Runs `request(client index, sequence)` on every client until the time or the count is up.
// `slow(sequence)` puts a request's figures into the second result instead of the first.
template <class Request>
std::array<PhaseResult, 2> RunPhase(std::vector<Client>& clients, double seconds, Request request,
                                    bool (*slow)(std::size_t) = nullptr) {
    std::array<PhaseResult, 2> results;
    std::mutex mutex;
    std::atomic<std::size_t> issued = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        threads.emplace_back([&, c] {
            std::array<PhaseResult, 2> mine;
            // The time is tested first, then a number is drawn from the shared counter. The old
            // value is compared, so exactly 200 000 requests can pass; later draws only end their
            // loops. The sequence number counts within one client.
            for (std::size_t seq = 0; Clock::now() < end && issued++ < kMaxRequestsPerPhase;
                 ++seq) {
                const auto t0 = Clock::now();
                const bool good = request(clients[c], c, seq);
                PhaseResult& r = mine[slow && slow(seq) ? 1 : 0];
                r.latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                (good ? r.ok : r.failed) += 1;
            }
            // Each thread fills its own results and takes the lock once at its end, so collecting
            // figures does not slow the requests being timed.
            std::lock_guard lock(mutex);
            for (int k = 0; k < 2; ++k) {
                results[k].ok += mine[k].ok;
                results[k].failed += mine[k].failed;
                results[k].latenciesMs.insert(results[k].latenciesMs.end(),
                                              mine[k].latenciesMs.begin(),
                                              mine[k].latenciesMs.end());
            }
        });
    }
    for (auto& t : threads) t.join();
    // Taken after the joins, so requests begun just before the end are counted with the time they
    // needed. Both results get the whole phase's time, and their rates can be added up.
    for (auto& r : results) r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return results;
}

// Takes its own copy because the percentiles need the latencies sorted.
void Report(const char* name, PhaseResult r) {
    std::sort(r.latenciesMs.begin(), r.latenciesMs.end());
    // Picks the value at position q times the count, held to the last one: of 250 latencies, p50
    // is the one at index 125 and p99 the one at 247. No latencies give 0.
    auto at = [&](double q) {
        return r.latenciesMs.empty()
                   ? 0.0
                   : r.latenciesMs[std::min(r.latenciesMs.size() - 1,
                                            static_cast<std::size_t>(q * r.latenciesMs.size()))];
    };
    std::printf("%-30s %7zu ok %5zu failed in %5.2f s: %8.0f req/s, p50 %6.2f ms, p99 %6.2f ms\n",
                name, r.ok, r.failed, r.seconds, r.ok / r.seconds, at(0.50), at(0.99));
}

std::string Upload(const Player& p, long long score) {
    // Counters of a long game, so that every score of the run is one the rules allow.
    return "{\"playerID\":\"" + std::to_string(p.id) + "\",\"block\":\"3\",\"score_data\":\"" +
           std::to_string(score) +
           "\",\"play_time\":\"3600\",\"max_combo\":\"1000\",\"create_block\":\"7000\","
           "\"erase_block\":\"7000\",\"cucumber\":\"100\",\"shake\":\"5\",\"ver\":\"bench\"}";
}

}  // namespace

int main(int argc, char** argv) {
    const bool help =
        argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (help || (argc > 1 && std::atoi(argv[1]) <= 0)) {
        std::fprintf(help ? stdout : stderr,
                     "usage: bench_server_load [clients] [seconds per phase]\n"
                     "  clients   kept TLS connections driving the server (1 to 256, default 32)\n"
                     "  seconds   length of each phase (0.5 to 30, default 5)\n"
                     "Starts pawsdrop-server on a free loopback port with a fresh database and\n"
                     "reports requests a second and latencies, the kept client's during floods,\n"
                     "and that a kill -9 loses no answered upload.\n");
        return help ? 0 : 2;
    }
    const std::size_t clientCount = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 256) : 32;
    const double seconds = argc > 2 ? std::clamp(std::atof(argv[2]), 0.5, 30.0) : 5.0;

    char folder[] = "/tmp/pawsdrop-bench-server-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string dir = folder;
    const std::string db = dir + "/server.db";
    const int port = FreePort();
    const std::string ca = dir + "/pawsdrop/server-cert.pem";

    const pid_t server = ::fork();
    if (server == 0) {
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        const std::string portText = std::to_string(port);
        std::freopen("/dev/null", "w", stderr);  // one log line a request
        ::execl(SERVER_PROGRAM, SERVER_PROGRAM, "--port", portText.c_str(), "--db", db.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string root = "https://127.0.0.1:" + std::to_string(port) + "/php/";
    std::vector<Client> clients;
    clients.reserve(clientCount);
    for (std::size_t i = 0; i < clientCount; ++i) clients.emplace_back(root, ca);

    // Up when it answers, within 10 s.
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        up = std::filesystem::exists(ca) &&
             clients[0].Post("getRanking.php", R"({"playerID":"0"})") == 200;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
        std::fprintf(stderr, "the server did not come up\n");
        ::kill(server, SIGKILL);
        return 1;
    }

    std::vector<Player> players(clientCount);
    for (std::size_t i = 0; i < clientCount; ++i) {
        char pass[41];
        std::snprintf(pass, sizeof pass, "BenchPass%031zu", i);
        const std::string pair =
            std::string("\"pass\":\"") + pass + "\",\"entry\":\"20261226120000\"";
        std::string reply;
        clients[i].Post("setEntry.php",
                        "{\"name\":\"PLAYER\"," + pair + ",\"os\":\"other\",\"lang\":\"English\"}");
        players[i].code = "BenchCode" + std::to_string(1000000 + i);
        clients[i].Post("login.php",
                        "{" + pair + ",\"code\":\"" + players[i].code + "\",\"version\":\"bench\"}",
                        &reply);
        players[i].id = IdOf(reply);
        if (players[i].id == 0) {
            std::fprintf(stderr, "login %zu failed: %s\n", i, reply.c_str());
            ::kill(server, SIGKILL);
            return 1;
        }
    }
    std::printf("%zu clients over TLS on loopback, up to %.1f s a phase\n", clientCount, seconds);

    auto score = [](std::size_t client, std::size_t seq) {
        return static_cast<long long>((client + 1) * 1'000'000 + seq);
    };
    Report("uploads", RunPhase(clients, seconds, [&](Client& c, std::size_t i, std::size_t seq) {
               return c.Post("setRanking.php", Upload(players[i], score(i, seq))) == 200;
           })[0]);

    // Top scores over the month's uploads made just now.
    Report("rankings", RunPhase(clients, seconds, [&](Client& c, std::size_t i, std::size_t) {
               return c.Post("getRanking.php",
                             "{\"playerID\":\"" + std::to_string(players[i].id) + "\"}") == 200;
           })[0]);

    // A room whose password every join checks with the slow salted hash.
    std::string reply;
    clients[0].Post("setRoom.php",
                    "{\"playerID\":\"" + std::to_string(players[0].id) + "\",\"code\":\"" +
                        players[0].code +
                        "\",\"roomName\":\"Bench\",\"explanation\":\"\","
                        "\"password\":\"bench-room\"}",
                    &reply);
    const auto numberAt = reply.find("\"roomNo\":\"");
    const std::string room = numberAt == std::string::npos ? "" : reply.substr(numberAt + 10, 8);
    auto join = [&](Client& c, std::size_t i, const std::string& number,
                    const std::string& password) {
        return c.Post("joinRoom.php", "{\"playerID\":\"" + std::to_string(players[i].id) +
                                          "\",\"code\":\"" + players[i].code + "\",\"roomNo\":\"" +
                                          number + "\",\"password\":\"" + password + "\"}") == 200;
    };

    // An unknown room must cost what a wrong password costs (room numbers cannot be probed).
    auto timeJoins = [&](const std::string& number) {
        const auto t0 = Clock::now();
        for (int k = 0; k < 10; ++k) join(clients[1 % clientCount], 1 % clientCount, number, "x");
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const double unknownRoom = timeJoins(room == "00000000" ? "00000001" : "00000000");
    const double wrongPassword = timeJoins(room);
    std::printf("join cost, unknown room / wrong password: %.2f (10 each, %.1f and %.1f ms)\n",
                unknownRoom / wrongPassword, unknownRoom * 100, wrongPassword * 100);

    // One request in ten a join; the rest top scores and uploads, reported apart.
    const auto mixed = RunPhase(
        clients, seconds,
        [&](Client& c, std::size_t i, std::size_t seq) {
            if (seq % 10 == 0) return join(c, i, room, "bench-room");
            if (seq % 2 == 0)
                return c.Post("getRanking.php",
                              "{\"playerID\":\"" + std::to_string(players[i].id) + "\"}") == 200;
            return c.Post("setRanking.php", Upload(players[i], score(i, 100'000 + seq))) == 200;
        },
        [](std::size_t seq) { return seq % 10 == 0; });
    Report("mixed: top scores and uploads", mixed[0]);
    Report("mixed: joins", mixed[1]);

    // Floods from 127.0.0.1 while a kept-alive client from 127.0.0.2 asks for top scores.
    const std::pair<const char*, Flood::Kind> floods[] = {
        {"16 connections replaying a ClientHello", Flood::Kind::ReplayedHello},
        {"4 connections asking for P-384", Flood::Kind::CostlyCurve},
    };
    for (const auto& [name, kind] : floods) {
        Flood flood(kind, kind == Flood::Kind::ReplayedHello ? 16 : 4, port);
        const KeptClientFigures kept = KeptClient(
            port, "127.0.0.2", std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        flood.Stop();
        std::printf(
            "kept client beside %s (%ld tries): %zu top scores, %d failed, p50 %.2f ms, "
            "p99 %.2f ms\n",
            name, flood.attempts(), kept.latenciesMs.size(), kept.failures, kept.Percentile(50),
            kept.Percentile(99));
    }

    // Uploads again, from a distinct score range; SIGKILL half-way through the phase.
    std::mutex answeredMutex;
    std::set<long long> answered;
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        ::kill(server, SIGKILL);
    });
    const PhaseResult killed =
        RunPhase(clients, seconds, [&](Client& c, std::size_t i, std::size_t seq) {
            const long long s = 500'000'000 + score(i, seq);
            if (c.Post("setRanking.php", Upload(players[i], s)) != 200) return false;
            std::lock_guard lock(answeredMutex);
            answered.insert(s);
            return true;
        })[0];
    killer.join();
    ::waitpid(server, nullptr, 0);

    std::size_t missing = answered.size();
    sqlite3* file = nullptr;
    if (sqlite3_open_v2(db.c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(file, "SELECT score FROM scores WHERE score >= 500000000", -1, &s,
                           nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            missing -= answered.count(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(file);
    std::printf(
        "kill -9 half-way through %.1f s of uploads: %zu answered 200 (%zu failed, the "
        "rest after the kill), %zu of them missing from the file\n",
        seconds, killed.ok, killed.failed, missing);

    clients.clear();
    curl_global_cleanup();
    std::filesystem::remove_all(dir);
    return missing == 0 ? 0 : 1;
}
