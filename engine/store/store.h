#pragma once
// SaveStore: the key-value save store, one SQLite file.
//
// Typed load with a default and typed save for bool, 32-bit and 64-bit integers, strings, and
// lists of records (each record a JSON object). Every save is one committed transaction, so a
// value whose save has returned survives a crash or a kill. A value stored with another type
// loads the default. A damaged file is moved aside (kept, never deleted), a fresh one is
// started and one line goes to stderr. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

class SaveStore {
public:
    // Opens (creating folders with owner-only permissions) the file at `path`. Closes any open
    // one first. Returns false only when no file can be opened at all; the store then keeps
    // values in memory for this run.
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
    // The list saved under `key`, as a JSON array of objects; empty when never saved as a list.
    static std::optional<nlohmann::json> LoadList(const std::string& key);

    static void SaveBool(const std::string& key, bool value);
    static void SaveInt(const std::string& key, std::int32_t value);
    static void SaveLong(const std::string& key, std::int64_t value);
    static void SaveString(const std::string& key, const std::string& value);
    // Replaces the whole list (an array of JSON objects).
    static void SaveList(const std::string& key, const nlohmann::json& records);
    // Adds one record at the end of the list under `key` without rewriting the rest
    // (creates the list when the key holds none).
    static void AppendToList(const std::string& key, const nlohmann::json& record);
};

}  // namespace engine
