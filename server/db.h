#pragma once
// The server's storage: players, rooms and uploaded results in one SQLite file.
//
// Every statement is prepared and bound, never built from request text. Secrets arrive here
// already hashed. Thread-safe: the file is in WAL mode, writes go through one connection under
// a lock, and reads take a connection of their own from a pool, so reads never wait on writes.
// Callers hash before they call, so no hash runs under the lock. A write that returned has
// reached the file (synchronous=NORMAL: it survives the process being killed; only a power cut
// may lose the last ones).
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace server {

// Creates the folders above `filePath` that are missing, each readable by its owner only.
bool EnsurePrivateFolderFor(const std::string& filePath, std::string* error);

// A read the database could not make (no connection, a failed statement): thrown instead of an
// answer that would pass for "nothing found".
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct PlayerRow {
    std::int64_t id = 0;
    std::string passHash;  // a slow salted hash of an account from before keyed lookups, else ""
    std::string roomNo;    // empty: in no room
    std::string code;      // the session code of the latest login; empty: never logged in
};

struct RoomRow {
    std::int64_t id = 0;
    std::string number;
    std::int64_t owner = 0;
    std::string passwordHash;
};

struct ScoreRow {
    std::int64_t playerId = 0;
    std::string day;  // local date "YYYY-MM-DD" of the upload
    std::int64_t score = 0, block = 0, playTime = 0, maxCombo = 0, createBlock = 0, eraseBlock = 0,
                 cucumber = 0, shake = 0;
    std::string ver;
};

class Database {
  public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens or creates the file (owner-only permissions) and its tables.
    bool Open(const std::string& path, std::string* error);

    // A new account found by (entry, passKey); the id of the existing one when the pair is
    // taken already. Empty when the write failed.
    std::optional<std::int64_t> AddPlayer(const std::string& name, const std::string& entry,
                                          const std::string& passKey, const std::string& os,
                                          const std::string& lang);
    // The account of this entry and keyed pass hash.
    std::optional<PlayerRow> FindAccount(const std::string& entry, const std::string& passKey);
    // Accounts of this entry stored before keyed lookups (slow hash only); the caller checks
    // the pass against each and then calls SetPassKey on the match.
    std::vector<PlayerRow> LegacyAccounts(const std::string& entry);
    // How many accounts have only their slow hash, and one such hash ("" when none).
    std::int64_t CountLegacyAccounts();
    std::string SomeLegacyHash();
    // Moves a legacy account to its keyed hash and drops its slow one.
    bool SetPassKey(std::int64_t id, const std::string& passKey);
    std::optional<PlayerRow> FindPlayer(std::int64_t id);
    bool SetPlayerName(std::int64_t id, const std::string& name);
    bool SetPlayerCode(std::int64_t id, const std::string& code);
    // Empty `roomNo`: the player leaves every room.
    bool SetPlayerRoom(std::int64_t id, const std::string& roomNo);
    // Puts the player in the room if the room still exists.
    bool JoinRoom(std::int64_t id, const std::string& roomNo);

    // Makes the room and puts its owner in it, in one transaction. Empty when the number is
    // taken or the write failed.
    std::optional<std::int64_t> AddRoom(const std::string& number, std::int64_t owner,
                                        const std::string& name, const std::string& explanation,
                                        const std::string& passwordHash);
    std::optional<RoomRow> FindRoom(const std::string& number);
    // The room only when `owner` owns it: one lookup, whether the room is unknown or another's.
    std::optional<RoomRow> FindOwnedRoom(const std::string& number, std::int64_t owner);
    // Removes the room and takes every member out of it, in one transaction.
    bool DeleteRoom(const std::string& number);

    bool AddScore(const ScoreRow& row);
    // The highest score uploaded on a day from `firstDay` to `lastDay` ("YYYY-MM-DD"), 0 if none.
    std::int64_t TopScore(const std::string& firstDay, const std::string& lastDay);

  private:
    class Reader;
    bool Exec(const char* sql);
    bool Migrate();
    sqlite3* OpenConnection(std::string* error);
    sqlite3* TakeReader();
    void GiveBack(sqlite3* reader);

    std::string _path;
    std::mutex _writeMutex;
    sqlite3* _db = nullptr;  // the writer
    std::mutex _poolMutex;
    std::vector<sqlite3*> _readers;  // idle read connections
};

}  // namespace server
