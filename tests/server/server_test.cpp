#include "server/server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/net/http.h"
#include "support/floods.h"
#include "support/temp_folder.h"

using engine::HttpClient;
using engine::HttpResponse;
using engine::HttpState;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Noon local time of a calendar day, as the server's clock sees it.
std::chrono::system_clock::time_point LocalNoon(int year, int month, int day) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    // -1 makes mktime work out whether daylight saving time applies on that day. Noon is far
    // enough from midnight that an hour's shift cannot change the date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// What a client keeps about one account: `pass` and `entry` identify it at login, while `id` and
// `code` go with the requests that act for the player.
struct Account {
    std::string pass;
    std::string entry;
    std::int64_t id = 0;
    std::string code;  // the session code of its latest login
};

// The real server on a free loopback port with a fresh database and certificate; the game's
// HTTP client talks to it over TLS, trusting the certificate through the CA setting.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string cert = (_dir / "cert.pem").string();
        const std::string key = (_dir / "key.pem").string();
        std::string error;
        ASSERT_TRUE(server::MakeSelfSignedCertificate(cert, key, "localhost",
                                                      "DNS:localhost,IP:127.0.0.1", &error))
            << error;
        _options.dbPath = dbPath();
        _options.certPath = cert;
        _options.keyPath = key;
        _options.hashIterations = 1000;  // the same hashing, cheaper
        _options.logRequests = false;
        _options.clock = [this] { return std::chrono::system_clock::time_point(_now.load()); };
        SetDay(2026, 12, 23);
        _server = std::make_unique<server::Server>(_options);
        ASSERT_TRUE(_server->Start("127.0.0.1", 0, &error)) << error;
        engine::HttpSettings settings;
        settings.extraCaFile = cert;
        HttpClient::Configure(settings);
    }
    void TearDown() override {
        HttpClient::Reset();
        HttpClient::Configure({});
        _server.reset();
    }

    std::string dbPath() const { return (_dir / "server.db").string(); }
    void SetDay(int year, int month, int day) {
        _now = LocalNoon(year, month, day).time_since_epoch();
    }

    // A body the server may refuse unread is announced with "Expect: 100-continue", as a client
    // sending a large body should: the refusal then comes before the body is on its way.
    // `expectContinue` holds the body back until the server has seen the headers.
    HttpResponse PostRaw(const std::string& endpoint, const std::string& body,
                         bool expectContinue = false) {
        HttpResponse out;
        out.state = HttpState::Aborted;
        int calls = 0;
        std::vector<std::pair<std::string, std::string>> headers{
            {"Content-Type", "application/json; charset=UTF-8"}};
        if (expectContinue) headers.emplace_back("Expect", "100-continue");
        HttpClient::Post(
            "https://127.0.0.1:" + std::to_string(_server->port()) + "/php/" + endpoint, headers,
            body, {}, [&](const HttpResponse& r) {
                out = r;
                ++calls;
            });
        HttpClient::PumpUntilIdle(20s);
        EXPECT_EQ(calls, 1) << endpoint;
        EXPECT_EQ(out.state, HttpState::Finished) << endpoint;
        return out;
    }
    HttpResponse Post(const std::string& endpoint, const Json& body) {
        return PostRaw(endpoint, body.dump());
    }
    // Posts and parses a reply that must have succeeded.
    Json Ok(const std::string& endpoint, const Json& body) {
        const HttpResponse r = Post(endpoint, body);
        EXPECT_LT(r.status, 400) << endpoint << ": " << r.body;
        const Json reply = Json::parse(r.body, nullptr, false);
        EXPECT_TRUE(reply.is_object()) << endpoint << ": " << r.body;
        return reply;
    }

    // Registers and fetches the id, without logging in.
    Account Enter(const std::string& pass, const std::string& entry = "20261223120000") {
        Account a{pass, entry, 0, ""};
        Ok("setEntry.php", {{"name", "PLAYER"},
                            {"pass", pass},
                            {"entry", entry},
                            {"os", "other"},
                            {"lang", "English"}});
        a.id = Ok("getEntry.php", {{"pass", pass}, {"entry", entry}})["id"].get<std::int64_t>();
        return a;
    }
    // Registers, fetches the id and logs in, as the game's account flow does.
    Account Register(const std::string& pass, const std::string& entry = "20261223120000") {
        Account a = Enter(pass, entry);
        Login(a, "Code" + pass.substr(0, 12));
        return a;
    }
    // Logs in with `code`, which then becomes the account's session code.
    Json Login(Account& a, const std::string& code) {
        a.code = code;
        return Ok("login.php",
                  {{"pass", a.pass}, {"entry", a.entry}, {"code", code}, {"version", "1.0.0"}});
    }
    // Logs in again with the account's current code: its room as the server sees it.
    Json Login(const Account& a) {
        return Ok("login.php",
                  {{"pass", a.pass}, {"entry", a.entry}, {"code", a.code}, {"version", "1.0.0"}});
    }
    static Json RoomRequest(const Account& a, const std::string& roomNo) {
        return {{"playerID", std::to_string(a.id)}, {"code", a.code}, {"roomNo", roomNo}};
    }
    Json Join(const Account& a, const std::string& roomNo, const std::string& password) {
        Json body = RoomRequest(a, roomNo);
        body["password"] = password;
        return Ok("joinRoom.php", body);
    }
    std::string CreateRoom(const Account& a, const std::string& password) {
        const Json reply = Ok("setRoom.php", {{"playerID", std::to_string(a.id)},
                                              {"code", a.code},
                                              {"roomName", "Sunny box"},
                                              {"explanation", ""},
                                              {"password", password}});
        return reply.value("roomNo", "");
    }
    // A result of 59 s with 31 drops, 12 erased and a combo of 4: scores up to 99 800 are
    // possible (2000 x 31 growth, and 900 x (1 + 2 + 3 + 4 x 9) for the erased cats).
    static Json Result(std::int64_t playerId, const std::string& score) {
        return {{"playerID", std::to_string(playerId)},
                {"block", "3"},
                {"score_data", score},
                {"play_time", "59"},
                {"max_combo", "4"},
                {"create_block", "30"},
                {"erase_block", "12"},
                {"cucumber", "1"},
                {"shake", "2"},
                {"ver", "1.0.0"}};
    }
    void Upload(std::int64_t playerId, const std::string& score, long expectStatus = 200) {
        EXPECT_EQ(Post("setRanking.php", Result(playerId, score)).status, expectStatus) << score;
    }
    // Every row of `sql` on the server's file, each column as text ("" for NULL).
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
            while (s && sqlite3_step(s) == SQLITE_ROW) {
                auto& row = rows.emplace_back();
                for (int i = 0; i < sqlite3_column_count(s); ++i) {
                    const auto* text = sqlite3_column_text(s, i);
                    row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                }
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return rows;
    }
    void ReopenOnOldDatabase(int iterations, int accounts);
    std::string StoredName(std::int64_t id) {
        sqlite3* db = nullptr;
        std::string name;
        if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT name FROM players WHERE id = ?", -1, &s, nullptr);
            sqlite3_bind_int64(s, 1, id);
            if (sqlite3_step(s) == SQLITE_ROW)
                name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return name;
    }

    TempFolder _folder{"server-test"};
    const std::filesystem::path _dir = _folder.path();
    std::atomic<std::chrono::system_clock::duration> _now{};
    server::ServerOptions _options;
    std::unique_ptr<server::Server> _server;
};

// Three passes of 40 characters that differ from the first one on, which also gives the accounts
// different codes in Register.
const std::string kPassA = "AAAAaaaa1111bbbbBBBB2222ccccCCCC3333dddd";
const std::string kPassB = "EEEEeeee5555ffffFFFF6666ggggGGGG7777hhhh";
const std::string kPassC = "IIIIiiii9999jjjjJJJJ0000kkkkKKKK1111llll";

TEST_F(ServerTest, AnAccountRegistersFetchesItsIdAndLogsIn) {
    // Two registrations in the same second share the entry and differ in the pass.
    Account a = Register(kPassA);
    Account b = Register(kPassB);
    EXPECT_GT(a.id, 0);
    EXPECT_GT(b.id, 0);
    EXPECT_NE(a.id, b.id);

    // A login may bring a code that the server has never seen; it is taken as the new session
    // code. A player in no room gets an empty `roomNo`.
    const Json login = Login(a, "NeverSeenBefore1");
    EXPECT_EQ(login["id"], a.id);
    EXPECT_EQ(login["roomNo"], "");
    EXPECT_EQ(Login(b, "AnotherCode00000")["id"], b.id);

    // The same pair sent again (a repeat of a request whose reply was lost) is no new account.
    Ok("setEntry.php", {{"name", "PLAYER"},
                        {"pass", kPassA},
                        {"entry", a.entry},
                        {"os", "other"},
                        {"lang", "English"}});
    // The repeat must succeed and still lead to the first id, which shows that no second account
    // was made for the pair.
    EXPECT_EQ(Ok("getEntry.php", {{"pass", kPassA}, {"entry", a.entry}})["id"], a.id);

    struct Case {
        const char* name;
        std::string pass, entry;
    };
    // Each case spoils one half of the pair. The wrong pass keeps its 40 characters, so its length
    // cannot be the reason for the refusal.
    const Case refused[] = {
        {"wrong pass", "X" + kPassA.substr(1), a.entry},
        {"wrong entry", kPassA, "20261223120001"},
        {"empty pass", "", a.entry},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(Post("getEntry.php", {{"pass", c.pass}, {"entry", c.entry}}).status, 400);
        EXPECT_GE(Post("login.php",
                       {{"pass", c.pass}, {"entry", c.entry}, {"code", "c"}, {"version", "1.0.0"}})
                      .status,
                  400);
    }
}

TEST_F(ServerTest, RenameTakesTheNumericPlayerIdAndTheCodeOfTheLatestLogin) {
    Account a = Register(kPassA);
    EXPECT_EQ(StoredName(a.id), "PLAYER");
    Ok("changeName.php",
       {{"player", ""}, {"code", a.code}, {"playerID", a.id}, {"cName", "たまねこ"}});
    EXPECT_EQ(StoredName(a.id), "たまねこ");
    // Each title visit logs in again with a new code; the old one no longer renames.
    const std::string oldCode = a.code;
    // The overload with a code replaces a.code, so `oldCode` now holds the one that has been
    // superseded.
    Login(a, "SecondVisitCode1");
    EXPECT_EQ(Post("changeName.php",
                   {{"player", ""}, {"code", oldCode}, {"playerID", a.id}, {"cName", "Old"}})
                  .status,
              403);
    Ok("changeName.php",
       {{"player", nullptr}, {"code", a.code}, {"playerID", a.id}, {"cName", "Mike"}});
    // The rename above sent `player` as null where the first one sent an empty string; both are
    // accepted.
    EXPECT_EQ(StoredName(a.id), "Mike");

    // Id and code are right here, so the empty name alone causes the 400, where a wrong code gave
    // 403.
    EXPECT_EQ(Post("changeName.php",
                   {{"player", ""}, {"code", a.code}, {"playerID", a.id}, {"cName", ""}})
                  .status,
              400);
    EXPECT_EQ(StoredName(a.id), "Mike");
}

// With only a victim's id (ids count 1, 2, 3 ...) nobody renames them, moves them between
// rooms or deletes their room; the same requests with the victim's own code go through.
TEST_F(ServerTest, NobodyActsAsAnotherPlayer) {
    Account victim = Register(kPassA);
    Account attacker = Register(kPassB);
    const Account neverLoggedIn = Enter(kPassC);
    // Creating a room also puts its creator in it, which the login further down relies on.
    const std::string victimRoom = CreateRoom(victim, "ours");
    const std::string attackerRoom = CreateRoom(attacker, "open");
    ASSERT_EQ(victimRoom.size(), 8u);
    // Copied before the next login replaces the code in `victim`.
    const std::string staleCode = victim.code;
    Login(victim, "VictimsNewCode01");

    struct Forged {
        const char* name;
        std::string code;
    };
    const Forged codes[] = {
        {"the attacker's own code", attacker.code},
        {"the victim's code of an earlier login", staleCode},
        {"an empty code", ""},
        {"a guess", "AAAAAAAAAAAAAAAA"},
    };
    // Builds the same five requests for any id and code. Their order is chosen so that they also
    // work in a row for the real owner: rename, leave the own room, join the other one, create a
    // third, and delete the first, which the player still owns without being in it.
    auto requests = [&](std::int64_t id, const std::string& code) {
        const std::string idText = std::to_string(id);
        return std::vector<std::pair<std::string, Json>>{
            {"changeName.php",
             {{"player", ""}, {"code", code}, {"playerID", id}, {"cName", "Pwned"}}},
            {"exitRoom.php", {{"playerID", idText}, {"code", code}, {"roomNo", victimRoom}}},
            {"joinRoom.php",
             {{"playerID", idText},
              {"code", code},
              {"roomNo", attackerRoom},
              {"password", "open"}}},
            {"setRoom.php",
             {{"playerID", idText},
              {"code", code},
              {"roomName", "Trap"},
              {"explanation", ""},
              {"password", ""}}},
            {"delRoom.php", {{"playerID", idText}, {"code", code}, {"roomNo", victimRoom}}},
        };
    };
    // Four codes with five requests each, 20 in all. The same bodies succeed at the end with the
    // right code, so the code must be what makes them fail here.
    for (const Forged& f : codes) {
        for (const auto& [endpoint, body] : requests(victim.id, f.code)) {
            SCOPED_TRACE(std::string(f.name) + ": " + endpoint);
            EXPECT_EQ(Post(endpoint, body).status, 403);
        }
    }
    // An account without a login has no session code yet, and an empty code in the request must
    // not count as a match for that.
    for (const auto& [endpoint, body] : requests(neverLoggedIn.id, "")) {
        SCOPED_TRACE("an account that never logged in: " + endpoint);
        EXPECT_EQ(Post(endpoint, body).status, 403);
    }
    EXPECT_EQ(StoredName(victim.id), "PLAYER");
    // This login sends the current code, so the victim's session is still valid for the requests
    // below.
    EXPECT_EQ(Login(victim)["roomNo"], victimRoom) << "still in, and still owning, its room";

    // The attacker's own requests still work, but not on the victim's room; an unknown room
    // gets the very same answer, so room numbers cannot be probed.
    const HttpResponse notMine = Post("delRoom.php", RoomRequest(attacker, victimRoom));
    // Picks a number that is not the victim's room, even if that room happens to be 00000000.
    const std::string unknownRoom = victimRoom == "00000000" ? "00000001" : "00000000";
    const HttpResponse unknown = Post("delRoom.php", RoomRequest(attacker, unknownRoom));
    EXPECT_EQ(notMine.status, 403);
    EXPECT_EQ(unknown.status, notMine.status);
    // The bodies must match as well as the statuses, or the text alone would tell an existing room
    // from an unknown one.
    EXPECT_EQ(unknown.body, notMine.body);

    // The victim's own requests, with the code of its latest login, are accepted.
    for (const auto& [endpoint, body] : requests(victim.id, victim.code)) {
        SCOPED_TRACE("the owner: " + endpoint);
        const HttpResponse r = Post(endpoint, body);
        EXPECT_EQ(r.status, 200) << r.body;
        if (endpoint == "joinRoom.php") {
            // A refused join has status 200 too, so the status check alone would not notice it.
            EXPECT_EQ(Json::parse(r.body)["success"], true);
        }
    }
    // The last rename did take effect, which shows that this check would have caught an earlier
    // forged one.
    EXPECT_EQ(StoredName(victim.id), "Pwned");
}

TEST_F(ServerTest, RoomsAreCreatedJoinedLeftAndDeletedByTheirOwner) {
    const Account owner = Register(kPassA);
    const Account member = Register(kPassB);
    const std::string room = CreateRoom(owner, "nyan");
    ASSERT_EQ(room.size(), 8u);
    EXPECT_EQ(room.find_first_not_of("0123456789"), std::string::npos) << room;
    EXPECT_EQ(Login(owner)["roomNo"], room);
    // The owner moves on to the new room, but the first one stays and is used for the rest of the
    // test.
    EXPECT_NE(CreateRoom(owner, "nyan"), room) << "every room gets its own number";

    struct Case {
        const char* name;
        std::string roomNo, password;
    };
    const Case mismatches[] = {
        {"wrong password", room, "nyan!"},
        {"empty password", room, ""},
        {"unknown number", room == "00000000" ? "00000001" : "00000000", "nyan"},
        {"half a number", room.substr(0, 4), "nyan"},
    };
    for (const Case& c : mismatches) {
        SCOPED_TRACE(c.name);
        // The lambda is called on the spot to add the password to the common request body. Post is
        // used rather than Join so that the status can be checked too.
        const HttpResponse r = Post("joinRoom.php", [&] {
            Json body = RoomRequest(member, c.roomNo);
            body["password"] = c.password;
            return body;
        }());
        EXPECT_EQ(r.status, 200);
        // All four mismatches give exactly the same body, so a wrong password cannot be told from
        // a room that does not exist.
        EXPECT_EQ(Json::parse(r.body), (Json{{"success", false}}));
    }
    EXPECT_EQ(Login(member)["roomNo"], "");

    EXPECT_EQ(Join(member, room, "nyan"), (Json{{"success", true}}));
    EXPECT_EQ(Login(member)["roomNo"], room);

    // Only the owner may delete; a member's try changes nothing.
    EXPECT_EQ(Post("delRoom.php", RoomRequest(member, room)).status, 403);
    // The refused deletion must leave the member in the room as well as the room in place.
    EXPECT_EQ(Login(member)["roomNo"], room);

    Ok("exitRoom.php", RoomRequest(member, room));
    EXPECT_EQ(Login(member)["roomNo"], "");

    // The member joins again so that the deletion happens with somebody other than the owner
    // inside.
    EXPECT_EQ(Join(member, room, "nyan")["success"], true);
    Ok("delRoom.php", RoomRequest(owner, room));
    EXPECT_EQ(Login(member)["roomNo"], "") << "members leave a deleted room";
    EXPECT_EQ(Join(member, room, "nyan")["success"], false);
    // Deleting it a second time gets the 403 of an unknown room.
    EXPECT_EQ(Post("delRoom.php", RoomRequest(owner, room)).status, 403) << "no more";
    // A member may still leave the room its owner deleted.
    Ok("exitRoom.php", RoomRequest(member, room));

    const std::string open = CreateRoom(owner, "");
    // A room made with an empty password is open to an empty one, which the protected room refused
    // above.
    EXPECT_EQ(Join(member, open, "")["success"], true);
}

// getline gives no part after a separator at the very end, so "a$b$" splits into two parts and
// empty text into none. A stored hash with an empty last field would therefore fail the check for
// four parts.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
    return parts;
}

// The result is 64 lower-case digits for the 32 bytes of the digest.
std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The high four bits come first, so the byte 0xa7 gives "a7".
    for (unsigned i = 0; i < n; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

TEST_F(ServerTest, SecretsAreStoredOnlyAsSaltedHashes) {
    const Account a = Register(kPassA);
    const Account b = Register(kPassB);
    CreateRoom(a, "room-secret-42");
    CreateRoom(b, "room-secret-42");

    // Two rooms with one password: each hash has its own salt, so the two differ, and each
    // keeps the iteration count it was made with.
    const auto rooms = Query("SELECT password_hash FROM rooms ORDER BY id");
    // A stored room password has four fields separated by '$': the method, the iteration count,
    // the salt and the hash, the last two in hex.
    ASSERT_EQ(rooms.size(), 2u);
    const auto first = Split(rooms[0][0], '$');
    const auto second = Split(rooms[1][0], '$');
    ASSERT_EQ(first.size(), 4u) << rooms[0][0];
    ASSERT_EQ(second.size(), 4u) << rooms[1][0];
    for (const auto& parts : {first, second}) {
        EXPECT_EQ(parts[0], "pbkdf2-sha256");
        EXPECT_EQ(parts[1], "1000") << "the server's iteration count";
        EXPECT_EQ(parts[2].size(), 32u) << "16 bytes of salt";
        // 64 hex digits are the 32 bytes of a SHA-256 result.
        EXPECT_EQ(parts[3].size(), 64u);
    }
    EXPECT_NE(first[2], second[2]) << "one salt per secret";
    EXPECT_NE(first[3], second[3]);

    // Account passes are random tokens, kept under the server's key: neither in clear nor as
    // a plain digest that anyone could recompute.
    const auto players = Query("SELECT pass_hash, pass_key FROM players ORDER BY id");
    ASSERT_EQ(players.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // A new account leaves the slow hash empty and has only the keyed one. The test of an
        // older database covers accounts that start with the slow hash.
        EXPECT_EQ(players[i][0], "");
        EXPECT_EQ(players[i][1].size(), 64u);
        // The stored value has the length of a SHA-256 digest, so it is compared with the plain
        // digest of the pass to show that a key went into it.
        EXPECT_NE(players[i][1], Sha256Hex(i == 0 ? kPassA : kPassB));
    }
    EXPECT_NE(players[0][1], players[1][1]);

    HttpClient::Reset();  // the server would wait out the kept connection
    _server.reset();      // flush and close the file
    std::string file;
    // Recent writes may still be in the write-ahead log, so that file is searched too. If it is
    // gone after the server has closed the database, it simply adds nothing.
    for (const std::string& path : {dbPath(), dbPath() + "-wal"}) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        file += bytes.str();
    }
    // Guards the searches below, which would pass on an empty string without having checked
    // anything.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find(kPassA), std::string::npos);
    EXPECT_EQ(file.find(kPassB), std::string::npos);
    EXPECT_EQ(file.find("room-secret-42"), std::string::npos);
}

std::vector<unsigned char> Unhex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += {hex[bytes[i] >> 4], hex[bytes[i] & 15]};
    return out;
}

std::string KeyFile(const std::string& dbPath) {
    std::ifstream in(dbPath + ".key");
    std::string key;
    in >> key;
    return key;
}

// The count a server is configured with is the count its room password hashes are made with
// (recomputed here), and each hash keeps it: a server configured otherwise later still checks
// the password against it.
TEST_F(ServerTest, RoomPasswordsAreHashedWithTheConfiguredIterations) {
    HttpClient::Reset();  // the server would wait out the kept connection
    _server.reset();
    _options.hashIterations = 1357;
    _server = std::make_unique<server::Server>(_options);
    std::string error;
    ASSERT_TRUE(_server->Start("127.0.0.1", 0, &error)) << error;
    Account owner = Register(kPassA);
    const std::string room = CreateRoom(owner, "room-secret-42");

    const auto rows = Query("SELECT password_hash FROM rooms");
    ASSERT_EQ(rows.size(), 1u);
    const auto parts = Split(rows[0][0], '$');
    ASSERT_EQ(parts.size(), 4u) << rows[0][0];
    EXPECT_EQ(parts[1], "1357");
    const std::vector<unsigned char> salt = Unhex(parts[2]);
    const std::string password = "room-secret-42";
    unsigned char hash[32];
    ASSERT_EQ(
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), 1357, EVP_sha256(), sizeof hash, hash),
        1);
    EXPECT_EQ(Hex(hash, sizeof hash), parts[3]) << "PBKDF2-HMAC-SHA256 with 1357 iterations";

    HttpClient::Reset();
    _server.reset();
    _options.hashIterations = 1000;
    _server = std::make_unique<server::Server>(_options);
    ASSERT_TRUE(_server->Start("127.0.0.1", 0, &error)) << error;
    Account member = Register(kPassB);
    EXPECT_EQ(Join(member, room, "room-secret-41")["success"], false);
    EXPECT_EQ(Join(member, room, "room-secret-42")["success"], true);
}

// Each server makes its own random key for the account lookups and keys them with it: the
// stored lookup of a pass is its HMAC-SHA256 under that key (recomputed here), so another
// server's database, under another key, holds another lookup for the same pass.
TEST_F(ServerTest, TheAccountKeyIsRandomPerServerAndKeysTheLookups) {
    Register(kPassA);
    const std::vector<unsigned char> key = Unhex(KeyFile(dbPath()));
    ASSERT_EQ(key.size(), 32u) << KeyFile(dbPath());
    EXPECT_NE(std::count(key.begin(), key.end(), 0), 32) << "a key of zeros";
    unsigned char mac[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(kPassA.data()), kPassA.size(), mac, &length);
    const auto players = Query("SELECT pass_key FROM players");
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0][0], Hex(mac, length));

    // Two more servers, each on a database of its own.
    std::set<std::string> keys{KeyFile(dbPath())};
    for (const char* name : {"second", "third"}) {
        server::ServerOptions options = _options;
        std::filesystem::create_directories(_dir / name);
        options.dbPath = (_dir / name / "server.db").string();
        server::Server other(options);
        std::string error;
        ASSERT_TRUE(other.Start("127.0.0.1", 0, &error)) << error;
        keys.insert(KeyFile(options.dbPath));
    }
    EXPECT_EQ(keys.size(), 3u) << "each server draws its own key";
}

TEST_F(ServerTest, TheDatabaseAndTheKeyAreReadableByTheOwnerOnly) {
    const Account a = Register(kPassA);
    CreateRoom(a, "pw");
    // The -wal and -shm files exist only while the database is in use, so this runs with the
    // server still up.
    for (const std::string& path : {dbPath(), dbPath() + "-wal", dbPath() + "-shm",
                                    dbPath() + ".key", (_dir / "key.pem").string()}) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask leaves the permission bits, and the comparison is exact: a mode stricter than
        // 0600 fails as well.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// Restarts the server on a file from before keyed account lookups: its players table lacks
// the newer columns, and its `accounts` accounts (ids 7 on, entries 20250101000000 on, all
// with pass kPassA) have only their slow salted hash of `iterations`.
void ServerTest::ReopenOnOldDatabase(int iterations, int accounts) {
    HttpClient::Reset();
    _server.reset();
    std::filesystem::remove(dbPath());
    std::filesystem::remove(dbPath() + ".key");
    auto hex = [](const unsigned char* p, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", p[i]);
            out += two;
        }
        return out;
    };
    std::string players;
    for (int i = 0; i < accounts; ++i) {
        unsigned char salt[16] = {1, 2,  3,  4,  5,  6,  7,  8,
                                  9, 10, 11, 12, 13, 14, 15, static_cast<unsigned char>(16 + i)};
        unsigned char hash[32];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(kPassA.data(), static_cast<int>(kPassA.size()), salt,
                                    sizeof salt, iterations, EVP_sha256(), sizeof hash, hash),
                  1);
        char entry[32];
        std::snprintf(entry, sizeof entry, "2025010100%04d", i);
        players += std::string(i ? "," : "") + "(" + std::to_string(7 + i) + ", 'Old', '" + entry +
                   "', 'pbkdf2-sha256$" + std::to_string(iterations) + "$" +
                   hex(salt, sizeof salt) + "$" + hex(hash, sizeof hash) + "', 'other', 'English')";
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE players (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
        "entry TEXT NOT NULL, pass_hash TEXT NOT NULL, os TEXT NOT NULL, lang TEXT NOT NULL, "
        "room_no TEXT, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO players(id, name, entry, pass_hash, os, lang) VALUES " +
        players +
        ";"
        "CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT, player_id INTEGER NOT NULL, "
        "day TEXT NOT NULL, score INTEGER NOT NULL, block INTEGER NOT NULL, play_time INTEGER "
        "NOT NULL, max_combo INTEGER NOT NULL, create_block INTEGER NOT NULL, erase_block "
        "INTEGER NOT NULL, cucumber INTEGER NOT NULL, shake INTEGER NOT NULL, ver TEXT NOT NULL, "
        "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO scores(player_id, day, score, block, play_time, max_combo, create_block, "
        "erase_block, cucumber, shake, ver) VALUES (7, '2026-12-22', 4321, 3, 60, 1, 10, 3, 0, "
        "0, '1.0.0'), (7, '2026-12-22', 1234, 3, 60, 1, 10, 3, 0, 0, '1.0.0');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    SetUp();  // the server again, on the old file
}

// Old accounts still log in, and move to the keyed hash.
TEST_F(ServerTest, AccountsOfAnOlderDatabaseStillLogIn) {
    ReopenOnOldDatabase(1000, 1);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(Ok("getRanking.php", {{"playerID", "7"}})["weekScore"], 4321) << "its old results";
    Account old{kPassA, "20250101000000", 7, ""};
    EXPECT_EQ(Login(old, "FirstLoginAgain1")["id"], 7);
    EXPECT_EQ(Query("SELECT pass_hash = '', length(pass_key) FROM players WHERE id = 7"),
              (std::vector<std::vector<std::string>>{{"1", "64"}}))
        << "moved to the keyed hash";
    EXPECT_EQ(Login(old, "SecondLoginCode1")["id"], 7);
    Ok("changeName.php", {{"player", ""}, {"code", old.code}, {"playerID", 7}, {"cName", "Mike"}});
    EXPECT_EQ(StoredName(7), "Mike");
    EXPECT_EQ(Post("login.php", {{"pass", kPassB},
                                 {"entry", old.entry},
                                 {"code", "WrongPassCode001"},
                                 {"version", "1.0.0"}})
                  .status,
              403);
}

// While old accounts remain, a log-in for an entry that has none costs one slow check all the
// same: its refusal takes what a wrong pass for an old account takes.
TEST_F(ServerTest, AnUnknownEntryIsRefusedInTheTimeOfAWrongPass) {
    ReopenOnOldDatabase(80'000, 1);
    ASSERT_FALSE(HasFatalFailure());
    auto refusalMs = [&](const std::string& entry, const std::string& pass) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Post("login.php", {{"pass", pass},
                                     {"entry", entry},
                                     {"code", "TimingLoginCode1"},
                                     {"version", "1.0.0"}})
                      .status,
                  403);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // The quickest of 24 tries each, side by side: other work on the machine only ever adds
    // to a time. A machine busy enough to tip even that gets two more rounds.
    double ratio = 0, a = 0, b = 0;
    for (int round = 0; round < 3 && !(ratio > 0.8 && ratio < 1.25); ++round) {
        std::vector<double> unknown, wrongPass;
        for (int i = 0; i < 24; ++i) {
            unknown.push_back(refusalMs("20991231000000", kPassA));
            wrongPass.push_back(refusalMs("20250101000000", kPassB));
        }
        a = *std::min_element(unknown.begin(), unknown.end());
        b = *std::min_element(wrongPass.begin(), wrongPass.end());
        ratio = a / b;
    }
    EXPECT_GT(ratio, 0.8) << a << " ms against " << b << " ms";
    EXPECT_LT(ratio, 1.25) << a << " ms against " << b << " ms";
}

// The slow checks of old accounts wait on a pool of their own: a crowd of them leaves top
// scores as quick as ever.
TEST_F(ServerTest, TopScoresDoNotWaitBehindOldAccountChecks) {
    ReopenOnOldDatabase(150'000, 1);
    ASSERT_FALSE(HasFatalFailure());
    const std::string login =
        R"({"pass":")" + kPassB +
        R"(","entry":"20250101000000","code":"CrowdLoginCode01","version":"1"})";
    const std::string request =
        "POST /php/login.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
        std::to_string(login.size()) + "\r\n\r\n" + login;
    std::atomic<bool> stop = false;
    std::atomic<int> checked = 0;
    std::vector<std::thread> crowd;
    for (int i = 0; i < 48; ++i)
        crowd.emplace_back([&] {
            SSL_CTX* ctx = NewClientContext();
            TlsPeer peer(ctx, _server->port());
            while (!stop && peer.Send(request)) checked += StatusOf(peer.Read(10s)) == 403;
            SSL_CTX_free(ctx);
        });
    std::this_thread::sleep_for(300ms);
    const KeptClientFigures kept = KeptClient(_server->port(), "127.0.0.2", 2s);
    stop = true;
    for (auto& t : crowd) t.join();
    EXPECT_GT(checked, 48) << "the slow checks ran meanwhile";
    EXPECT_EQ(kept.failures, 0);
    EXPECT_LT(kept.Percentile(99), 250.0) << kept.latenciesMs.size() << " requests";
}

TEST_F(ServerTest, RankingGivesTheTopScoresOfThisWeekAndMonth) {
    const Account a = Register(kPassA);
    // An account without results gets 0 for both periods, not an error or a missing member.
    const Json empty = Ok("getRanking.php", {{"playerID", std::to_string(a.id)}});
    EXPECT_EQ(empty["weekScore"], 0);
    EXPECT_EQ(empty["monthScore"], 0);

    struct Dated {
        int year, month, day;
        const char* score;
    };
    const Dated uploads[] = {
        {2026, 11, 30, "9000"},  // last month
        {2026, 12, 3, "900"},    // this month, an earlier week
        {2026, 12, 20, "800"},   // the Sunday before this week
        {2026, 12, 21, "500"},   // this week's Monday
        {2026, 12, 27, "700"},   // this week's Sunday
        {2027, 1, 1, "10000"},   // next month
    };
    for (const Dated& u : uploads) {
        // The request carries no date: the server files a result under the day of its own clock,
        // which therefore has to be set before each upload.
        SetDay(u.year, u.month, u.day);
        Upload(a.id, u.score);
    }
    Upload(0, "99999", 400);           // never registered: not counted
    Upload(a.id + 100, "99999", 400);  // nobody's id
    Upload(a.id, "12a", 400);

    // Back from January to the middle of the week under test, as the periods follow the clock at
    // the time of the request.
    SetDay(2026, 12, 23);
    // The id 0 belongs to no player, yet it may ask for the ranking, while an upload under it was
    // refused above.
    const Json r = Ok("getRanking.php", {{"playerID", "0"}});
    EXPECT_EQ(r["weekBetween"], "2026/12/21 - 2026/12/27");
    // Only 500 and 700 fall in this week. The 800 of the Sunday before would win if weeks began on
    // Sunday.
    EXPECT_EQ(r["weekScore"], 700);
    EXPECT_EQ(r["monthBetween"], "2026/12/01 - 2026/12/31");
    // December has 900, 800, 500 and 700. The higher 9000 and 10000 lie a day outside it on either
    // side.
    EXPECT_EQ(r["monthScore"], 900);
}

// Only results that the game's rules can produce in their play time are stored.
TEST_F(ServerTest, ResultsBeyondWhatThePlayCouldMakeAreRefused) {
    const Account a = Register(kPassA);
    const Account entered = Enter(kPassB);  // registered, never logged in
    struct Case {
        const char* name;
        std::int64_t player;
        std::vector<std::pair<const char*, std::string>> changes;  // over a 59 s game
        long status;
    };
    const Case cases[] = {
        {"a plain game", a.id, {}, 200},
        // Each bound exactly, then one past it.
        {"the highest score its counters allow", a.id, {{"score_data", "99800"}}, 200},
        {"one point more", a.id, {{"score_data", "99801"}}, 400},
        {"all growth, nothing erased",
         a.id,
         {{"score_data", "62000"}, {"erase_block", "0"}, {"max_combo", "0"}},
         200},
        {"a point more than growth gives",
         a.id,
         {{"score_data", "62001"}, {"erase_block", "0"}, {"max_combo", "0"}},
         400},
        {"a drop each running frame", a.id, {{"create_block", "7199"}, {"cucumber", "1"}}, 200},
        {"one drop more", a.id, {{"create_block", "7200"}, {"cucumber", "1"}}, 400},
        {"every cat erased", a.id, {{"erase_block", "31"}}, 200},
        {"more erased than dropped", a.id, {{"erase_block", "32"}}, 400},
        {"a combo as long as the erased cats", a.id, {{"max_combo", "12"}}, 200},
        {"a combo longer than the erased cats", a.id, {{"max_combo", "13"}}, 400},
        {"erased without a combo", a.id, {{"max_combo", "0"}, {"score_data", "0"}}, 400},
        {"four shakes a running frame", a.id, {{"shake", "28800"}}, 200},
        {"one shake more", a.id, {{"shake", "28801"}}, 400},
        {"another cat set", a.id, {{"block", "2"}}, 400},
        {"a negative score", a.id, {{"score_data", "-5"}}, 400},
        {"beyond 32 bits", a.id, {{"score_data", "2147483648"}}, 400},
        {"the largest 64-bit number", a.id, {{"score_data", "9223372036854775807"}}, 400},
        {"beyond 64 bits", a.id, {{"score_data", "92233720368547758070"}}, 400},
        {"a billion in a second",
         a.id,
         {{"score_data", "1000000000"},
          {"play_time", "1"},
          {"create_block", "240"},
          {"erase_block", "240"},
          {"max_combo", "240"},
          {"cucumber", "0"}},
         400},
        {"more drops than frames", a.id, {{"play_time", "0"}, {"create_block", "200"}}, 400},
        {"a negative counter", a.id, {{"shake", "-1"}}, 400},
        {"a counter beyond 32 bits", a.id, {{"play_time", "4294967296"}}, 400},
        {"a cat set that does not exist", a.id, {{"block", "7"}}, 400},
        {"a control character in the version", a.id, {{"ver", "1.0\a"}}, 400},
        {"an id that never logged in", entered.id, {}, 400},
        {"an id that was never given", a.id + 100, {}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json body = Result(c.player, "1000");
        for (const auto& [member, value] : c.changes) body[member] = value;
        const HttpResponse r = Post("setRanking.php", body);
        EXPECT_EQ(r.status, c.status) << r.body;
    }
    const Json top = Ok("getRanking.php", {{"playerID", std::to_string(a.id)}});
    EXPECT_EQ(top["weekScore"], 99800);
}

// Names and room texts are shown to other players: no control characters in them.
TEST_F(ServerTest, ControlCharactersInNamesAndRoomTextsAreRefused) {
    Account a = Register(kPassA);
    const std::string id = std::to_string(a.id);
    // The zero byte needs the count constructor, since a string built from the literal "\0" would
    // end before it and be empty.
    const std::string controls[] = {"\n", std::string(1, '\0'), "\x1b[2J", "\x7f",
                                    "\xc2\x85"};  // U+0085, a C1 control
    for (const std::string& control : controls) {
        // The character sits in the middle of the text, where trimming the ends would not remove
        // it.
        const Json t = "Tama" + control + "Neko";
        // dump writes the characters below U+0020 as escapes, so a line break or a zero byte does
        // not garble the trace.
        SCOPED_TRACE(t.dump());
        // In this request and the three after it everything else is valid, so the control
        // character is the only reason for the 400.
        EXPECT_EQ(Post("changeName.php",
                       {{"player", ""}, {"code", a.code}, {"playerID", a.id}, {"cName", t}})
                      .status,
                  400);
        EXPECT_EQ(Post("setRoom.php", {{"playerID", id},
                                       {"code", a.code},
                                       {"roomName", t},
                                       {"explanation", ""},
                                       {"password", ""}})
                      .status,
                  400);
        EXPECT_EQ(Post("setRoom.php", {{"playerID", id},
                                       {"code", a.code},
                                       {"roomName", "Box"},
                                       {"explanation", t},
                                       {"password", ""}})
                      .status,
                  400);
        // kPassB is not registered in this test, so the refusal cannot come from an account that
        // already exists.
        EXPECT_EQ(Post("setEntry.php", {{"name", t},
                                        {"pass", kPassB},
                                        {"entry", "20261223120000"},
                                        {"os", "other"},
                                        {"lang", "English"}})
                      .status,
                  400);
    }
    EXPECT_EQ(StoredName(a.id), "PLAYER");
    EXPECT_EQ(Login(a)["roomNo"], "") << "no room was made";
    // Text beyond ASCII that is no control character is fine.
    Ok("changeName.php",
       {{"player", ""}, {"code", a.code}, {"playerID", a.id}, {"cName", "たま\xc2\xa0ねこ 🐱"}});
}

// Needs no server: the periods are computed from the date alone, so this is a plain TEST without
// the fixture.
TEST(ServerPeriods, WeeksRunMondayToSundayAndMonthsWhole) {
    struct Case {
        int year, month, day;
        const char* weekText;
        const char* monthText;
    };
    // The first three are a Wednesday, the Monday and the Sunday of one week and must agree. The
    // others cover a week that spans New Year, a leap day whose week runs into March, and a
    // February of 28 days.
    const Case cases[] = {
        {2026, 12, 23, "2026/12/21 - 2026/12/27", "2026/12/01 - 2026/12/31"},
        {2026, 12, 21, "2026/12/21 - 2026/12/27", "2026/12/01 - 2026/12/31"},
        {2026, 12, 27, "2026/12/21 - 2026/12/27", "2026/12/01 - 2026/12/31"},
        {2026, 1, 1, "2025/12/29 - 2026/01/04", "2026/01/01 - 2026/01/31"},
        {2028, 2, 29, "2028/02/28 - 2028/03/05", "2028/02/01 - 2028/02/29"},
        {2027, 2, 15, "2027/02/15 - 2027/02/21", "2027/02/01 - 2027/02/28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        const server::Periods p = server::PeriodsFor(c.year, c.month, c.day);
        EXPECT_EQ(p.week.text, c.weekText);
        EXPECT_EQ(p.month.text, c.monthText);
        // The stored days that the ranking query uses are the same days as the text.
        auto dashed = [](std::string text) {
            std::replace(text.begin(), text.end(), '/', '-');
            return text;
        };
        // Results are stored under days such as 2026-12-22. With fixed widths and the year first,
        // comparing such text gives the order of the dates.
        EXPECT_EQ(p.week.firstDay + " - " + p.week.lastDay, dashed(c.weekText));
        EXPECT_EQ(p.month.firstDay + " - " + p.month.lastDay, dashed(c.monthText));
    }
}

TEST_F(ServerTest, MalformedAndOversizedRequestsAreRefused) {
    const Account a = Register(kPassA);
    const std::string id = std::to_string(a.id);
    struct Case {
        const char* name;
        std::string endpoint, body;
        long status;
        bool expectContinue = false;
    };
    const std::string oversized =
        Json{{"playerID", id}, {"pad", std::string(70 * 1024, 'x')}}.dump();
    const Case cases[] = {
        {"not JSON", "login.php", "{\"pass\":", 400},
        {"not an object", "getRanking.php", "[1,2]", 400},
        {"empty body", "getRanking.php", "", 400},
        {"missing member", "getEntry.php", Json{{"pass", kPassA}}.dump(), 400},
        {"wrong member type", "getRanking.php", R"({"playerID":true})", 400},
        {"id that is not decimal text", "getRanking.php", R"({"playerID":"12x"})", 400},
        {"registration pass of 15 characters", "setEntry.php",
         Json{{"name", "PLAYER"},
              {"pass", kPassA.substr(0, 15)},
              {"entry", "20261223120000"},
              {"os", "other"},
              {"lang", "English"}}
             .dump(),
         400},
        {"login code of 7 characters", "login.php",
         Json{{"pass", kPassA}, {"entry", a.entry}, {"code", "Short07"}, {"version", "1"}}.dump(),
         400},
        {"empty room name", "setRoom.php",
         Json{{"playerID", id},
              {"code", ""},
              {"roomName", ""},
              {"explanation", ""},
              {"password", ""}}
             .dump(),
         400},
        // Refused while the client is still sending it: the refusal must not be lost to a reset.
        {"body over the limit", "getRanking.php", oversized, 413},
        {"body over the limit, held back for 100 Continue", "getRanking.php", oversized, 413, true},
        {"unknown endpoint", "nothing.php", "{}", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PostRaw(c.endpoint, c.body, c.expectContinue).status, c.status);
    }
    // None of that disturbed the server.
    EXPECT_EQ(Login(a)["id"], a.id);
}

}  // namespace
