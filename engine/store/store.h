#pragma once
// SaveStore: the key-value save store, one SQLite file.
//
// Typed load with a default and typed save for bool, 32-bit and 64-bit integers, strings, and
// lists of records (each record a JSON object). Every save is one committed transaction, so a
// value whose save has returned survives a crash or a kill, and several values saved together
// (Writes) are kept all or none. A value stored with another type loads the default. A damaged
// file is moved aside (kept, never deleted) and a fresh one is started with every key and record
// that can still be read from it; a write-ahead log beside the file that belongs to another file
// (or to an older copy of this one) is never played back: file and log go aside as they are
// and the fresh file starts from the file alone. A file in a folder that cannot be written is
// read into memory and played with, and nothing is written. Each of these is told in one line
// on stderr; any other failure to read or write is also told there, once per open file.
// Main thread only.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class SaveStore {
  public:
    // Opens (creating folders with owner-only permissions) the file at `path`. Closes any open
    // one first. Returns false when no file can be opened for writing; the store then keeps
    // values in memory for this run (starting from the file's when it can be read).
    static bool Open(const std::string& path);
    // The default file: <user data folder>/<appName>/save.db, unless $<APPNAME>_SAVE_PATH
    // names another file (appName upper-cased).
    static bool OpenDefault(const std::string& appName);
    static void Close();
    static bool isOpen();
    static std::string path();

    static bool HasKey(const std::string& key);

    static bool LoadBool(const std::string& key, bool defaultValue);
    static std::int32_t LoadInt(const std::string& key, std::int32_t defaultValue);
    static std::int64_t LoadLong(const std::string& key, std::int64_t defaultValue);
    static std::string LoadString(const std::string& key, const std::string& defaultValue);

    // What a read of a list found. Missing: the key was never saved as a list. Failed: the file
    // could not be read; the stored value is left as it is, so a caller must not take this for
    // an empty list and save over it.
    enum class Found { Yes, Missing, Failed };
    struct List {
        Found found = Found::Missing;
        nlohmann::json records = nlohmann::json::array();  // empty unless found
    };
    struct Summary {
        Found found = Found::Missing;
        nlohmann::json summary;  // null unless found
    };
    // The records saved under `key`, oldest first. Records that no longer parse are skipped.
    static List LoadList(const std::string& key);
    // The summary kept with the list under `key` (Writes::Summary), found only while it still
    // covers every record of the list: Missing when none was kept or the list has changed
    // since without one.
    static Summary LoadListSummary(const std::string& key);

    // Several writes saved as one transaction, in the order given: either every one of them is
    // kept or, when one fails, none.
    class Writes {
      public:
        Writes& Bool(const std::string& key, bool value);
        Writes& Int(const std::string& key, std::int32_t value);
        Writes& Long(const std::string& key, std::int64_t value);
        Writes& String(const std::string& key, const std::string& value);
        // Replaces the whole list (an array of JSON objects).
        Writes& List(const std::string& key, const nlohmann::json& records);
        // Adds one record (a JSON object) at the end of the list without rewriting the rest;
        // starts a list when the key holds none.
        Writes& Append(const std::string& key, const nlohmann::json& record);
        // Keeps `summary` with the list under `key` as covering the list as it stands at this
        // point of the writes (so it comes after the list's own writes). A later change of the
        // list that brings no new summary leaves it stale. Does nothing when the key holds no
        // list.
        Writes& Summary(const std::string& key, const nlohmann::json& summary);

      private:
        friend class SaveStore;
        enum class Kind { Value, List, Append, Summary };
        struct Step {
            Kind kind;
            std::string key;
            int type = 0;  // of a single value
            std::variant<std::int64_t, std::string> value;
            nlohmann::json data;  // the list, record or summary
        };
        std::vector<Step> _steps;
    };
    // True when all of `writes` was committed. A list or record of the wrong shape refuses the
    // whole transaction (nothing saved).
    static bool Save(const Writes& writes);

    static bool SaveBool(const std::string& key, bool value);
    static bool SaveInt(const std::string& key, std::int32_t value);
    static bool SaveLong(const std::string& key, std::int64_t value);
    static bool SaveString(const std::string& key, const std::string& value);
    static bool SaveList(const std::string& key, const nlohmann::json& records);
    static bool AppendToList(const std::string& key, const nlohmann::json& record);
};

}  // namespace engine
