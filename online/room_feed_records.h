/*
 * Plain structs, each made readable and writable as JSON by the field list that follows it. Member
 * names double as JSON keys, so renaming a member changes the text, and a member missing from its
 * list is neither written nor read.
 */
#pragma once
// Records of a room feed (room information, messages of the room's players, score updates).
// No endpoint sends or returns them yet; they have the JSON form of json_record.h.
#include <cstdint>
#include <string>

#include "online/json_record.h"

struct PlayerID {
    // A JSON number here, but text in the other records that have a playerID: 12 is read here and
    // "12" rejects the whole record, while GetRoomData does the reverse.
    std::int32_t playerID = 0;
    std::string name;
    std::string pass;
    std::string entry;
    std::string code;
};
JSON_RECORD_FIELDS(PlayerID, playerID, name, pass, entry, code)

struct GetRoomData {
    std::string playerID;
    std::string code;
    std::string roomNo;
    std::string password;
};
JSON_RECORD_FIELDS(GetRoomData, playerID, code, roomNo, password)

struct ReceiveRoomData {
    std::string roomNo;
    std::string roomName;
    std::string ownerMaxScore;
    std::string roomMaxScore;
    std::string roomMaxName;
};
JSON_RECORD_FIELDS(ReceiveRoomData, roomNo, roomName, ownerMaxScore, roomMaxScore, roomMaxName)

struct SetSituationData {
    std::string playerID;
    std::string code;
    std::string playerName;
    std::string roomNo;
    std::string content;
};
JSON_RECORD_FIELDS(SetSituationData, playerID, code, playerName, roomNo, content)

struct ReceiveSituationData {
    std::int32_t id = 0;
    std::string playerID;
    std::string playerName;
    std::string roomNo;
    std::string content;
    std::string date;
};
JSON_RECORD_FIELDS(ReceiveSituationData, id, playerID, playerName, roomNo, content, date)

struct SetGameOverData {
    std::string playerID;
    std::string code;
    std::string playerName;
    std::string roomNo;
    std::string score;
};
JSON_RECORD_FIELDS(SetGameOverData, playerID, code, playerName, roomNo, score)

struct ReceiveScoreUpdateData {
    // Scores travel as text, so "120" is read but a bare 120 makes the record unreadable.
    std::string roomMaxScore;
    std::string ownerMaxScore;
};
JSON_RECORD_FIELDS(ReceiveScoreUpdateData, roomMaxScore, ownerMaxScore)
