/*
 * Stores accounts, rooms and results by running short bound SQL statements on SQLite connections.
 * Open has to succeed first: it sets the path that pooled readers open later, then creates the
 * tables and upgrades older files. From then on a write locks the single writer connection and
 * reports failure through its return value, while a lookup borrows a Reader, steps a Statement and
 * throws DatabaseError when the read fails. Changes that touch two tables run inside one
 * transaction, so readers see both or neither.
 */
#include "server/db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace server {
namespace {

// One prepared statement; values are bound by position, so request text never becomes SQL.
class Statement {
  public:
    // A failed prepare is remembered as a null statement: Bind then does nothing and Step returns
    // SQLITE_ERROR, so the failure surfaces once, at Run or Read. The SQL text is needed only
    // during this call, which is why callers may pass c_str() of a temporary.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr) != SQLITE_OK) _stmt = nullptr;
    }
    // Finalizing also ends a read that stopped at its first row. In the read methods the Statement
    // is declared after the Reader, so it is destroyed first and the connection goes back to the
    // pool with no statement open.
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return _stmt != nullptr; }
    // Each call fills the next "?", counted from 1, so the order of the Bind calls must match the
    // SQL. SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the call.
    // An empty string is stored as '' and not as NULL.
    Statement& Bind(const std::string& text) {
        if (_stmt)
            sqlite3_bind_text(_stmt, ++_index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(std::int64_t value) {
        if (_stmt) sqlite3_bind_int64(_stmt, ++_index, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return _stmt ? sqlite3_step(_stmt) : SQLITE_ERROR; }
    // SQLITE_ROW or SQLITE_DONE; a read that fails throws, so it never passes for "nothing found".
    int Read() {
        const int rc = Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw DatabaseError("a read of the records failed");
        return rc;
    }
    // Meant for statements that return no rows: a SQLITE_ROW result would count as failure here.
    // True does not mean that a row changed; callers that care also check sqlite3_changes.
    bool Run() { return Step() == SQLITE_DONE; }
    std::int64_t Int(int column) const { return sqlite3_column_int64(_stmt, column); }
    // NULL reads as an empty string. The text is fetched before its length because
    // sqlite3_column_bytes must describe the converted text, and using that length keeps embedded
    // zero bytes.
    std::string Text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(_stmt, column)))
                 : std::string();
    }

  private:
    sqlite3_stmt* _stmt = nullptr;
    int _index = 0;
};

// Runs at each Open, but IF NOT EXISTS leaves an existing table as it is, so a new column needs a
// step in Migrate as well. UNIQUE on rooms.number is what makes AddRoom fail for a number already
// taken.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    entry TEXT NOT NULL,
    pass_hash TEXT NOT NULL,
    os TEXT NOT NULL,
    lang TEXT NOT NULL,
    room_no TEXT,
    code TEXT,
    pass_key TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS players_entry ON players(entry);
CREATE INDEX IF NOT EXISTS players_room ON players(room_no);
CREATE TABLE IF NOT EXISTS rooms (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    number TEXT NOT NULL UNIQUE,
    owner_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    explanation TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS scores (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    player_id INTEGER NOT NULL,
    day TEXT NOT NULL,
    score INTEGER NOT NULL,
    block INTEGER NOT NULL,
    play_time INTEGER NOT NULL,
    max_combo INTEGER NOT NULL,
    create_block INTEGER NOT NULL,
    erase_block INTEGER NOT NULL,
    cucumber INTEGER NOT NULL,
    shake INTEGER NOT NULL,
    ver TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS scores_day ON scores(day, score);
)sql";

// The best score of each day, kept with every upload, so that a week's or a month's top is at
// most 31 rows away however many results there are.
const char* kDayTops = R"sql(
CREATE TABLE day_tops (day TEXT PRIMARY KEY, score INTEGER NOT NULL);
INSERT INTO day_tops(day, score) SELECT day, MAX(score) FROM scores GROUP BY day;
)sql";

}  // namespace

bool EnsurePrivateFolderFor(const std::string& filePath, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(filePath).parent_path();
    // A bare file name such as "x.db" has no parent, so there is nothing to create.
    if (folder.empty()) return true;
    std::error_code ec;
    // Walk down so that every folder made here, not only the last, is owner-only.
    fs::path path;
    // For "a/b/x.db" this visits "a", then "a/b". A folder that already exists keeps its
    // permissions; only those created here are restricted.
    for (const auto& part : folder) {
        path /= part;
        if (fs::exists(path, ec)) continue;
        if (!fs::create_directory(path, ec)) {
            if (error) *error = "cannot create " + path.string() + ": " + ec.message();
            return false;
        }
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return true;
}

// A read connection from the pool for one call, given back when the call ends.
class Database::Reader {
  public:
    explicit Reader(Database& db) : _db(db), _connection(db.TakeReader()) {
        // Throwing from the constructor means the destructor does not run, so no null connection
        // is handed back.
        if (!_connection) throw DatabaseError("no connection to read the records with");
    }
    // Also runs when Read throws, so a failed query does not drain the pool.
    ~Reader() { _db.GiveBack(_connection); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    operator sqlite3*() const { return _connection; }

  private:
    Database& _db;
    sqlite3* _connection;
};

// Closes only the readers lying idle in the pool, so every call must have ended before the
// Database is destroyed.
Database::~Database() {
    for (sqlite3* r : _readers) sqlite3_close(r);
    if (_db) sqlite3_close(_db);
}

sqlite3* Database::OpenConnection(std::string* error) {
    sqlite3* c = nullptr;
    if (sqlite3_open_v2(_path.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It carries the error message,
        // so it is read before the close, and it must still be closed; closing null does nothing.
        if (error)
            *error = "cannot open " + _path + ": " + (c ? sqlite3_errmsg(c) : "out of memory");
        sqlite3_close(c);
        return nullptr;
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(c, 5000);
    return c;
}

sqlite3* Database::TakeReader() {
    {
        // The lock covers only the pool itself and is released before a new connection is opened,
        // so a slow open does not hold up other readers.
        std::lock_guard lock(_poolMutex);
        if (!_readers.empty()) {
            sqlite3* r = _readers.back();
            _readers.pop_back();
            return r;
        }
    }
    // The pool has no upper limit: it grows to the largest number of reads that ran at once, and
    // those connections stay open until the Database is destroyed.
    sqlite3* r = OpenConnection(nullptr);
    if (r) sqlite3_exec(r, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    return r;
}

void Database::GiveBack(sqlite3* reader) {
    if (!reader) return;
    std::lock_guard lock(_poolMutex);
    _readers.push_back(reader);
}

bool Database::Open(const std::string& path, std::string* error) {
    // The reason is passed in as a finished string, so a message taken from sqlite3_errmsg(_db) is
    // already copied when the connection closes.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (_db) sqlite3_close(_db);
        _db = nullptr;
        return false;
    };
    if (!EnsurePrivateFolderFor(path, error)) return false;
    // Made owner-only before SQLite opens it; its WAL and index files copy these permissions.
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // Without O_TRUNC an existing database keeps its contents. The mode given to open applies only
    // to a newly created file, so fchmod is needed to restrict one that was already there.
    if (fd < 0) return fail("cannot open " + path);
    ::fchmod(fd, 0600);
    ::close(fd);
    // Must be set before OpenConnection, which reads it here and again for each pooled reader.
    _path = path;
    _db = OpenConnection(error);
    if (!_db) return false;
    // The order matters: the journal mode cannot change inside a transaction, and Migrate alters
    // players and reads scores, so the schema has to exist first.
    if (!Exec(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;") ||
        !Exec(kSchema) || !Migrate())
        return fail(path + " is not a usable database: " + sqlite3_errmsg(_db));
    return true;
}

// Columns that later versions added, for files made before them.
bool Database::Migrate() {
    // A new file already has both columns from the schema and skips the ALTER. Rows in an older
    // file get NULL, which marks an account as legacy while its pass_key is unset. The names are
    // joined into the SQL because an identifier cannot be bound; both are constants.
    for (const char* column : {"code", "pass_key"}) {
        Statement has(_db, "SELECT 1 FROM pragma_table_info('players') WHERE name = ?");
        if (has.Bind(std::string(column)).Step() == SQLITE_ROW) continue;
        if (!Exec((std::string("ALTER TABLE players ADD COLUMN ") + column + " TEXT").c_str()))
            return false;
    }
    Statement tops(_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'day_tops'");
    // The table is filled from scores only when it is created. Later opens do not recompute it, so
    // whatever adds scores must update day_tops too, as AddScore does.
    if (tops.Step() != SQLITE_ROW && !Exec(kDayTops)) return false;
    // Old accounts have no keyed hash yet (NULL), and NULLs never clash.
    return Exec("CREATE UNIQUE INDEX IF NOT EXISTS players_login ON players(entry, pass_key)");
}

// Works on the writer connection, so once the database is open the caller must hold _writeMutex.
// The text may hold several statements; execution stops at the first that fails.
bool Database::Exec(const char* sql) {
    return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {
// ReadPlayer picks these columns by position, so the two must change together. Callers append
// their WHERE directly, hence the trailing space.
constexpr const char* kPlayerColumns =
    "SELECT id, pass_hash, COALESCE(room_no, ''), COALESCE(code, '') FROM players ";

PlayerRow ReadPlayer(const Statement& s) { return {s.Int(0), s.Text(1), s.Text(2), s.Text(3)}; }
}  // namespace

std::optional<std::int64_t> Database::AddPlayer(const std::string& name, const std::string& entry,
                                                const std::string& passKey, const std::string& os,
                                                const std::string& lang) {
    {
        std::lock_guard lock(_writeMutex);
        // OR IGNORE turns a clash on (entry, pass_key) into a successful insert of nothing. The id
        // is therefore looked up afterwards, since the last inserted row id would belong to some
        // earlier insert.
        Statement s(_db,
                    "INSERT OR IGNORE INTO players(name, entry, pass_hash, pass_key, os, lang) "
                    "VALUES(?, ?, '', ?, ?, ?)");
        if (!s.Bind(name).Bind(entry).Bind(passKey).Bind(os).Bind(lang).Run()) return std::nullopt;
    }
    // The insert has committed by now, so a pooled reader sees it. The lookup can still throw
    // DatabaseError although the account was stored.
    const auto row = FindAccount(entry, passKey);
    if (!row) return std::nullopt;
    return row->id;
}

std::optional<PlayerRow> Database::FindAccount(const std::string& entry,
                                               const std::string& passKey) {
    Reader r(*this);
    // The players_login index allows at most one match. A legacy account has a NULL pass_key,
    // which equals nothing, so it is not found here.
    Statement s(r, (std::string(kPlayerColumns) + "WHERE entry = ? AND pass_key = ?").c_str());
    s.Bind(entry).Bind(passKey);
    if (s.Read() != SQLITE_ROW) return std::nullopt;
    return ReadPlayer(s);
}

std::vector<PlayerRow> Database::LegacyAccounts(const std::string& entry) {
    Reader r(*this);
    std::vector<PlayerRow> rows;
    Statement s(r, (std::string(kPlayerColumns) +
                    "WHERE entry = ? AND pass_key IS NULL AND pass_hash <> '' ORDER BY id")
                       .c_str());
    s.Bind(entry);
    while (s.Read() == SQLITE_ROW) rows.push_back(ReadPlayer(s));
    return rows;
}

std::int64_t Database::CountLegacyAccounts() {
    Reader r(*this);
    Statement s(r, "SELECT count(*) FROM players WHERE pass_key IS NULL AND pass_hash <> ''");
    return s.Read() == SQLITE_ROW ? s.Int(0) : 0;
}

std::string Database::SomeLegacyHash() {
    Reader r(*this);
    Statement s(r,
                "SELECT pass_hash FROM players WHERE pass_key IS NULL AND pass_hash <> '' "
                "ORDER BY id LIMIT 1");
    return s.Read() == SQLITE_ROW ? s.Text(0) : std::string();
}

bool Database::SetPassKey(std::int64_t id, const std::string& passKey) {
    std::lock_guard lock(_writeMutex);
    // The IS NULL condition lets an account move only once: a second call changes no row and
    // returns false. If another account already has this entry and key, the unique index rejects
    // the update and the slow hash stays.
    Statement s(
        _db, "UPDATE players SET pass_key = ?, pass_hash = '' WHERE id = ? AND pass_key IS NULL");
    return s.Bind(passKey).Bind(id).Run() && sqlite3_changes(_db) == 1;
}

std::optional<PlayerRow> Database::FindPlayer(std::int64_t id) {
    Reader r(*this);
    Statement s(r, (std::string(kPlayerColumns) + "WHERE id = ?").c_str());
    s.Bind(id);
    if (s.Read() != SQLITE_ROW) return std::nullopt;
    return ReadPlayer(s);
}

bool Database::SetPlayerName(std::int64_t id, const std::string& name) {
    std::lock_guard lock(_writeMutex);
    Statement s(_db, "UPDATE players SET name = ? WHERE id = ?");
    // sqlite3_changes describes the connection's latest change, so it is read while the lock is
    // held. It counts matched rows, so saving the same name again still returns true; false means
    // no such player or a failed write.
    return s.Bind(name).Bind(id).Run() && sqlite3_changes(_db) == 1;
}

bool Database::SetPlayerCode(std::int64_t id, const std::string& code) {
    std::lock_guard lock(_writeMutex);
    Statement s(_db, "UPDATE players SET code = ? WHERE id = ?");
    return s.Bind(code).Bind(id).Run() && sqlite3_changes(_db) == 1;
}

bool Database::SetPlayerRoom(std::int64_t id, const std::string& roomNo) {
    std::lock_guard lock(_writeMutex);
    // NULLIF stores an empty number as NULL, the same value DeleteRoom leaves behind. Unlike
    // SetPlayerName, this returns true even when no player has the id.
    Statement s(_db, "UPDATE players SET room_no = NULLIF(?, '') WHERE id = ?");
    return s.Bind(roomNo).Bind(id).Run();
}

bool Database::JoinRoom(std::int64_t id, const std::string& roomNo) {
    std::lock_guard lock(_writeMutex);
    // The check and the update are one statement, so a DeleteRoom cannot slip in between and leave
    // the player in a room that is gone. The number is bound twice, once for each use.
    Statement s(_db,
                "UPDATE players SET room_no = ? WHERE id = ? "
                "AND EXISTS(SELECT 1 FROM rooms WHERE number = ?)");
    return s.Bind(roomNo).Bind(id).Bind(roomNo).Run() && sqlite3_changes(_db) == 1;
}

std::optional<std::int64_t> Database::AddRoom(const std::string& number, std::int64_t owner,
                                              const std::string& name,
                                              const std::string& explanation,
                                              const std::string& passwordHash) {
    std::lock_guard lock(_writeMutex);
    // IMMEDIATE takes SQLite's write lock at once, so a busy file fails here, before there is
    // anything to undo.
    if (!Exec("BEGIN IMMEDIATE")) return std::nullopt;
    Statement add(_db,
                  "INSERT INTO rooms(number, owner_id, name, explanation, password_hash) "
                  "VALUES(?, ?, ?, ?, ?)");
    Statement join(_db, "UPDATE players SET room_no = ? WHERE id = ?");
    if (!add.Bind(number).Bind(owner).Bind(name).Bind(explanation).Bind(passwordHash).Run()) {
        Exec("ROLLBACK");
        return std::nullopt;
    }
    const std::int64_t id = sqlite3_last_insert_rowid(_db);
    // A failed COMMIT can leave the transaction open, and the next BEGIN on this shared connection
    // would then fail, so that path rolls back as well.
    if (!join.Bind(number).Bind(owner).Run() || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return std::nullopt;
    }
    return id;
}

std::optional<RoomRow> Database::FindRoom(const std::string& number) {
    Reader r(*this);
    Statement s(r, "SELECT id, number, owner_id, password_hash FROM rooms WHERE number = ?");
    s.Bind(number);
    if (s.Read() != SQLITE_ROW) return std::nullopt;
    return RoomRow{s.Int(0), s.Text(1), s.Int(2), s.Text(3)};
}

std::optional<RoomRow> Database::FindOwnedRoom(const std::string& number, std::int64_t owner) {
    Reader r(*this);
    Statement s(r,
                "SELECT id, number, owner_id, password_hash FROM rooms "
                "WHERE number = ? AND owner_id = ?");
    s.Bind(number).Bind(owner);
    if (s.Read() != SQLITE_ROW) return std::nullopt;
    return RoomRow{s.Int(0), s.Text(1), s.Int(2), s.Text(3)};
}

bool Database::DeleteRoom(const std::string& number) {
    std::lock_guard lock(_writeMutex);
    if (!Exec("BEGIN IMMEDIATE")) return false;
    Statement members(_db, "UPDATE players SET room_no = NULL WHERE room_no = ?");
    Statement room(_db, "DELETE FROM rooms WHERE number = ?");
    // A number that matches no room still returns true: both statements succeed with no rows
    // changed. False means only that the transaction failed.
    if (!members.Bind(number).Run() || !room.Bind(number).Run() || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return false;
    }
    return true;
}

bool Database::AddScore(const ScoreRow& r) {
    std::lock_guard lock(_writeMutex);
    if (!Exec("BEGIN IMMEDIATE")) return false;
    // Keeps the day's maximum: with 1200 stored, an upload of 900 leaves 1200 and one of 1500
    // replaces it. The bare score is the stored value, excluded.score the new one.
    Statement top(_db,
                  "INSERT INTO day_tops(day, score) VALUES(?, ?) "
                  "ON CONFLICT(day) DO UPDATE SET score = MAX(score, excluded.score)");
    Statement s(_db,
                "INSERT INTO scores(player_id, day, score, block, play_time, max_combo, "
                "create_block, erase_block, cucumber, shake, ver) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The eleven values follow the column list above; swapping two integers would raise no error
    // and store them in the wrong columns.
    s.Bind(r.playerId)
        .Bind(r.day)
        .Bind(r.score)
        .Bind(r.block)
        .Bind(r.playTime)
        .Bind(r.maxCombo)
        .Bind(r.createBlock)
        .Bind(r.eraseBlock)
        .Bind(r.cucumber)
        .Bind(r.shake)
        .Bind(r.ver);
    // The result and the day's top commit together, so TopScore cannot miss a stored result or
    // report one that was rolled back.
    if (!s.Run() || !top.Bind(r.day).Bind(r.score).Run() || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return false;
    }
    return true;
}

std::int64_t Database::TopScore(const std::string& firstDay, const std::string& lastDay) {
    Reader r(*this);
    // BETWEEN includes both days and compares them as text, which follows the calendar only
    // because months and days are zero-padded: "09" sorts before "10", but "9" would not. With no
    // rows in range MAX gives NULL, which COALESCE turns into 0; a first day after the last gives
    // 0 too.
    Statement s(r, "SELECT COALESCE(MAX(score), 0) FROM day_tops WHERE day BETWEEN ? AND ?");
    s.Bind(firstDay).Bind(lastDay);
    return s.Read() == SQLITE_ROW ? s.Int(0) : 0;
}

}  // namespace server
