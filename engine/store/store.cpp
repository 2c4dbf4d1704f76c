#include "engine/store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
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
    sqlite3_stmt* lastRecord = nullptr;
    sqlite3_stmt* setSummary = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* stamp = nullptr;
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

// Closing folds the write-ahead log back into the file, except for a damaged file, which is
// kept as it is, log beside it.
enum class Fold { Log, Nothing };

void CloseDb(Fold fold = Fold::Log) {
    auto& s = g_store;
    for (sqlite3_stmt** st :
         {&s.find, &s.upsert, &s.deleteRecords, &s.insertRecord, &s.selectRecords, &s.lastRecord,
          &s.setSummary, &s.begin, &s.commit, &s.rollback, &s.stamp}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (s.db && fold == Fold::Nothing)
        sqlite3_db_config(s.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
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
    // A file that fails a check is left exactly as it is, its log unfolded, to be kept aside.
    auto verdict = [](int code) {
        CloseDb(Fold::Nothing);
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
    // A write-ahead log with full sync: a commit that has returned is on disk, at the cost of
    // one flush (a rollback journal needs three). The log is folded back into the file when the
    // store closes, and one left by a kill is played back at the next open. The schema above
    // went straight into the file, so the file always starts with its header.
    if ((rc = StepOnce(s.db, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return verdict(rc);

    // Each open stamps the file with a generation of its own, folds the log in (a log that
    // passed CheckLog belongs to this file) and stamps every later transaction with the same
    // generation, so a log always carries the generation of the file it continues: a log met
    // with another generation belongs to another file or to an older copy of this one.
    const std::string stamp =
        "PRAGMA user_version=" + std::to_string(std::random_device{}() & 0x7fffffff);
    if ((rc = StepOnce(s.db, stamp.c_str())) != SQLITE_OK) return verdict(rc);
    if ((rc = StepOnce(s.db, "PRAGMA wal_checkpoint(TRUNCATE)")) != SQLITE_OK) return verdict(rc);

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
        {&s.lastRecord, "SELECT max(id) FROM records WHERE key = ?1"},
        // A list's own row has no value of its own; it holds the list's summary, if any.
        {&s.setSummary, "UPDATE kv SET value = ?2 WHERE key = ?1 AND type = 5"},
        {&s.begin, "BEGIN IMMEDIATE"},
        {&s.commit, "COMMIT"},
        {&s.rollback, "ROLLBACK"},
        {&s.stamp, stamp.c_str()},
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
    // A leftover journal or log goes with its file and is never played back onto the fresh one.
    // An empty log and the log's index hold nothing of the file's (opening the file makes them).
    for (const std::string suffix : {"-journal", "-wal", "-shm"}) {
        const std::string from = path + suffix;
        if (!fs::exists(from, ec)) continue;
        if (suffix == "-shm" || (suffix == "-wal" && fs::file_size(from, ec) == 0)) {
            fs::remove(from, ec);
        } else {
            fs::rename(from, aside + suffix, ec);
        }
    }
    return aside;
}

void FallBackToMemory(const std::string& path, const std::string& reason) {
    TryOpenDb(":memory:");
    Log::UserError("Save file " + path + " cannot be used (" + reason +
                   "); settings and records are kept only until the game closes.");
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
    rc = Done(sqlite3_step(s.stamp));
    sqlite3_reset(s.stamp);
    if (rc == SQLITE_OK) rc = body();
    if (rc == SQLITE_OK) {
        rc = Done(sqlite3_step(s.commit));
        sqlite3_reset(s.commit);
        if (rc == SQLITE_OK) return rc;
    }
    sqlite3_step(s.rollback);
    sqlite3_reset(s.rollback);
    return rc;
}

// A URI naming `path` for sqlite3_open_v2, with `query` ("mode=ro", "immutable=1").
std::string FileUri(const std::string& path, const char* query) {
    std::error_code ec;
    std::string uri = "file:";
    for (const char c : fs::absolute(path, ec).string()) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto u = static_cast<unsigned char>(c);
            uri += {'%', kHex[u >> 4], kHex[u & 15]};
        } else {
            uri += c;
        }
    }
    return uri + "?" + query;
}

// A read-only connection that never folds a log into its file, closed when it goes.
class Reader {
  public:
    explicit Reader(const std::string& uri) {
        if (sqlite3_open_v2(uri.c_str(), &_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(_db);
            _db = nullptr;
            return;
        }
        sqlite3_extended_result_codes(_db, 1);
        sqlite3_db_config(_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // Else a file shorter than its header says is refused whole, readable pages and all.
        sqlite3_exec(_db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
    }
    ~Reader() { sqlite3_close(_db); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    sqlite3* db() const { return _db; }

    // The file's generation (see TryOpenDb), none when even its first page cannot be read or
    // it is not a file of this store.
    std::optional<std::string> Generation() const {
        std::string appId, generation;
        if (!_db || StepOnce(_db, "PRAGMA application_id", &appId) != SQLITE_OK ||
            appId != std::to_string(kApplicationId) ||
            StepOnce(_db, "PRAGMA user_version", &generation) != SQLITE_OK)
            return std::nullopt;
        return generation;
    }

  private:
    sqlite3* _db = nullptr;
};

bool HasLog(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path + "-wal", ec);
    return !ec && size > 0;
}

// Whether the log beside `path` continues the file as it stands. Looked at through read-only
// connections only, so a log that does not belong is never folded into the file.
bool LogBelongs(const std::string& path) {
    const auto file = Reader(FileUri(path, "immutable=1")).Generation();
    // A file that cannot be read alone is left to the damage checks, its log with it.
    if (!file) return true;
    return Reader(FileUri(path, "mode=ro")).Generation() == file;
}

// Calls `row` with each row of `select` (bound to the lowest rowid wanted; the rowid in column
// 0, rows in rowid order) that can still be read. The rows of a page that cannot be read are
// stepped over: the next readable rowid is found by probing ever further past it, then back.
// Returns false when a stretch of rows was lost.
template <class Row>
bool ReadEveryReadableRow(sqlite3_stmt* select, Row&& row) {
    using Limits = std::numeric_limits<std::int64_t>;
    const auto readableAt = [&](std::int64_t at) {
        sqlite3_reset(select);
        sqlite3_bind_int64(select, 1, at);
        const int rc = sqlite3_step(select);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    bool whole = true;
    std::int64_t from = Limits::min();
    for (;;) {
        sqlite3_reset(select);
        sqlite3_bind_int64(select, 1, from);
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            row(select);
            const std::int64_t id = sqlite3_column_int64(select, 0);
            if (id == Limits::max()) return whole;
            from = id + 1;
        }
        if (rc == SQLITE_DONE) return whole;
        whole = false;
        std::int64_t bad = from, step = 1;
        while (bad <= Limits::max() - step && !readableAt(bad + step)) {
            if (step > Limits::max() / 2) return false;
            step *= 2;
        }
        if (bad > Limits::max() - step) return false;
        std::int64_t good = bad + step;
        bad += step / 2;
        while (good - bad > 1) {
            const std::int64_t mid = bad + (good - bad) / 2;
            (readableAt(mid) ? good : bad) = mid;
        }
        from = good;
    }
}

struct Salvaged {
    bool opened = false;  // the old file could be read as a file of this store at all
    int keys = 0;
    int records = 0;
};

// Copies every key and record that can still be read from the file at `uri` into the open
// store, in one transaction. Summaries of lists go when records were lost, so that the totals
// are summed again over what is left.
Salvaged Salvage(const std::string& uri) {
    Salvaged out;
    const Reader old(uri);
    if (!old.Generation()) return out;
    sqlite3_stmt* keys = nullptr;
    sqlite3_stmt* records = nullptr;
    sqlite3_prepare_v2(old.db(),
                       "SELECT rowid, key, type, value FROM kv NOT INDEXED WHERE rowid >= ?1"
                       " ORDER BY rowid",
                       -1, &keys, nullptr);
    sqlite3_prepare_v2(old.db(),
                       "SELECT id, key, record FROM records NOT INDEXED WHERE id >= ?1 ORDER BY id",
                       -1, &records, nullptr);
    sqlite3_stmt* putKey = nullptr;
    sqlite3_stmt* putRecord = nullptr;
    sqlite3_prepare_v2(g_store.db, "INSERT OR IGNORE INTO kv(key, type, value) VALUES(?1, ?2, ?3)",
                       -1, &putKey, nullptr);
    sqlite3_prepare_v2(g_store.db,
                       "INSERT OR IGNORE INTO records(id, key, record) VALUES(?1, ?2, ?3)", -1,
                       &putRecord, nullptr);
    out.opened = keys && records && putKey && putRecord;
    // Copies three columns of `from`, starting at `first`, into the three parameters of `to`.
    const auto copy = [](sqlite3_stmt* from, int first, sqlite3_stmt* to, int* count) {
        if (sqlite3_column_type(from, 1) != SQLITE_TEXT) return;  // not a row of a key
        for (int c = 0; c < 3; ++c)
            sqlite3_bind_value(to, c + 1, sqlite3_column_value(from, first + c));
        if (sqlite3_step(to) == SQLITE_DONE && sqlite3_changes(sqlite3_db_handle(to)) > 0) ++*count;
        sqlite3_reset(to);
    };
    if (out.opened) {
        const int rc = Transaction([&] {
            ReadEveryReadableRow(keys, [&](sqlite3_stmt* row) { copy(row, 1, putKey, &out.keys); });
            const bool whole = ReadEveryReadableRow(
                records, [&](sqlite3_stmt* row) { copy(row, 0, putRecord, &out.records); });
            // Records whose list lost its own row are still a list.
            int rc = sqlite3_exec(g_store.db,
                                  "INSERT OR IGNORE INTO kv(key, type, value)"
                                  " SELECT DISTINCT key, 5, NULL FROM records",
                                  nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK && !whole)
                rc = sqlite3_exec(g_store.db, "UPDATE kv SET value = NULL WHERE type = 5", nullptr,
                                  nullptr, nullptr);
            return rc;
        });
        if (rc != SQLITE_OK) out = Salvaged{true};
    }
    for (sqlite3_stmt* st : {keys, records, putKey, putRecord}) sqlite3_finalize(st);
    return out;
}

// What a fresh start is for: a damaged file, or a log beside it that does not belong to it.
enum class Cause { Damage, ForeignLog };

// Moves the file aside as it is on disk, log and all, and starts a fresh one at the same path
// with what can still be read from it; one line on stderr.
void StartFresh(const std::string& path, Cause cause = Cause::Damage) {
    CloseDb(Fold::Nothing);
    const bool hadLog = HasLog(path);
    const auto aside = MoveAside(path);
    if (!aside) return FallBackToMemory(path, "it is damaged and cannot be moved aside");
    const std::string problem = PrepareLocation(path);
    const OpenOutcome fresh =
        problem.empty() ? TryOpenDb(path) : OpenOutcome{OpenResult::Failed, 0};
    if (fresh.result != OpenResult::Ok)
        return FallBackToMemory(
            path, "it was damaged, kept as " + *aside + ", and a new one cannot be started");
    // A log of another file stays out; a log of this one holds its latest saves.
    const Salvaged got =
        Salvage(FileUri(*aside, cause == Cause::Damage && hadLog ? "mode=ro" : "immutable=1"));
    std::error_code ec;
    fs::remove(*aside + "-shm", ec);  // made by that read
    const std::string carried = std::to_string(got.keys) + " keys and " +
                                std::to_string(got.records) +
                                " records that could still be read were carried into it";
    if (cause == Cause::ForeignLog) {
        Log::UserError("Save file " + path + " had a log beside it that belongs to another file;" +
                       " both were kept as " + *aside + " and " + *aside +
                       "-wal, and the save goes on from the file alone (" + carried + ").");
    } else {
        Log::UserError("Save file " + path + " was damaged or unreadable; it was kept as " +
                       *aside + " and a new save file was started" +
                       (got.opened ? "; the " + carried + "." : "."));
    }
}

// A save folder that cannot be written (not even the log's shared-memory file can be made):
// the file's values are read into memory, played with and never written back.
void OpenReadOnly(const std::string& path) {
    TryOpenDb(":memory:");
    Salvaged got;
    if (HasLog(path)) got = Salvage(FileUri(path, "mode=ro"));
    if (!got.opened) got = Salvage(FileUri(path, "immutable=1"));
    Log::UserError("Save file " + path + " cannot be written (its folder is read-only); the game" +
                   " plays with the values saved in it and saves nothing this run.");
}

// With the effective ids (access() would ask with the real ones).
bool FolderReadOnly(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    return fs::exists(path, ec) &&
           ::faccessat(AT_FDCWD, parent.empty() ? "." : parent.c_str(), W_OK, AT_EACCESS) != 0;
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

// Whether the open file still starts as a database. With a write-ahead log, pages come from
// the log and the cache without the file being read again, so a file overwritten by another
// program would otherwise go unnoticed until the store closes, and take the saves made since.
bool FileReplaced() {
    if (g_store.path.empty()) return false;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(g_store.db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return false;
    static constexpr char kMagic[16] = "SQLite format 3";  // with its closing zero
    char header[16];
    // A file too short for a header is one that has only just been started.
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
    return std::memcmp(header, kMagic, sizeof header) != 0;
}

// Runs `op`, which returns a SQLite code; on damage it starts a fresh file and runs `op` once
// more there.
template <class Op>
int WithRecovery(Op&& op) {
    if (!EnsureOpen()) return SQLITE_CANTOPEN;
    int rc = FileReplaced() ? SQLITE_NOTADB : op();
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

template <class Body>
bool Commit(Body&& body) {
    const int rc = WithRecovery([&] { return Transaction(body); });
    if (rc != SQLITE_OK) ReportFailure("written", rc);
    return rc == SQLITE_OK;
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

bool IsList(sqlite3_stmt* row) { return TypeOf(row) == ValueType::List; }

// The id of the list's newest record, 0 for an empty list: a record appended takes a higher one.
std::int64_t LastRecord(const std::string& key, int* rc) {
    Use last(g_store.lastRecord);
    BindText(*last, 1, key);
    *rc = Done(sqlite3_step(*last));
    return sqlite3_column_int64(*last, 0);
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

std::optional<std::string> ReadText(sqlite3_stmt* row) {
    if (sqlite3_column_type(row, 1) != SQLITE_TEXT) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, 1)));
}

// A single value replaces whatever the key held, a list's records included.
int PutValue(const std::string& key, int type, const std::variant<std::int64_t, std::string>& v) {
    const int rc = DeleteRecords(key);
    if (rc != SQLITE_OK) return rc;
    return PutKey(key, static_cast<ValueType>(type), [&](sqlite3_stmt* s) {
        if (const auto* n = std::get_if<std::int64_t>(&v)) return sqlite3_bind_int64(s, 3, *n);
        const auto& text = std::get<std::string>(v);
        return sqlite3_bind_text(s, 3, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    });
}

// A new list; its row starts without a summary.
int PutList(const std::string& key, const nlohmann::json& records) {
    int rc = DeleteRecords(key);
    if (rc == SQLITE_OK) rc = PutKey(key, ValueType::List, BindNull);
    for (const auto& record : records) {
        if (rc != SQLITE_OK) break;
        rc = InsertRecord(key, record);
    }
    return rc;
}

int Append(const std::string& key, const nlohmann::json& record) {
    bool isList = false;
    int rc = Find(key, [&](sqlite3_stmt* row) { isList = IsList(row); });
    if (rc == SQLITE_OK && !isList) rc = PutList(key, nlohmann::json::array());
    return rc == SQLITE_OK ? InsertRecord(key, record) : rc;
}

// The summary is stamped with the newest record it covers: a record appended without a new
// summary moves past it (and a replaced list starts without one).
int PutSummary(const std::string& key, const nlohmann::json& summary) {
    int rc = SQLITE_OK;
    const std::int64_t last = LastRecord(key, &rc);
    if (rc != SQLITE_OK) return rc;
    const std::string text = nlohmann::json{{"last", last}, {"summary", summary}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    Use put(g_store.setSummary);
    BindText(*put, 1, key);
    BindText(*put, 2, text);
    return Done(sqlite3_step(*put));
}

bool IsArrayOfObjects(const nlohmann::json& records) {
    return records.is_array() &&
           std::all_of(records.begin(), records.end(), [](const auto& r) { return r.is_object(); });
}

}  // namespace

SaveStore::Writes& SaveStore::Writes::Bool(const std::string& key, bool value) {
    _steps.push_back({Kind::Value, key, static_cast<int>(ValueType::Bool), value ? 1 : 0, {}});
    return *this;
}

SaveStore::Writes& SaveStore::Writes::Int(const std::string& key, std::int32_t value) {
    _steps.push_back({Kind::Value, key, static_cast<int>(ValueType::Int), value, {}});
    return *this;
}

SaveStore::Writes& SaveStore::Writes::Long(const std::string& key, std::int64_t value) {
    _steps.push_back({Kind::Value, key, static_cast<int>(ValueType::Long), value, {}});
    return *this;
}

SaveStore::Writes& SaveStore::Writes::String(const std::string& key, const std::string& value) {
    _steps.push_back({Kind::Value, key, static_cast<int>(ValueType::String), value, {}});
    return *this;
}

SaveStore::Writes& SaveStore::Writes::List(const std::string& key, const nlohmann::json& records) {
    _steps.push_back({Kind::List, key, 0, {}, records});
    return *this;
}

SaveStore::Writes& SaveStore::Writes::Append(const std::string& key, const nlohmann::json& record) {
    _steps.push_back({Kind::Append, key, 0, {}, record});
    return *this;
}

SaveStore::Writes& SaveStore::Writes::Summary(const std::string& key,
                                              const nlohmann::json& summary) {
    _steps.push_back({Kind::Summary, key, 0, {}, summary});
    return *this;
}

bool SaveStore::Save(const Writes& writes) {
    for (const auto& step : writes._steps) {
        const bool shaped = step.kind == Writes::Kind::List     ? IsArrayOfObjects(step.data)
                            : step.kind == Writes::Kind::Append ? step.data.is_object()
                                                                : true;
        if (!shaped) {
            Log::Error("save of " + step.key + ": records must be JSON objects; nothing saved");
            return false;
        }
    }
    return Commit([&] {
        for (const auto& step : writes._steps) {
            int rc = SQLITE_OK;
            switch (step.kind) {
                case Writes::Kind::Value:
                    rc = PutValue(step.key, step.type, step.value);
                    break;
                case Writes::Kind::List:
                    rc = PutList(step.key, step.data);
                    break;
                case Writes::Kind::Append:
                    rc = Append(step.key, step.data);
                    break;
                case Writes::Kind::Summary:
                    rc = PutSummary(step.key, step.data);
                    break;
            }
            if (rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    });
}

bool SaveStore::Open(const std::string& path) {
    Close();
    if (FolderReadOnly(path)) {
        OpenReadOnly(path);
        return false;
    }
    const std::string problem = PrepareLocation(path);
    if (!problem.empty()) {
        FallBackToMemory(path, problem);
        return false;
    }
    if (HasLog(path) && !LogBelongs(path)) {
        StartFresh(path, Cause::ForeignLog);
        return isOpen();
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
    return LoadValue(key, ValueType::String, defaultValue, ReadText);
}

SaveStore::List SaveStore::LoadList(const std::string& key) {
    List list;
    int unreadable = 0;
    const int rc = WithRecovery([&] {
        list = List{};
        unreadable = 0;
        bool isList = false;
        int step = Find(key, [&](sqlite3_stmt* row) { isList = IsList(row); });
        if (step != SQLITE_OK || !isList) return step;
        Use select(g_store.selectRecords);
        BindText(*select, 1, key);
        while ((step = sqlite3_step(*select)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*select, 0));
            const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(*select, 0));
            auto record = nlohmann::json::parse(text, text + bytes, nullptr, false);
            if (record.is_object()) {
                list.records.push_back(std::move(record));
            } else {
                ++unreadable;
            }
        }
        if (step != SQLITE_DONE) return step;
        list.found = Found::Yes;
        return SQLITE_OK;
    });
    if (rc != SQLITE_OK) {
        ReportFailure("read", rc);
        return List{Found::Failed};
    }
    if (unreadable > 0 && !g_store.badRecordReported) {
        g_store.badRecordReported = true;
        Log::Warning("save store: skipped " + std::to_string(unreadable) +
                     " unreadable records of list " + key);
    }
    return list;
}

SaveStore::Summary SaveStore::LoadListSummary(const std::string& key) {
    Summary out;
    const int rc = WithRecovery([&] {
        out = Summary{};
        std::optional<nlohmann::json> kept;
        int step = Find(key, [&](sqlite3_stmt* row) {
            if (!IsList(row)) return;
            if (const auto text = ReadText(row))
                kept = nlohmann::json::parse(*text, nullptr, false);
        });
        if (step != SQLITE_OK || !kept || !kept->is_object()) return step;
        const auto last = kept->find("last");
        const auto summary = kept->find("summary");
        if (last == kept->end() || !last->is_number_integer() || summary == kept->end())
            return SQLITE_OK;
        const std::int64_t now = LastRecord(key, &step);
        if (step == SQLITE_OK && now == last->get<std::int64_t>()) {
            out.found = Found::Yes;
            out.summary = *summary;
        }
        return step;
    });
    if (rc != SQLITE_OK) {
        ReportFailure("read", rc);
        return Summary{Found::Failed, {}};
    }
    return out;
}

bool SaveStore::SaveBool(const std::string& key, bool value) {
    return Save(Writes().Bool(key, value));
}

bool SaveStore::SaveInt(const std::string& key, std::int32_t value) {
    return Save(Writes().Int(key, value));
}

bool SaveStore::SaveLong(const std::string& key, std::int64_t value) {
    return Save(Writes().Long(key, value));
}

bool SaveStore::SaveString(const std::string& key, const std::string& value) {
    return Save(Writes().String(key, value));
}

bool SaveStore::SaveList(const std::string& key, const nlohmann::json& records) {
    return Save(Writes().List(key, records));
}

bool SaveStore::AppendToList(const std::string& key, const nlohmann::json& record) {
    return Save(Writes().Append(key, record));
}

}  // namespace engine
