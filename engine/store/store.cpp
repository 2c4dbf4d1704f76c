#include "engine/store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "engine/time/time.h"

namespace engine {
namespace {
namespace fs = std::filesystem;

// Marks files written by this store, so that another program's database is not taken for ours.
constexpr int kApplicationId = 0x53564453;

enum class ValueType : int { Bool = 1, Int = 2, Long = 3, String = 4, List = 5 };

enum class OpenResult { Ok, Damaged, Failed };

struct Store {
    sqlite3* db = nullptr;
    std::string path;  // the file; empty while the values live in memory
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* deleteRecords = nullptr;
    sqlite3_stmt* insertRecord = nullptr;
    sqlite3_stmt* selectRecords = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    bool failureReported = false;
    bool badRecordReported = false;
};

Store g_store;

bool IsDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Resets a statement when a call is done with it, whatever path it leaves by.
class Use {
  public:
    explicit Use(sqlite3_stmt* s) : _s(s) {}
    ~Use() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* operator*() const { return _s; }

  private:
    sqlite3_stmt* _s;
};

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void CloseDb() {
    auto& s = g_store;
    for (sqlite3_stmt** st : {&s.find, &s.upsert, &s.deleteRecords, &s.insertRecord,
                              &s.selectRecords, &s.begin, &s.commit, &s.rollback}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (s.db) sqlite3_close(s.db);
    s.db = nullptr;
    s.path.clear();
}

// Runs one statement that returns at most one row; the row's first column as text goes to
// `firstColumn` when given.
int StepOnce(sqlite3* db, const char* sql, std::string* firstColumn = nullptr) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && firstColumn) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        *firstColumn = text ? text : "";
    }
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

struct OpenOutcome {
    OpenResult result;
    int rc;  // SQLite's code for the failure
};

// Checks the file and makes it ready. `file` is a path or ":memory:".
OpenOutcome TryOpenDb(const std::string& file) {
    CloseDb();
    auto& s = g_store;
    int rc =
        sqlite3_open_v2(file.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto verdict = [](int code) {
        CloseDb();
        return OpenOutcome{IsDamage(code) ? OpenResult::Damaged : OpenResult::Failed, code};
    };
    if (rc != SQLITE_OK) return verdict(rc);
    sqlite3_extended_result_codes(s.db, 1);
    sqlite3_busy_timeout(s.db, 1000);

    std::string check;
    if ((rc = StepOnce(s.db, "PRAGMA integrity_check", &check)) != SQLITE_OK) return verdict(rc);
    if (check != "ok") return verdict(SQLITE_CORRUPT);
    std::string appId, objects;
    if ((rc = StepOnce(s.db, "PRAGMA application_id", &appId)) != SQLITE_OK) return verdict(rc);
    if ((rc = StepOnce(s.db, "SELECT count(*) FROM sqlite_schema", &objects)) != SQLITE_OK)
        return verdict(rc);
    const bool ours = appId == std::to_string(kApplicationId);
    if (!ours && objects != "0") return verdict(SQLITE_NOTADB);  // another program's database

    // A rollback journal with full sync: a commit that has returned is on disk, and the save
    // stays a single file between saves.
    if ((rc = StepOnce(s.db, "PRAGMA journal_mode=DELETE")) != SQLITE_OK) return verdict(rc);
    if ((rc = StepOnce(s.db, "PRAGMA synchronous=FULL")) != SQLITE_OK) return verdict(rc);
    if (!ours) {
        const std::string schema =
            "BEGIN IMMEDIATE;"
            "CREATE TABLE kv(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
            "CREATE TABLE records(id INTEGER PRIMARY KEY, key TEXT NOT NULL, record TEXT NOT NULL);"
            "CREATE INDEX records_by_key ON records(key, id);"
            "PRAGMA application_id=" +
            std::to_string(kApplicationId) + ";COMMIT;";
        if ((rc = sqlite3_exec(s.db, schema.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK)
            return verdict(rc);
    }

    struct Prepared {
        sqlite3_stmt** target;
        const char* sql;
    };
    const Prepared statements[] = {
        {&s.find, "SELECT type, value FROM kv WHERE key = ?1"},
        {&s.upsert,
         "INSERT INTO kv(key, type, value) VALUES(?1, ?2, ?3)"
         " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"},
        {&s.deleteRecords, "DELETE FROM records WHERE key = ?1"},
        {&s.insertRecord, "INSERT INTO records(key, record) VALUES(?1, ?2)"},
        {&s.selectRecords, "SELECT record FROM records WHERE key = ?1 ORDER BY id"},
        {&s.begin, "BEGIN IMMEDIATE"},
        {&s.commit, "COMMIT"},
        {&s.rollback, "ROLLBACK"},
    };
    for (const auto& p : statements) {
        rc = sqlite3_prepare_v3(s.db, p.sql, -1, SQLITE_PREPARE_PERSISTENT, p.target, nullptr);
        // Our marker over tables of another shape: not a file this store can read.
        if (rc != SQLITE_OK) return verdict(rc == SQLITE_ERROR ? SQLITE_CORRUPT : rc);
    }
    s.path = file == ":memory:" ? "" : file;
    return {OpenResult::Ok, SQLITE_OK};
}

// Creates missing folders owner-only and the file 0600 (before SQLite writes anything into it:
// the save holds the account's password). Returns what went wrong, empty on success.
std::string PrepareLocation(const std::string& path) {
    std::error_code ec;
    const fs::path file(path);
    fs::path walk;
    for (const auto& part : file.parent_path()) {
        walk /= part;
        if (fs::exists(walk, ec)) continue;
        if (!fs::create_directory(walk, ec) && ec) return "cannot create " + walk.string();
        fs::permissions(walk, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    const auto status = fs::status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) return "not a regular file";
    if (!fs::exists(status)) {
        std::ofstream create(file, std::ios::binary);
        if (!create) return "cannot create the file";
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
    if (ec) Log::Warning("save file " + path + ": cannot make it owner-only: " + ec.message());
    return {};
}

// Renames the file (and any journal beside it) to <path>.damaged-<yyyyMMdd-HHmmss>, never over
// an earlier one. Returns the new name.
std::optional<std::string> MoveAside(const std::string& path) {
    const std::string base =
        path + ".damaged-" + LocalClock::Format(LocalClock::Now(), "yyyyMMdd-HHmmss");
    std::error_code ec;
    std::string aside = base;
    for (int n = 2; fs::exists(aside, ec) || fs::exists(aside + "-journal", ec); ++n)
        aside = base + "-" + std::to_string(n);
    fs::rename(path, aside, ec);
    if (ec) return std::nullopt;
    // A leftover journal must not be played back onto the fresh file.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, aside + suffix, ec);
    return aside;
}

void FallBackToMemory(const std::string& path, const std::string& reason) {
    TryOpenDb(":memory:");
    Log::UserError("Save file " + path + " cannot be used (" + reason +
                   "); settings and records are kept only until the game closes.");
}

// Moves a damaged file aside and starts a fresh one at the same path; one line on stderr.
void StartFresh(const std::string& path) {
    CloseDb();
    const auto aside = MoveAside(path);
    if (!aside) return FallBackToMemory(path, "it is damaged and cannot be moved aside");
    const std::string problem = PrepareLocation(path);
    const OpenOutcome fresh =
        problem.empty() ? TryOpenDb(path) : OpenOutcome{OpenResult::Failed, 0};
    if (fresh.result != OpenResult::Ok)
        return FallBackToMemory(
            path, "it was damaged, kept as " + *aside + ", and a new one cannot be started");
    Log::UserError("Save file " + path + " was damaged or unreadable; it was kept as " + *aside +
                   " and a new save file was started.");
}

bool EnsureOpen() {
    if (!g_store.db) {
        Log::Warning("save store used before Open; values are kept in memory");
        TryOpenDb(":memory:");
    }
    return g_store.db != nullptr;
}

void ReportFailure(const char* what, int rc) {
    auto& s = g_store;
    if (s.failureReported) return;
    s.failureReported = true;
    Log::UserError("Save file " + (s.path.empty() ? std::string("(in memory)") : s.path) +
                   " could not be " + what + " (" + sqlite3_errstr(rc) +
                   "); the latest changes may not be kept.");
}

// Runs `op`, which returns a SQLite code; on damage it starts a fresh file and runs `op` once
// more there.
template <class Op>
int WithRecovery(Op&& op) {
    if (!EnsureOpen()) return SQLITE_CANTOPEN;
    int rc = op();
    if (IsDamage(rc)) {
        if (g_store.path.empty()) {
            TryOpenDb(":memory:");
        } else {
            StartFresh(std::string(g_store.path));
        }
        if (!EnsureOpen()) return SQLITE_CANTOPEN;
        rc = op();
    }
    return rc;
}

int Done(int stepResult) {
    return stepResult == SQLITE_DONE || stepResult == SQLITE_ROW ? SQLITE_OK : stepResult;
}

// One committed transaction around `body`, which returns a SQLite code.
template <class Body>
int Transaction(Body&& body) {
    auto& s = g_store;
    int rc = Done(sqlite3_step(s.begin));
    sqlite3_reset(s.begin);
    if (rc != SQLITE_OK) return rc;
    rc = body();
    if (rc == SQLITE_OK) {
        rc = Done(sqlite3_step(s.commit));
        sqlite3_reset(s.commit);
        if (rc == SQLITE_OK) return rc;
    }
    sqlite3_step(s.rollback);
    sqlite3_reset(s.rollback);
    return rc;
}

template <class Body>
void Save(Body&& body) {
    const int rc = WithRecovery([&] { return Transaction(body); });
    if (rc != SQLITE_OK) ReportFailure("written", rc);
}

// Type and value of `key`: calls `row` with the statement (type in column 0, value in 1).
template <class Row>
int Find(const std::string& key, Row&& row) {
    Use find(g_store.find);
    BindText(*find, 1, key);
    const int rc = sqlite3_step(*find);
    if (rc == SQLITE_ROW) row(*find);
    return Done(rc);
}

int BindNull(sqlite3_stmt* s) { return sqlite3_bind_null(s, 3); }

ValueType TypeOf(sqlite3_stmt* row) { return static_cast<ValueType>(sqlite3_column_int(row, 0)); }

int DeleteRecords(const std::string& key) {
    Use del(g_store.deleteRecords);
    BindText(*del, 1, key);
    return Done(sqlite3_step(*del));
}

int InsertRecord(const std::string& key, const nlohmann::json& record) {
    // Invalid UTF-8 in a text member is replaced rather than thrown.
    const std::string text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Use insert(g_store.insertRecord);
    BindText(*insert, 1, key);
    BindText(*insert, 2, text);
    return Done(sqlite3_step(*insert));
}

// Sets the row of `key`; `bind` binds the value as parameter 3 and returns SQLite's code.
template <class Bind>
int PutKey(const std::string& key, ValueType type, Bind&& bind) {
    Use put(g_store.upsert);
    BindText(*put, 1, key);
    sqlite3_bind_int(*put, 2, static_cast<int>(type));
    const int rc = bind(*put);
    if (rc != SQLITE_OK) return rc;
    return Done(sqlite3_step(*put));
}

// A single value replaces whatever the key held, a list's records included.
template <class Bind>
void SaveValue(const std::string& key, ValueType type, Bind&& bind) {
    Save([&] {
        const int rc = DeleteRecords(key);
        return rc != SQLITE_OK ? rc : PutKey(key, type, bind);
    });
}

// The value of `key` when it was saved as `type` and `read` accepts it, else `fallback`.
template <class T, class Read>
T LoadValue(const std::string& key, ValueType type, T fallback, Read&& read) {
    std::optional<T> value;
    const int rc = WithRecovery([&] {
        value.reset();
        return Find(key, [&](sqlite3_stmt* row) {
            if (TypeOf(row) == type) value = read(row);
        });
    });
    if (rc != SQLITE_OK) ReportFailure("read", rc);
    return value.value_or(std::move(fallback));
}

std::optional<std::int64_t> ReadInteger(sqlite3_stmt* row) {
    if (sqlite3_column_type(row, 1) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(row, 1);
}

}  // namespace

bool SaveStore::Open(const std::string& path) {
    Close();
    const std::string problem = PrepareLocation(path);
    if (!problem.empty()) {
        FallBackToMemory(path, problem);
        return false;
    }
    const OpenOutcome outcome = TryOpenDb(path);
    if (outcome.result == OpenResult::Damaged) StartFresh(path);
    if (outcome.result == OpenResult::Failed) FallBackToMemory(path, sqlite3_errstr(outcome.rc));
    return isOpen();
}

bool SaveStore::OpenDefault(const std::string& appName) {
    std::string variable;
    for (const char c : appName) {
        const auto u = static_cast<unsigned char>(c);
        variable += std::isalnum(u) ? static_cast<char>(std::toupper(u)) : '_';
    }
    variable += "_SAVE_PATH";
    if (const char* named = std::getenv(variable.c_str()); named && *named) return Open(named);
    return Open(Platform::DataPath(appName) + "/save.db");
}

void SaveStore::Close() {
    CloseDb();
    g_store.failureReported = false;
    g_store.badRecordReported = false;
}

bool SaveStore::isOpen() { return g_store.db && !g_store.path.empty(); }

std::string SaveStore::path() { return g_store.path; }

bool SaveStore::HasKey(const std::string& key) {
    bool found = false;
    const int rc = WithRecovery([&] {
        found = false;
        return Find(key, [&](sqlite3_stmt*) { found = true; });
    });
    if (rc != SQLITE_OK) ReportFailure("read", rc);
    return found;
}

bool SaveStore::LoadBool(const std::string& key, bool defaultValue) {
    return LoadValue(key, ValueType::Bool, defaultValue, [](sqlite3_stmt* row) {
        const auto v = ReadInteger(row);
        return v ? std::optional<bool>(*v != 0) : std::nullopt;
    });
}

std::int32_t SaveStore::LoadInt(const std::string& key, std::int32_t defaultValue) {
    return LoadValue(key, ValueType::Int, defaultValue, [](sqlite3_stmt* row) {
        const auto v = ReadInteger(row);
        using Limits = std::numeric_limits<std::int32_t>;
        if (!v || *v < Limits::min() || *v > Limits::max()) return std::optional<std::int32_t>();
        return std::optional<std::int32_t>(static_cast<std::int32_t>(*v));
    });
}

std::int64_t SaveStore::LoadLong(const std::string& key, std::int64_t defaultValue) {
    return LoadValue(key, ValueType::Long, defaultValue, ReadInteger);
}

std::string SaveStore::LoadString(const std::string& key, const std::string& defaultValue) {
    return LoadValue(key, ValueType::String, defaultValue, [](sqlite3_stmt* row) {
        if (sqlite3_column_type(row, 1) != SQLITE_TEXT) return std::optional<std::string>();
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        return std::optional<std::string>(
            std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, 1))));
    });
}

std::optional<nlohmann::json> SaveStore::LoadList(const std::string& key) {
    std::optional<nlohmann::json> list;
    int unreadable = 0;
    const int rc = WithRecovery([&] {
        list.reset();
        unreadable = 0;
        bool isList = false;
        int step = Find(key, [&](sqlite3_stmt* row) { isList = TypeOf(row) == ValueType::List; });
        if (step != SQLITE_OK || !isList) return step;
        nlohmann::json records = nlohmann::json::array();
        Use select(g_store.selectRecords);
        BindText(*select, 1, key);
        while ((step = sqlite3_step(*select)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*select, 0));
            const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(*select, 0));
            auto record = nlohmann::json::parse(text, text + bytes, nullptr, false);
            if (record.is_object()) {
                records.push_back(std::move(record));
            } else {
                ++unreadable;
            }
        }
        if (step != SQLITE_DONE) return step;
        list = std::move(records);
        return SQLITE_OK;
    });
    if (rc != SQLITE_OK) ReportFailure("read", rc);
    if (unreadable > 0 && !g_store.badRecordReported) {
        g_store.badRecordReported = true;
        Log::Warning("save store: skipped " + std::to_string(unreadable) +
                     " unreadable records of list " + key);
    }
    return list;
}

void SaveStore::SaveBool(const std::string& key, bool value) {
    SaveValue(key, ValueType::Bool, [&](sqlite3_stmt* s) { return sqlite3_bind_int(s, 3, value); });
}

void SaveStore::SaveInt(const std::string& key, std::int32_t value) {
    SaveValue(key, ValueType::Int, [&](sqlite3_stmt* s) { return sqlite3_bind_int(s, 3, value); });
}

void SaveStore::SaveLong(const std::string& key, std::int64_t value) {
    SaveValue(key, ValueType::Long,
              [&](sqlite3_stmt* s) { return sqlite3_bind_int64(s, 3, value); });
}

void SaveStore::SaveString(const std::string& key, const std::string& value) {
    SaveValue(key, ValueType::String, [&](sqlite3_stmt* s) {
        return sqlite3_bind_text(s, 3, value.data(), static_cast<int>(value.size()),
                                 SQLITE_TRANSIENT);
    });
}

void SaveStore::SaveList(const std::string& key, const nlohmann::json& records) {
    const bool allObjects =
        records.is_array() &&
        std::all_of(records.begin(), records.end(), [](const auto& r) { return r.is_object(); });
    if (!allObjects) {
        Log::Error("SaveList " + key + ": not an array of objects; nothing saved");
        return;
    }
    Save([&] {
        int rc = DeleteRecords(key);
        if (rc == SQLITE_OK) rc = PutKey(key, ValueType::List, BindNull);
        for (const auto& record : records) {
            if (rc != SQLITE_OK) break;
            rc = InsertRecord(key, record);
        }
        return rc;
    });
}

void SaveStore::AppendToList(const std::string& key, const nlohmann::json& record) {
    if (!record.is_object()) {
        Log::Error("AppendToList " + key + ": a record must be an object; nothing saved");
        return;
    }
    Save([&] {
        bool isList = false;
        int rc = Find(key, [&](sqlite3_stmt* row) { isList = TypeOf(row) == ValueType::List; });
        if (rc == SQLITE_OK && !isList) {
            rc = DeleteRecords(key);
            if (rc == SQLITE_OK) rc = PutKey(key, ValueType::List, BindNull);
        }
        return rc == SQLITE_OK ? InsertRecord(key, record) : rc;
    });
}

}  // namespace engine
