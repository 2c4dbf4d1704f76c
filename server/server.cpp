#include "server/server.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/db.h"
#include "server/https_front.h"

namespace server {
namespace {

using Json = nlohmann::json;

std::string DayText(const std::chrono::year_month_day& d, char sep) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%c%02u%c%02u", static_cast<int>(d.year()), sep,
                  static_cast<unsigned>(d.month()), sep, static_cast<unsigned>(d.day()));
    return buf;
}

Period MakePeriod(const std::chrono::year_month_day& first,
                  const std::chrono::year_month_day& last) {
    return {DayText(first, '-'), DayText(last, '-'),
            DayText(first, '/') + " - " + DayText(last, '/')};
}

// ---- secrets ----

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string Hex(const unsigned char* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool Unhex(std::string_view text, std::vector<unsigned char>& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [p, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || p != text.data() + i + 2) return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

bool Derive(std::string_view secret, const unsigned char* salt, std::size_t saltLen, int iterations,
            unsigned char* out, std::size_t outLen) {
    return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt,
                             static_cast<int>(saltLen), iterations, EVP_sha256(),
                             static_cast<int>(outLen), out) == 1;
}

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"; empty on failure.
std::string HashSecret(std::string_view secret, int iterations) {
    unsigned char salt[kSaltBytes];
    unsigned char hash[kHashBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return {};
    if (!Derive(secret, salt, sizeof salt, iterations, hash, sizeof hash)) return {};
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Hex(salt, sizeof salt) + "$" +
           Hex(hash, sizeof hash);
}

bool VerifySecret(std::string_view secret, std::string_view stored) {
    const std::string_view prefix = "pbkdf2-sha256$";
    if (stored.substr(0, prefix.size()) != prefix) return false;
    stored.remove_prefix(prefix.size());
    const auto a = stored.find('$');
    const auto b = stored.find('$', a == std::string_view::npos ? a : a + 1);
    if (a == std::string_view::npos || b == std::string_view::npos) return false;
    int iterations = 0;
    const auto iterText = stored.substr(0, a);
    auto [p, ec] = std::from_chars(iterText.data(), iterText.data() + iterText.size(), iterations);
    if (ec != std::errc() || iterations < 1) return false;
    std::vector<unsigned char> salt, expected;
    if (!Unhex(stored.substr(a + 1, b - a - 1), salt) || !Unhex(stored.substr(b + 1), expected) ||
        expected.size() != kHashBytes)
        return false;
    unsigned char actual[kHashBytes];
    if (!Derive(secret, salt.data(), salt.size(), iterations, actual, sizeof actual)) return false;
    return CRYPTO_memcmp(actual, expected.data(), kHashBytes) == 0;
}

// ---- request members ----

struct BadRequest {
    std::string why;
};

const Json& Member(const Json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end()) throw BadRequest{std::string("missing member ") + name};
    return *it;
}

std::string Text(const Json& body, const char* name, std::size_t minBytes, std::size_t maxBytes) {
    const Json& v = Member(body, name);
    if (!v.is_string()) throw BadRequest{std::string(name) + " must be a string"};
    std::string s = v.get<std::string>();
    if (s.size() < minBytes || s.size() > maxBytes)
        throw BadRequest{std::string(name) + " has a bad length"};
    return s;
}

// C0 and C1 controls and DEL; the JSON reader has already refused text that is not UTF-8.
bool HasControl(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0)
            return true;  // U+0080..U+009F
    }
    return false;
}

// Text that others see (names, room texts): no control characters.
std::string ShownText(const Json& body, const char* name, std::size_t minBytes,
                      std::size_t maxBytes) {
    std::string s = Text(body, name, minBytes, maxBytes);
    if (HasControl(s)) throw BadRequest{std::string(name) + " holds a control character"};
    return s;
}

std::int64_t ParseDecimal(const std::string& s, const char* name) {
    std::int64_t value = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size())
        throw BadRequest{std::string(name) + " is not decimal text"};
    return value;
}

// A counter of one game, sent as decimal text: the game keeps each in a 32-bit signed int.
std::int64_t Count(const Json& body, const char* name) {
    const std::int64_t v = ParseDecimal(Text(body, name, 1, 20), name);
    if (v < 0 || v > INT32_MAX) throw BadRequest{std::string(name) + " is out of range"};
    return v;
}

// Refuses a result that the game's rules cannot produce in its play time t (whole seconds).
// The upload carries no credential, so these bounds are all that stands between the ranking
// and a made-up record; each is as tight as the rules allow real play:
// - the frame loop runs at 60 frames a second, and after a late frame catches up with quicker
//   ones; doubled for that, F = 120 (t + 1) running frames;
// - a drop needs a running frame of its own. The 0.4 s refill after it goes on while the pause
//   menu is open, outside play time, so drops N = create_block + cucumber <= F and no tighter;
// - only dropped cats touch anything, and each is erased once: erase_block <= N;
// - the combo rises by one per scoring frame, each erasing at least one cat, and a cat erased
//   outside a scoring frame is worth nothing and not counted: max_combo <= erase_block, and
//   erase_block > 0 only with max_combo >= 1;
// - growth hits come only from a falling cat's first contact with another kind, one hit to
//   each of the two (two each when both fall, which uses up both drops): at most 2 N hits,
//   each banking at most 1000 (a level reached banks 900 at most);
// - an erased cat scores point x level x multiplier, with point <= 100 (the richest cat),
//   level <= 9 and the multiplier the combo after its frame, so at most max_combo M. With the
//   steps 1 .. M - 1 of a chain each taking one cat, the E cats erased are worth at most
//   900 (M E - M (M - 1) / 2);
// - every game plays cat set 3, whatever the title chose;
// - shakes: a few devices, one each a running frame.
const char* ImpossibleResult(const ScoreRow& r) {
    const std::int64_t frames = 120 * (r.playTime + 1);
    const std::int64_t drops = r.createBlock + r.cucumber;
    const std::int64_t erased = r.eraseBlock, combo = r.maxCombo;
    if (drops > frames) return "more drops than the play time allows";
    if (erased > drops) return "more cats erased than dropped";
    if (combo > erased) return "a combo longer than the cats erased";
    if (erased > 0 && combo == 0) return "cats erased without a combo";
    if (r.shake > 4 * frames) return "more shakes than the play time allows";
    if (r.block != 3) return "no such cat set";
    // Counters are below 2^31, so this stays far inside 64 bits.
    if (r.score > 2000 * drops + 900 * (combo * erased - combo * (combo - 1) / 2))
        return "a score beyond what the play could make";
    return nullptr;
}

// The player id: decimal text in every request but the rename, which sends a number.
std::int64_t PlayerId(const Json& body) {
    const Json& v = Member(body, "playerID");
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_string()) return ParseDecimal(v.get<std::string>(), "playerID");
    throw BadRequest{"playerID must be a number or decimal text"};
}

// The session code of a request: present and a string; Impl::Authorise compares it.
std::string Code(const Json& body) { return Text(body, "code", 0, 64); }

bool SameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Client text as one log line: every byte outside printable ASCII, and the backslash, as \xNN,
// so that no client can start a line of its own or send a terminal code.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

struct Reply {
    int status = 200;
    Json body = Json::object();
};

Reply Fail(int status, const char* why) { return {status, Json{{"error", why}}}; }

// ---- files ----

// Opens `path` for writing, truncated, readable by its owner only.
FILE* OpenPrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    ::fchmod(fd, 0600);
    FILE* f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}

// Reads the key file, or makes it (owner-only) with a fresh random key when there is none.
bool LoadOrMakeKey(const std::string& path, unsigned char* key, std::size_t size,
                   std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char text[256] = {};
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        std::string_view hex(text, n);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.remove_suffix(1);
        if (!Unhex(hex, bytes) || bytes.size() != size) return fail(path + " is not a key file");
        std::copy(bytes.begin(), bytes.end(), key);
        return true;
    }
    if (!EnsurePrivateFolderFor(path, error)) return false;
    if (RAND_bytes(key, static_cast<int>(size)) != 1) return fail("no random numbers");
    // Exclusive: two servers starting at once must not write two different keys.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot write " + path);
    const std::string text = Hex(key, size) + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok ? true : fail("cannot write " + path);
}

}  // namespace

Periods PeriodsFor(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    const sys_days today{date};
    const unsigned fromMonday = weekday{today}.iso_encoding() - 1;
    const sys_days monday = today - days{fromMonday};
    const year_month_day firstOfMonth{date.year() / date.month() / 1};
    const year_month_day lastOfMonth{date.year() / date.month() / std::chrono::last};
    return {MakePeriod(year_month_day{monday}, year_month_day{monday + days{6}}),
            MakePeriod(firstOfMonth, lastOfMonth)};
}

struct Server::Impl {
    ServerOptions options;
    Database db;
    std::unique_ptr<HttpsFront> front;

    std::string Today(std::tm* local = nullptr) const {
        const auto now = options.clock ? options.clock() : std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm tm{};
        localtime_r(&t, &tm);
        if (local) *local = tm;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday);
        return buf;
    }

    // A stand-in room password hash: a join to an unknown room costs what a wrong password does.
    std::string dummyRoomHash;

    // The player `id` if `code` is the one of that player's latest login; else a 403 for any
    // reason alike (unknown id, never logged in, another code).
    std::optional<PlayerRow> Authorise(std::int64_t id, const std::string& code) {
        auto player = db.FindPlayer(id);
        if (!player || player->code.empty() || !SameSecret(player->code, code)) return std::nullopt;
        return player;
    }

    // The server's own key for account lookups: the pass is a 40-character random token, so
    // a keyed fast hash of it is as strong as a slow one and lets one indexed lookup find it.
    unsigned char accountKey[kHashBytes] = {};

    std::string PassKey(std::string_view pass) const {
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!HMAC(EVP_sha256(), accountKey, sizeof accountKey,
                  reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), mac, &length))
            throw std::runtime_error("HMAC failed");
        return Hex(mac, length);
    }

    // Accounts from before keyed lookups, which still have only their slow hash, and one of
    // their hashes to check a pair against when its entry has none of them.
    std::atomic<std::int64_t> legacyLeft = 0;
    std::string legacyStandIn;

    // The account of the pair. A pair the keyed lookup does not find is checked against each
    // legacy account of its entry (outside any lock), and moved to the keyed hash on a match;
    // an entry without one costs one check all the same, so the time of a refusal does not
    // tell which entries exist.
    std::optional<PlayerRow> Account(const std::string& pass, const std::string& entry) {
        const std::string key = PassKey(pass);
        if (auto row = db.FindAccount(entry, key)) return row;
        if (legacyLeft == 0) return std::nullopt;
        const auto rows = db.LegacyAccounts(entry);
        if (rows.empty()) VerifySecret(pass, legacyStandIn);
        for (const auto& row : rows) {
            if (!VerifySecret(pass, row.passHash)) continue;
            if (db.SetPassKey(row.id, key)) --legacyLeft;
            return row;
        }
        return std::nullopt;
    }

    // Whether a request runs a slow hash: room passwords always, and account requests whose
    // pair the quick keyed lookup does not find while legacy accounts remain.
    bool IsSlow(const FrontRequest& request) {
        if (request.path == "/php/setRoom.php" || request.path == "/php/joinRoom.php") return true;
        if (legacyLeft == 0 ||
            (request.path != "/php/setEntry.php" && request.path != "/php/getEntry.php" &&
             request.path != "/php/login.php"))
            return false;
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object()) return false;
        const auto pass = body.find("pass");
        const auto entry = body.find("entry");
        if (pass == body.end() || entry == body.end() || !pass->is_string() || !entry->is_string())
            return false;
        return !db.FindAccount(entry->get<std::string>(), PassKey(pass->get<std::string>()));
    }

    Reply SetEntry(const Json& body) {
        const std::string name = ShownText(body, "name", 1, 256);
        const std::string pass = Text(body, "pass", 16, 256);
        const std::string entry = ShownText(body, "entry", 1, 64);
        const std::string os = ShownText(body, "os", 0, 64);
        const std::string lang = ShownText(body, "lang", 0, 64);
        if (Account(pass, entry)) return {};  // the same pair again: already registered
        if (!db.AddPlayer(name, entry, PassKey(pass), os, lang))
            return Fail(500, "cannot register");
        return {};
    }

    Reply GetEntry(const Json& body) {
        const std::string pass = Text(body, "pass", 0, 256);
        const std::string entry = Text(body, "entry", 0, 64);
        const auto player = Account(pass, entry);
        if (!player) return Fail(403, "unknown pass and entry");
        return {200, Json{{"id", player->id}, {"roomNo", player->roomNo}}};
    }

    Reply Login(const Json& body) {
        const std::string pass = Text(body, "pass", 0, 256);
        const std::string entry = Text(body, "entry", 0, 64);
        // Later requests of this player must carry this code; a short one would be guessable.
        const std::string code = Text(body, "code", 8, 64);
        Text(body, "version", 0, 64);
        const auto player = Account(pass, entry);
        if (!player) return Fail(403, "unknown pass and entry");
        if (!db.SetPlayerCode(player->id, code)) return Fail(500, "cannot log in");
        return {200, Json{{"id", player->id}, {"roomNo", player->roomNo}}};
    }

    Reply ChangeName(const Json& body) {
        Member(body, "player");  // always sent, never given a value by the game
        const std::string code = Code(body);
        const std::int64_t id = PlayerId(body);
        const std::string name = ShownText(body, "cName", 1, 256);
        if (!Authorise(id, code)) return Fail(403, "not this player's session");
        if (!db.SetPlayerName(id, name)) return Fail(500, "cannot rename");
        return {};
    }

    std::string NewRoomNumber() {
        std::string number;
        while (number.size() < 8) {
            unsigned char byte = 0;
            if (RAND_bytes(&byte, 1) != 1) return {};
            if (byte < 250) number += static_cast<char>('0' + byte % 10);  // 250: no digit bias
        }
        return number;
    }

    Reply SetRoom(const Json& body) {
        const std::int64_t id = PlayerId(body);
        const std::string code = Code(body);
        const std::string name = ShownText(body, "roomName", 1, 256);
        const std::string explanation = ShownText(body, "explanation", 0, 2048);
        const std::string password = Text(body, "password", 0, 256);
        if (!Authorise(id, code)) return Fail(403, "not this player's session");
        const std::string hash = HashSecret(password, options.hashIterations);
        if (hash.empty()) return Fail(500, "cannot create a room");
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::string number = NewRoomNumber();
            if (number.empty()) break;
            if (db.FindRoom(number)) continue;
            if (auto roomId = db.AddRoom(number, id, name, explanation, hash))
                return {200, Json{{"id", *roomId}, {"roomNo", number}}};
        }
        return Fail(500, "cannot create a room");
    }

    Reply JoinRoom(const Json& body) {
        const std::int64_t id = PlayerId(body);
        const std::string code = Code(body);
        const std::string number = Text(body, "roomNo", 0, 64);
        const std::string password = Text(body, "password", 0, 256);
        if (!Authorise(id, code)) return Fail(403, "not this player's session");
        const auto room = db.FindRoom(number);
        const bool match = VerifySecret(password, room ? room->passwordHash : dummyRoomHash);
        if (!room || !match) return {200, Json{{"success", false}}};
        // Deleted meanwhile: as if it had never been there.
        return {200, Json{{"success", db.JoinRoom(id, number)}}};
    }

    Reply ExitRoom(const Json& body) {
        const std::int64_t id = PlayerId(body);
        const std::string code = Code(body);
        const std::string number = Text(body, "roomNo", 0, 64);
        const auto player = Authorise(id, code);
        if (!player) return Fail(403, "not this player's session");
        // Leaving a room one is no longer in (its owner deleted it) still succeeds.
        if (player->roomNo == number && !db.SetPlayerRoom(id, "")) return Fail(500, "cannot leave");
        return {};
    }

    Reply DelRoom(const Json& body) {
        const std::int64_t id = PlayerId(body);
        const std::string code = Code(body);
        const std::string number = Text(body, "roomNo", 0, 64);
        if (!Authorise(id, code)) return Fail(403, "not this player's session");
        // One lookup and one answer for an unknown room and another's: numbers cannot be probed.
        if (!db.FindOwnedRoom(number, id)) return Fail(403, "not a room of this player");
        if (!db.DeleteRoom(number)) return Fail(500, "cannot delete");
        return {};
    }

    Reply GetRanking(const Json& body) {
        PlayerId(body);
        std::tm now{};
        Today(&now);
        const Periods p = PeriodsFor(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
        return {200, Json{{"weekBetween", p.week.text},
                          {"weekScore", db.TopScore(p.week.firstDay, p.week.lastDay)},
                          {"monthBetween", p.month.text},
                          {"monthScore", db.TopScore(p.month.firstDay, p.month.lastDay)}}};
    }

    Reply SetRanking(const Json& body) {
        ScoreRow row;
        row.playerId = PlayerId(body);
        row.block = Count(body, "block");
        row.score = Count(body, "score_data");
        row.playTime = Count(body, "play_time");
        row.maxCombo = Count(body, "max_combo");
        row.createBlock = Count(body, "create_block");
        row.eraseBlock = Count(body, "erase_block");
        row.cucumber = Count(body, "cucumber");
        row.shake = Count(body, "shake");
        row.ver = ShownText(body, "ver", 0, 64);
        if (const char* why = ImpossibleResult(row)) return Fail(400, why);
        const auto player = db.FindPlayer(row.playerId);
        if (!player || player->code.empty()) return Fail(400, "not a player who logged in");
        row.day = Today();
        if (!db.AddScore(row)) return Fail(500, "cannot store the result");
        return {};
    }

    using Handler = Reply (Impl::*)(const Json&);
    static Handler HandlerFor(std::string_view path) {
        static const std::pair<std::string_view, Handler> routes[] = {
            {"/php/setEntry.php", &Impl::SetEntry},     {"/php/getEntry.php", &Impl::GetEntry},
            {"/php/login.php", &Impl::Login},           {"/php/changeName.php", &Impl::ChangeName},
            {"/php/setRoom.php", &Impl::SetRoom},       {"/php/joinRoom.php", &Impl::JoinRoom},
            {"/php/exitRoom.php", &Impl::ExitRoom},     {"/php/delRoom.php", &Impl::DelRoom},
            {"/php/getRanking.php", &Impl::GetRanking}, {"/php/setRanking.php", &Impl::SetRanking},
        };
        for (const auto& [p, h] : routes)
            if (p == path) return h;
        return nullptr;
    }

    // Runs on the front's worker threads.
    FrontReply Handle(const FrontRequest& request) {
        Reply reply;
        const Handler handler = HandlerFor(request.path);
        if (!handler) {
            reply = Fail(404, "no such endpoint");
        } else if (request.method != "POST") {
            return {405, R"({"error":"POST only"})", {{"Allow", "POST"}}};
        } else {
            const Json body = Json::parse(request.body, nullptr, false);
            if (body.is_discarded() || !body.is_object()) {
                reply = Fail(400, "the body is not a JSON object");
            } else {
                try {
                    reply = (this->*handler)(body);
                } catch (const BadRequest& bad) {
                    reply = {400, Json{{"error", bad.why}}};
                } catch (const Json::exception&) {
                    reply = Fail(400, "a member has the wrong type");
                } catch (const std::exception&) {
                    reply = Fail(500, "internal error");
                }
            }
        }
        return {reply.status, reply.body.dump(-1, ' ', false, Json::error_handler_t::replace), {}};
    }
};

Server::Server(ServerOptions options) : _impl(std::make_unique<Impl>()) {
    _impl->options = std::move(options);
}

Server::~Server() {
    Stop();
    Wait();
}

bool Server::Start(const std::string& host, int port, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    Impl& s = *_impl;
    if (s.front) return fail("already started");
    if (!s.db.Open(s.options.dbPath, error)) return false;
    const std::string keyFile =
        s.options.accountKeyPath.empty() ? s.options.dbPath + ".key" : s.options.accountKeyPath;
    if (!LoadOrMakeKey(keyFile, s.accountKey, sizeof s.accountKey, error)) return false;
    s.dummyRoomHash = HashSecret("", s.options.hashIterations);
    try {
        s.legacyLeft = s.db.CountLegacyAccounts();
        s.legacyStandIn = s.db.SomeLegacyHash();
    } catch (const DatabaseError& e) {
        return fail("cannot read " + s.options.dbPath + ": " + e.what());
    }
    FrontOptions front;
    front.maxBodyBytes = s.options.maxBodyBytes;
    front.requestDeadline = s.options.requestDeadline;
    front.handler = [&s](const FrontRequest& request) { return s.Handle(request); };
    const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    front.ioThreads = std::min(cores, 8);
    // Half the cores for the slow salted hashes.
    front.slowWorkers = cores / 2;
    front.isSlow = [&s](const FrontRequest& request) { return s.IsSlow(request); };
    if (s.options.logRequests) {
        // The method, path and status only: bodies carry passwords.
        front.logger = [](const FrontRequest& request, int status) {
            std::fprintf(stderr, "%s %s %d\n", Printable(request.method).c_str(),
                         Printable(request.path).c_str(), status);
        };
        front.errorLog = [](const std::string& line) {
            std::fprintf(stderr, "https: %s\n", Printable(line).c_str());
        };
    }
    s.front = std::make_unique<HttpsFront>(std::move(front));
    return s.front->Start(host, port, s.options.certPath, s.options.keyPath, error);
}

int Server::port() const { return _impl->front ? _impl->front->port() : 0; }

void Server::Stop() {
    if (_impl->front) _impl->front->Stop();
}

void Server::Wait() {
    if (_impl->front) _impl->front->Wait();
}

bool MakeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               const std::string& commonName, const std::string& altNames,
                               std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!EnsurePrivateFolderFor(certPath, error) || !EnsurePrivateFolderFor(keyPath, error))
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) return fail("cannot make a key");
    X509* x = cert.get();

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return fail("no random numbers");
    serial[0] &= 0x7f;  // positive
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr),
                                                   BN_free);
    bool ok = bn && X509_set_version(x, 2) == 1 &&
              BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x)) != nullptr &&
              X509_gmtime_adj(X509_getm_notBefore(x), -60 * 60) != nullptr &&
              X509_time_adj_ex(X509_getm_notAfter(x), 3650, 0, nullptr) != nullptr &&
              X509_set_pubkey(x, key.get()) == 1;
    X509_NAME* name = X509_get_subject_name(x);
    ok = ok &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                    -1, 0) == 1 &&
         X509_set_issuer_name(x, name) == 1;
    if (!ok) return fail("cannot fill the certificate");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const std::pair<int, std::string> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"},
        {NID_key_usage, "critical,digitalSignature,keyCertSign"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, altNames},
    };
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext) return fail("bad certificate extension " + value);
        const bool added = X509_add_ext(x, ext, -1) == 1;
        X509_EXTENSION_free(ext);
        if (!added) return fail("cannot add extension " + value);
    }
    if (X509_sign(x, key.get(), EVP_sha256()) <= 0) return fail("cannot sign the certificate");

    FILE* keyFile = OpenPrivate(keyPath);
    if (!keyFile) return fail("cannot write " + keyPath);
    ok = PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = std::fclose(keyFile) == 0 && ok;
    if (!ok) return fail("cannot write " + keyPath);
    FILE* certFile = OpenPrivate(certPath);
    if (!certFile) return fail("cannot write " + certPath);
    ok = PEM_write_X509(certFile, x) == 1;
    ok = std::fclose(certFile) == 0 && ok;
    if (!ok) return fail("cannot write " + certPath);
    return true;
}

}  // namespace server
