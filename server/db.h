#pragma once
// The server's storage: players, rooms and uploaded results in one SQLite file.
//
// Every statement is prepared and bound, never built from request text. Secrets arrive here
// already hashed. Not thread-safe: the caller serialises all calls (the server holds one lock
// around each request's work).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace server {

// Creates the folders above `filePath` that are missing, each readable by its owner only.
bool EnsurePrivateFolderFor(const std::string& filePath, std::string* error);

struct PlayerRow {
    std::int64_t id = 0;
    std::string passHash;
    std::string roomNo;  // empty: in no room
    std::string code;    // the session code of the latest login; empty: never logged in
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

    std::optional<std::int64_t> AddPlayer(const std::string& name, const std::string& entry,
                                          const std::string& passHash, const std::string& os,
                                          const std::string& lang);
    // Accounts registered with this entry text; the caller checks the pass against each.
    std::vector<PlayerRow> PlayersWithEntry(const std::string& entry);
    std::optional<PlayerRow> FindPlayer(std::int64_t id);
    bool SetPlayerName(std::int64_t id, const std::string& name);
    bool SetPlayerCode(std::int64_t id, const std::string& code);
    // Empty `roomNo`: the player leaves every room.
    bool SetPlayerRoom(std::int64_t id, const std::string& roomNo);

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
    bool Exec(const char* sql);
    bool Migrate();
    sqlite3* _db = nullptr;
};

}  // namespace server
