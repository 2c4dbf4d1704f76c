#pragma once
// The records the game exchanges with the ranking and room server, and which endpoint each
// request goes to.
//
// Records are plain: public data members only, empty at creation. A sender fills a request
// record from the values of the moment and hands it to ServerRequest (server_request.h); a
// reply record is read from the reply body there. Their JSON form is json_record.h's: members
// in declaration order, text as JSON strings, 64-bit integers as JSON numbers, booleans as
// true/false, compact. Members that carry a number as text hold its plain decimal digits
// (std::to_string of the value).
#include <cstdint>
#include <string>
#include <string_view>

#include "online/json_record.h"

// ---- account ----

// Request of "setEntry.php" (registration).
struct UserEntry {
    std::string name;
    std::string pass;
    std::string entry;
    std::string os;    // PlatformLabel()
    std::string lang;  // SystemLanguageName(), read when the request is built
};
JSON_RECORD_FIELDS(UserEntry, name, pass, entry, os, lang)

// Request of "getEntry.php" (the id of a just-registered pair).
struct GetEntry {
    std::string pass;
    std::string entry;
};
JSON_RECORD_FIELDS(GetEntry, pass, entry)

// Reply of "getEntry.php" and "login.php".
struct GetID {
    std::int64_t id = 0;
    std::string roomNo;  // login only: the player's room at the server, empty for none
};
JSON_RECORD_FIELDS(GetID, id, roomNo)

// Request of "login.php".
struct UserLogin {
    std::string pass;
    std::string entry;
    std::string code;
    std::string version;  // the application's version text (GAME_VERSION)
};
JSON_RECORD_FIELDS(UserLogin, pass, entry, code, version)

// Request of "changeName.php": the one request that sends the player id as a JSON number.
struct UserNameChange {
    std::string player;  // never given a value: always sent, as ""
    std::string code;
    std::int64_t playerID = 0;
    std::string cName;
};
JSON_RECORD_FIELDS(UserNameChange, player, code, playerID, cName)

// ---- rooms ----

// Request of "setRoom.php".
struct RoomData {
    std::string playerID;  // decimal text
    std::string code;
    std::string roomName;
    std::string explanation;
    std::string password;
};
JSON_RECORD_FIELDS(RoomData, playerID, code, roomName, explanation, password)

// Reply of "setRoom.php".
struct RoomID {
    std::int64_t id = 0;
    std::string roomNo;  // eight characters
};
JSON_RECORD_FIELDS(RoomID, id, roomNo)

// Request of "joinRoom.php" (the join-room dialog's record).
struct JoinRoomData {
    std::string playerID;  // decimal text
    std::string code;
    std::string roomNo;  // both halves of the typed number, joined, unchecked
    std::string password;
};
JSON_RECORD_FIELDS(JoinRoomData, playerID, code, roomNo, password)

// Reply of "joinRoom.php"; a missing member reads as a failed join.
struct JoinSuccessData {
    bool success = false;
};
JSON_RECORD_FIELDS(JoinSuccessData, success)

// Request of "exitRoom.php".
struct ExitRoom {
    std::string playerID;  // decimal text
    std::string code;
    std::string roomNo;
};
JSON_RECORD_FIELDS(ExitRoom, playerID, code, roomNo)

// Request of "delRoom.php".
struct DelRoom {
    std::string playerID;  // decimal text
    std::string code;
    std::string roomNo;
};
JSON_RECORD_FIELDS(DelRoom, playerID, code, roomNo)

// ---- scores ----

// Request of "getRanking.php".
struct GetScoreSendData {
    std::string playerID;  // decimal text
};
JSON_RECORD_FIELDS(GetScoreSendData, playerID)

// Reply of "getRanking.php".
struct GetScoreData {
    std::string weekBetween;
    std::int64_t weekScore = 0;
    std::string monthBetween;
    std::int64_t monthScore = 0;
};
JSON_RECORD_FIELDS(GetScoreData, weekBetween, weekScore, monthBetween, monthScore)

// Request of "setRanking.php": every member decimal text, except `ver` (the version text).
struct RankingData {
    std::string playerID;
    std::string block;
    std::string score_data;
    std::string play_time;  // whole seconds, fraction dropped
    std::string max_combo;
    std::string create_block;
    std::string erase_block;
    std::string cucumber;
    std::string shake;
    std::string ver;
};
JSON_RECORD_FIELDS(RankingData, playerID, block, score_data, play_time, max_combo, create_block,
                   erase_block, cucumber, shake, ver)

// ---- endpoints ----

// The reply type of endpoints whose body is never read: only the outcome counts.
struct NoReply {};

// Endpoint file (under Bridge::server) and reply record of each request record.
template <class Request>
struct ServerEndpoint;

#define SERVER_ENDPOINT_(Request, File, ReplyType)     \
    template <>                                        \
    struct ServerEndpoint<Request> {                   \
        static constexpr std::string_view file = File; \
        using Reply = ReplyType;                       \
    };
SERVER_ENDPOINT_(UserEntry, "setEntry.php", NoReply)
SERVER_ENDPOINT_(GetEntry, "getEntry.php", GetID)
SERVER_ENDPOINT_(UserLogin, "login.php", GetID)
SERVER_ENDPOINT_(UserNameChange, "changeName.php", NoReply)
SERVER_ENDPOINT_(RoomData, "setRoom.php", RoomID)
SERVER_ENDPOINT_(JoinRoomData, "joinRoom.php", JoinSuccessData)
SERVER_ENDPOINT_(ExitRoom, "exitRoom.php", NoReply)
SERVER_ENDPOINT_(DelRoom, "delRoom.php", NoReply)
SERVER_ENDPOINT_(GetScoreSendData, "getRanking.php", GetScoreData)
SERVER_ENDPOINT_(RankingData, "setRanking.php", NoReply)
#undef SERVER_ENDPOINT_

template <class Request>
using ServerReplyOf = typename ServerEndpoint<Request>::Reply;

// ---- what the registration reports about the device ----

// The label of the platform the game was built for: "win", "macOS", "ios", "android", or
// "other" (Linux and the rest).
std::string_view PlatformLabel();

// The name of a system language from the fixed list of 43 names the server knows, by a locale:
// an ISO 639-1 code, optionally followed by "_" or "-" and a region or script ("ja" ->
// "Japanese", "pt_BR" -> "Portuguese"). Chinese with the script or a region of Simplified
// Chinese (Hans; CN, SG) is "ChineseSimplified", with those of Traditional Chinese (Hant; TW,
// HK, MO) "ChineseTraditional", and plain "zh" "Chinese"; a script outweighs a region.
// "Unknown" for an empty or unlisted code.
std::string_view SystemLanguageName(std::string_view locale);
// The name for the user's locale now (engine::Platform::SystemLocale()).
std::string_view SystemLanguageName();
