/*
 * Runs the save store against real SQLite files in a temporary folder and checks what can be read
 * back after normal use, failed writes, damage and sudden death. Most tests open the store, save,
 * and then close and open it again, so that the values compared come from disk and not from
 * memory. The store, the clock and the environment are shared by the whole process, so the fixture
 * redirects them before a test and puts them back afterwards. Damage tests change the file's
 * bytes, capture stderr and expect a single line, and the fixed clock makes the names of files set
 * aside predictable. The kill tests fork a child that saves without end, so the store must be
 * closed in the parent before the fork.
 */
#include "engine/store/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/time/time.h"
#include "support/failing_reads.h"
#include "support/file_bytes.h"
#include "support/read_only_folder.h"
#include "support/temp_folder.h"

using engine::LocalClock;
using engine::SaveStore;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Overwrites `length` bytes at `offset` without truncating the file.
void Scribble(const fs::path& p, std::size_t offset, std::size_t length) {
    // Opening for output alone would empty the file; input and output together keep its length,
    // and need the file to exist.
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f << std::string(length, '\x5a');
}

// The records of a list, or the text "missing" or "failed" for what the read found instead.
json Stored(const std::string& key) {
    const SaveStore::List list = SaveStore::LoadList(key);
    switch (list.found) {
        case SaveStore::Found::Yes:
            return list.records;
        case SaveStore::Found::Missing:
            return "missing";
        case SaveStore::Found::Failed:
            return "failed";
    }
    // Reached just for a value outside the enumerators above. A JSON null equals neither a list
    // nor the two texts, so a comparison with one of them would fail.
    return nullptr;
}

// The mask keeps the set-user, set-group and sticky bits too, so a comparison with plain owner
// rights also fails when one of those is set.
fs::perms Mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

// Counts line ends, so a message without a final newline is not counted and empty text gives 0.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Matches the mark anywhere in the name, so a log set aside as "...-wal" would count as well.
// Subfolders are not searched.
std::vector<fs::path> DamagedFilesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".damaged-") != std::string::npos)
            out.push_back(e.path());
    return out;
}

// An identity of four keys, each telling which save wrote it.
SaveStore::Writes Identity(std::int32_t n) {
    const std::string tag = std::to_string(n);
    // Identity(7) gives 1007, "P7", 39 times 'p' and "7", and "20240307097". The padding keeps
    // "pass" at 40 characters whatever the length of the number, and a mix of two saves shows as
    // numbers that disagree.
    return SaveStore::Writes()
        .Long("playerID", 1000 + n)
        .String("playerName", "P" + tag)
        .String("pass", std::string(40 - tag.size(), 'p') + tag)
        .String("entry", "2024030709" + tag);
}

class StoreTest : public ::testing::Test {
  protected:
    // Must stay above dir, which is initialised from it: members are initialised in the order they
    // are declared.
    TempFolder folder{"store-test"};
    const fs::path dir = folder.path();
    fs::path file;
    std::optional<std::string> oldXdg, oldSavePath;

    // Copies the value, since a later setenv may invalidate the pointer from getenv. An unset
    // variable gives nullopt and an empty one an empty string, so that Restore can tell them
    // apart.
    static std::optional<std::string> Env(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& v) {
        if (v) {
            setenv(name, v->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    void SetUp() override {
        file = dir / "save.db";
        // Nothing here may reach the user's real data folder.
        oldXdg = Env("XDG_DATA_HOME");
        oldSavePath = Env("PAWSDROP_SAVE_PATH");
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        unsetenv("PAWSDROP_SAVE_PATH");
        // Files set aside are named after this moment, which is why the tests can expect
        // "damaged-20240307-090405".
        LocalClock::SetFixed(engine::LocalDateTime{2024, 3, 7, 9, 4, 5});
    }
    void TearDown() override {
        // The store is static, so a file left open here would still be open in the next test.
        SaveStore::Close();
        LocalClock::SetFixed(std::nullopt);
        Restore("XDG_DATA_HOME", oldXdg);
        Restore("PAWSDROP_SAVE_PATH", oldSavePath);
    }

    // A failed ASSERT in here leaves just this helper; the calling test runs on with the store
    // closed.
    void Reopen() {
        SaveStore::Close();
        ASSERT_TRUE(SaveStore::Open(file.string()));
    }
};

TEST_F(StoreTest, TypedValuesRoundTripAndSurviveReopening) {
    struct Case {
        std::string key;
        std::function<void()> save;
        std::function<void()> expectLoaded;
    };
    // The length is given because a plain C string would end at the zero byte and leave "a".
    const std::string withNul("a\0b", 3);
    const std::string big(100000, 'q');
    // The defaults passed to the loads differ from the saved values, so a load that fell back to
    // its default is noticed. The big long is 2^53 + 1, which a double cannot hold: a detour
    // through floating point would return a number ending in 992.
    const std::vector<Case> cases = {
        {"boolTrue", [] { SaveStore::SaveBool("boolTrue", true); },
         [] { EXPECT_TRUE(SaveStore::LoadBool("boolTrue", false)); }},
        {"boolFalse", [] { SaveStore::SaveBool("boolFalse", false); },
         [] { EXPECT_FALSE(SaveStore::LoadBool("boolFalse", true)); }},
        {"intMin", [] { SaveStore::SaveInt("intMin", std::numeric_limits<std::int32_t>::min()); },
         [] {
             EXPECT_EQ(SaveStore::LoadInt("intMin", 5), std::numeric_limits<std::int32_t>::min());
         }},
        {"intMax", [] { SaveStore::SaveInt("intMax", std::numeric_limits<std::int32_t>::max()); },
         [] {
             EXPECT_EQ(SaveStore::LoadInt("intMax", 5), std::numeric_limits<std::int32_t>::max());
         }},
        {"intZero", [] { SaveStore::SaveInt("intZero", 0); },
         [] { EXPECT_EQ(SaveStore::LoadInt("intZero", 5), 0); }},
        {"longBig", [] { SaveStore::SaveLong("longBig", 9'007'199'254'740'993LL); },
         [] { EXPECT_EQ(SaveStore::LoadLong("longBig", 1), 9'007'199'254'740'993LL); }},
        {"longMin",
         [] { SaveStore::SaveLong("longMin", std::numeric_limits<std::int64_t>::min()); },
         [] {
             EXPECT_EQ(SaveStore::LoadLong("longMin", 1), std::numeric_limits<std::int64_t>::min());
         }},
        {"stringEmpty", [] { SaveStore::SaveString("stringEmpty", ""); },
         [] { EXPECT_EQ(SaveStore::LoadString("stringEmpty", "dflt"), ""); }},
        {"stringJapanese", [] { SaveStore::SaveString("stringJapanese", "ねこ 猫 'quote\""); },
         [] { EXPECT_EQ(SaveStore::LoadString("stringJapanese", ""), "ねこ 猫 'quote\""); }},
        {"stringNul", [&] { SaveStore::SaveString("stringNul", withNul); },
         [&] { EXPECT_EQ(SaveStore::LoadString("stringNul", ""), withNul); }},
        {"stringBig", [&] { SaveStore::SaveString("stringBig", big); },
         [&] { EXPECT_EQ(SaveStore::LoadString("stringBig", ""), big); }},
        // A key is data, never part of a statement.
        {"x'); DROP TABLE kv; --", [] { SaveStore::SaveInt("x'); DROP TABLE kv; --", 3); },
         [] { EXPECT_EQ(SaveStore::LoadInt("x'); DROP TABLE kv; --", 0), 3); }},
    };
    ASSERT_TRUE(SaveStore::Open(file.string()));
    // The saves are finished before the first load, so a save that harmed another key, such as the
    // one whose key looks like SQL, shows up in the loop below.
    for (const auto& c : cases) c.save();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(SaveStore::HasKey(c.key));
        c.expectLoaded();
    }
    Reopen();
    for (const auto& c : cases) {
        SCOPED_TRACE("after reopening: " + c.key);
        c.expectLoaded();
    }
}

TEST_F(StoreTest, ValueOfAnotherTypeLoadsTheDefault) {
    ASSERT_TRUE(SaveStore::Open(file.string()));
    SaveStore::SaveInt("int", 7);
    SaveStore::SaveLong("long", 8);
    SaveStore::SaveBool("bool", true);
    SaveStore::SaveString("string", "9");
    SaveStore::AppendToList("list", json{{"a", 1}});

    // Values are not converted between types, even where they would fit: the int 7 does not load
    // as a long, nor as true.
    EXPECT_EQ(SaveStore::LoadLong("int", -1), -1);
    EXPECT_FALSE(SaveStore::LoadBool("int", false));
    EXPECT_EQ(SaveStore::LoadInt("long", -1), -1);
    EXPECT_EQ(SaveStore::LoadInt("bool", -1), -1);
    EXPECT_EQ(SaveStore::LoadInt("string", -1), -1);
    EXPECT_EQ(SaveStore::LoadString("int", "dflt"), "dflt");
    EXPECT_EQ(SaveStore::LoadString("list", "dflt"), "dflt");
    // A key that holds something other than a list counts as missing for a list read, not as
    // failed.
    EXPECT_EQ(Stored("string"), "missing");
    // The right type still loads.
    EXPECT_EQ(SaveStore::LoadInt("int", -1), 7);
    EXPECT_EQ(SaveStore::LoadString("string", ""), "9");
}

TEST_F(StoreTest, NeverSavedKeysLoadDefaults) {
    ASSERT_TRUE(SaveStore::Open(file.string()));
    EXPECT_FALSE(SaveStore::HasKey("nothing"));
    // The defaults here are not zero or empty, so they show that the caller's own value comes
    // back.
    EXPECT_TRUE(SaveStore::LoadBool("nothing", true));
    EXPECT_EQ(SaveStore::LoadInt("nothing", 42), 42);
    EXPECT_EQ(SaveStore::LoadLong("nothing", -42), -42);
    EXPECT_EQ(SaveStore::LoadString("nothing", "dflt"), "dflt");
    EXPECT_EQ(Stored("nothing"), "missing");
}

TEST_F(StoreTest, SaveListReplacesAndAppendToListAddsAtTheEnd) {
    ASSERT_TRUE(SaveStore::Open(file.string()));
    // A braced list of name and value pairs becomes a JSON object, which is what a record must be.
    // The score does not fit in 32 bits, so it also checks that large numbers survive the trip
    // through text.
    const json a{{"n", 1}, {"name", "ミケ"}, {"score", 9'000'000'000LL}};
    const json b{{"n", 2}, {"nested", {{"ok", true}, {"list", {1, 2, 3}}}}};
    const json c{{"n", 3}};

    // Appending to a key that was never saved starts its list.
    SaveStore::AppendToList("fresh", a);
    EXPECT_EQ(Stored("fresh"), json::array({a}));

    SaveStore::SaveList("games", json::array({a, b}));
    SaveStore::AppendToList("games", c);
    EXPECT_EQ(Stored("games"), json::array({a, b, c}));
    SaveStore::SaveList("games", json::array({c}));
    EXPECT_EQ(Stored("games"), json::array({c}));
    // An empty list is a stored value: it is found, with no records, and is not the same as a
    // missing key.
    SaveStore::SaveList("empty", json::array());
    EXPECT_EQ(Stored("empty"), json::array());

    // Malformed input is refused and leaves the list as it was.
    SaveStore::AppendToList("games", json::array({1}));
    // One bad element refuses the whole list, so the valid record before it is not stored either.
    SaveStore::SaveList("games", json::array({a, 5}));
    SaveStore::SaveList("games", a);
    EXPECT_EQ(Stored("games"), json::array({c}));

    // A key that changes type drops its old records for good.
    SaveStore::SaveInt("games", 4);
    // Saving the int removed the record c. The append that follows turns the key back into a list
    // holding b alone, and the int is gone in turn.
    EXPECT_EQ(Stored("games"), "missing");
    SaveStore::AppendToList("games", b);
    EXPECT_EQ(Stored("games"), json::array({b}));
    EXPECT_EQ(SaveStore::LoadInt("games", -1), -1);

    Reopen();
    EXPECT_EQ(Stored("games"), json::array({b}));
    EXPECT_EQ(Stored("fresh"), json::array({a}));
    EXPECT_EQ(Stored("empty"), json::array());
}

TEST_F(StoreTest, RecordWithInvalidUtf8IsStoredNotThrown) {
    ASSERT_TRUE(SaveStore::Open(file.string()));
    // The byte 0xff is not valid anywhere in UTF-8, and the JSON library throws by default when it
    // writes out such text.
    SaveStore::AppendToList("names", json{{"name", std::string("bad\xff")}});
    const json list = Stored("names");
    ASSERT_TRUE(list.is_array()) << list;
    ASSERT_EQ(list.size(), 1u);
    // Just the valid start is compared, which leaves open what stands in for the bad byte.
    EXPECT_TRUE(list[0]["name"].get<std::string>().starts_with("bad"));
}

TEST_F(StoreTest, SummaryCoversTheListOnlyAsItWasSavedWith) {
    ASSERT_TRUE(SaveStore::Open(file.string()));
    const json a{{"n", 1}}, b{{"n", 2}};
    // A summary that is missing and one that could not be read both become "none" here; the next
    // test tells them apart.
    const auto summary = [](const std::string& key) {
        const SaveStore::Summary s = SaveStore::LoadListSummary(key);
        return s.found == SaveStore::Found::Yes ? s.summary : json("none");
    };
    EXPECT_EQ(summary("games"), "none");
    // The sums add up the "n" of the records: 1 for a, then 3 once b is appended. List and summary
    // go in one save, so the summary belongs to the list as that save leaves it.
    ASSERT_TRUE(SaveStore::Save(
        SaveStore::Writes().List("games", json::array({a})).Summary("games", {{"sum", 1}})));
    EXPECT_EQ(summary("games"), json({{"sum", 1}}));
    ASSERT_TRUE(
        SaveStore::Save(SaveStore::Writes().Append("games", b).Summary("games", {{"sum", 3}})));
    EXPECT_EQ(summary("games"), json({{"sum", 3}}));
    Reopen();
    EXPECT_EQ(summary("games"), json({{"sum", 3}}));
    EXPECT_EQ(Stored("games"), json::array({a, b}));

    // Changes that bring no summary of their own leave none that is current.
    SaveStore::AppendToList("games", a);
    EXPECT_EQ(summary("games"), "none");
    // The list is now a, b, a, so its sum is 1 + 2 + 1 = 4. This gives it a summary again, so that
    // the next change has one to make stale.
    SaveStore::Save(SaveStore::Writes().Summary("games", {{"sum", 4}}));
    SaveStore::SaveList("games", json::array({a, b, a}));
    EXPECT_EQ(summary("games"), "none") << "a replaced list of the same length";
    SaveStore::Save(SaveStore::Writes().Summary("games", {{"sum", 4}}));
    SaveStore::SaveInt("games", 1);
    EXPECT_EQ(summary("games"), "none");
    // Only a list carries one.
    EXPECT_TRUE(SaveStore::Save(SaveStore::Writes().Summary("games", {{"sum", 5}})));
    // The summary sent to a key holding an int was ignored: the save reported success and the int
    // is unchanged.
    EXPECT_EQ(SaveStore::LoadInt("games", 0), 1);
    EXPECT_EQ(summary("games"), "none");
}

TEST_F(StoreTest, FailedReadIsToldApartFromAMissingKeyAndChangesNothing) {
    const json a{{"n", 1}}, b{{"n", 2}};
    struct Case {
        const char* name;
        std::function<json()> read;  // what the read found, as a text or the value
    };
    const Case cases[] = {
        {"list", [] { return Stored("games"); }},
        {"summary",
         [] {
             const SaveStore::Summary s = SaveStore::LoadListSummary("games");
             return s.found == SaveStore::Found::Failed ? json("failed") : s.summary;
         }},
    };
    FailingReads faults;
    // Locals are destroyed in reverse order, so this must be declared after faults. It also closes
    // the store when an ASSERT leaves the test early.
    const struct CloseFirst {
        ~CloseFirst() { SaveStore::Close(); }  // the file goes before the faults do
    } closeFirst;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SaveStore::Open(file.string()));
        ASSERT_TRUE(SaveStore::Save(
            SaveStore::Writes().List("games", json::array({a, b})).Summary("games", {{"sum", 3}})));
        // Set after the save, so that the first read inside c.read() is the one to meet it.
        faults.FailNext(1);
        ::testing::internal::CaptureStderr();
        const json failed = c.read();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Without this check, a fault that was never used could go unnoticed and spoil a later
        // read.
        EXPECT_EQ(faults.pending(), 0) << "the fault was never met";
        EXPECT_EQ(failed, "failed");
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find("could not be read"), std::string::npos) << err;

        // The same read now succeeds with its full contents: a failed read is not taken for
        // damage, so no data is dropped and no file is moved aside.
        EXPECT_EQ(Stored("games"), json::array({a, b}));
        EXPECT_EQ(SaveStore::LoadListSummary("games").summary, json({{"sum", 3}}));
        EXPECT_EQ(Stored("never"), "missing");
        EXPECT_TRUE(DamagedFilesIn(dir).empty());
        SaveStore::Close();
    }
}

// Installs `sql` (triggers) into the store's file through a connection of its own.
void AddTriggers(const fs::path& p, const char* sql) {
    // Triggers are part of the file's schema, so they also fire for the store's own connection,
    // which is open at the same time.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    // The message is allocated by SQLite and belongs to the caller. Freeing null, as after
    // success, does nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(StoreTest, ASaveThatFailsPartWayKeepsThePreviousValuesWhole) {
    const json x{{"n", 10}}, y{{"n", 11}};
    struct Case {
        const char* name;
        const char* triggers;
        std::function<bool()> save;
    };
    // RAISE(ABORT) undoes one statement but leaves the transaction open, so rows written earlier
    // in the same save vanish only if the store rolls back. The first trigger fires when the key
    // already has exactly one row, as when the second row of a list goes into an emptied key. The
    // second case blocks both inserts and updates of "pass", whichever the store uses.
    const Case cases[] = {
        {"the second row of a list",
         "CREATE TRIGGER fail BEFORE INSERT ON records"
         " WHEN (SELECT count(*) FROM records WHERE key = NEW.key) = 1"
         " BEGIN SELECT RAISE(ABORT, 'second row'); END;",
         [] {
             return SaveStore::SaveList("games", json::array({{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}));
         }},
        {"the third of four keys",
         "CREATE TRIGGER failInsert BEFORE INSERT ON kv WHEN NEW.key = 'pass'"
         " BEGIN SELECT RAISE(ABORT, 'pass'); END;"
         "CREATE TRIGGER failUpdate BEFORE UPDATE ON kv WHEN NEW.key = 'pass'"
         " BEGIN SELECT RAISE(ABORT, 'pass'); END;",
         [] { return SaveStore::Save(Identity(2)); }},
        {"the summary after its record",
         "CREATE TRIGGER fail BEFORE UPDATE ON kv WHEN NEW.type = 5 AND NEW.value IS NOT NULL"
         " BEGIN SELECT RAISE(ABORT, 'summary'); END;",
         [] {
             // The trigger passes an update that leaves the value null and stops one that fills
             // it, so the appended record has to disappear along with the refused summary.
             return SaveStore::Save(
                 SaveStore::Writes().Append("games", {{"n", 3}}).Summary("games", {{"sum", 2}}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closed before the file is removed. A new file also gets rid of the triggers of the case
        // before.
        SaveStore::Close();
        fs::remove(file);
        ASSERT_TRUE(SaveStore::Open(file.string()));
        // The records carry 10 and 11 and the identity 1, numbers the failing saves do not write
        // to those places, so a partly applied save cannot pass for the old state.
        ASSERT_TRUE(SaveStore::Save(
            Identity(1).List("games", json::array({x, y})).Summary("games", {{"sum", 1}})));
        AddTriggers(file, c.triggers);

        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.save());
        EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);

        // Read again from the file, so that the checks see what was committed.
        Reopen();
        EXPECT_EQ(Stored("games"), json::array({x, y}));
        EXPECT_EQ(SaveStore::LoadListSummary("games").summary, json({{"sum", 1}}));
        EXPECT_EQ(SaveStore::LoadLong("playerID", 0), 1001);
        EXPECT_EQ(SaveStore::LoadString("playerName", ""), "P1");
        EXPECT_EQ(SaveStore::LoadString("pass", ""), std::string(39, 'p') + "1");
        EXPECT_EQ(SaveStore::LoadString("entry", ""), "20240307091");
    }
}

// A healthy SQLite file that holds a table of another program. The store must set it aside whole
// and not add its own tables to it.
void MakeForeignDatabase(const fs::path& p) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE people(name TEXT); INSERT INTO people VALUES('x');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

json Games(int count) {
    // The padding makes the list fill many pages, and the differing "n" keeps the records
    // distinct, which the order check relies on.
    json records = json::array();
    for (int i = 0; i < count; ++i) records.push_back({{"n", i}, {"pad", std::string(100, 'p')}});
    return records;
}

void MakeStoreWithBrokenPage(const fs::path& p) {
    ASSERT_TRUE(SaveStore::Open(p.string()));
    SaveStore::SaveList("games", Games(300));
    SaveStore::Close();
    // The overwritten block, bytes 8192 to 12287, must lie inside the file. Otherwise the scribble
    // would lengthen the file and break none of its pages.
    ASSERT_GT(fs::file_size(p), 4u * 4096u);
    Scribble(p, 2 * 4096, 4096);
}

// Whether `found` holds only records of `all`, in their order.
bool InOrderFrom(const json& found, const json& all) {
    // The search goes on from the last match, so gaps are allowed but going back is not: records
    // 0, 2, 5 pass, while 2, 0 fails. An empty list passes, so the caller checks for that itself.
    auto at = all.begin();
    for (const auto& r : found) {
        at = std::find(at, all.end(), r);
        if (at == all.end()) return false;
    }
    return true;
}

TEST_F(StoreTest, DamagedFileIsKeptAsideAndAFreshOneStarts) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"garbage bytes",
         [](const fs::path& p) { WriteBytes(p, std::string(3000, '\x07') + "junk"); }},
        {"short garbage", [](const fs::path& p) { WriteBytes(p, "hello"); }},
        {"another program's database", MakeForeignDatabase},
        {"broken page", MakeStoreWithBrokenPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStore::Close();
        // Starting from an empty folder matters for the count at the end of the loop, which
        // expects a single file set aside.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.damage(file);
        // Taken before opening, since the store then moves this file away and puts a new one in
        // its place.
        const std::string oldBytes = ReadBytes(file);

        ::testing::internal::CaptureStderr();
        const bool opened = SaveStore::Open(file.string());
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(opened);
        EXPECT_EQ(Lines(err), 1) << err;
        const fs::path aside = dir / "save.db.damaged-20240307-090405";
        EXPECT_NE(err.find(aside.string()), std::string::npos) << err;
        EXPECT_EQ(ReadBytes(aside), oldBytes);
        // What a broken page leaves readable is carried over; the rest of these hold nothing.
        const json games = Stored("games");
        // Wrapped in a string because comparing two char pointers would compare addresses, not
        // text.
        if (std::string(c.name) == "broken page") {
            EXPECT_TRUE(games.is_array() && !games.empty() && InOrderFrom(games, Games(300)))
                << games.dump().substr(0, 200);
        } else {
            EXPECT_EQ(games, "missing");
        }
        // The fresh file must take saves and open again without a second file being set aside.
        SaveStore::SaveInt("after", 5);
        Reopen();
        EXPECT_EQ(SaveStore::LoadInt("after", 0), 5);
        EXPECT_EQ(DamagedFilesIn(dir).size(), 1u);
    }
}

TEST_F(StoreTest, DamageAsideNeverReplacesAnEarlierOne) {
    // The clock stands still, so the new damage gets exactly this name and finds it taken. It has
    // to move on to a name ending in "-2".
    const fs::path earlier = dir / "save.db.damaged-20240307-090405";
    WriteBytes(earlier, "older damage");
    WriteBytes(file, "newer damage, not a database at all");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(SaveStore::Open(file.string()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadBytes(earlier), "older damage");
    EXPECT_EQ(ReadBytes(dir / "save.db.damaged-20240307-090405-2"),
              "newer damage, not a database at all");
}

TEST_F(StoreTest, DamageFoundAfterOpeningMovesTheFileAsideOnce) {
    struct Case {
        const char* name;
        std::function<void()> firstCall;
    };
    const Case cases[] = {
        {"load", [] { SaveStore::LoadInt("kept", -1); }},
        {"save", [] { SaveStore::SaveInt("new", 3); }},
        {"append",
         [] {
             SaveStore::AppendToList("new", json{{"n", 3}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStore::Close();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_TRUE(SaveStore::Open(file.string()));
        // This save is still in the write-ahead log when the main file is overwritten below, which
        // is why the value can be recovered although the file is garbage.
        SaveStore::SaveInt("kept", 1);
        const std::string garbage(8192, '\x33');
        WriteBytes(file, garbage);

        ::testing::internal::CaptureStderr();
        // Whichever call comes first meets the damage and deals with it. The load after it must
        // find the fresh file in use, so the capture holds one line and not two.
        c.firstCall();
        // The value is still in the log, which goes aside with the file and is read from there.
        EXPECT_EQ(SaveStore::LoadInt("kept", -1), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_EQ(ReadBytes(dir / "save.db.damaged-20240307-090405"), garbage);
        EXPECT_TRUE(SaveStore::isOpen());
        SaveStore::SaveInt("later", 4);
        // Shows that the store carried on with a real file after the move, and not just in memory.
        Reopen();
        EXPECT_EQ(SaveStore::LoadInt("later", 0), 4);
        // A save that met the damage is not lost: it went to the fresh file.
        if (std::string(c.name) != "load") {
            EXPECT_TRUE(SaveStore::HasKey("new"));
        }
    }
}

// A save cut short (a full disk, a copy broken off): every key and record that a reader can
// still find in the cut file comes back, the identity above all, and the cut file is kept.
TEST_F(StoreTest, AFileCutToHalfItsLengthKeepsWhatCanStillBeRead) {
    ASSERT_TRUE(SaveStore::Open(file.string()));
    const json games = Games(400);
    ASSERT_TRUE(SaveStore::Save(
        Identity(7).Int("bgmVolume", 9).List("games", games).Summary("games", {{"sum", 400}})));
    // Closing folds the log into the main file, so the cut below hits the whole save and no log is
    // left to repair it from.
    SaveStore::Close();
    fs::resize_file(file, fs::file_size(file) / 2);
    const std::string cut = ReadBytes(file);

    // What a plain reader finds in the cut file, record by record.
    json readable = json::array();
    {
        sqlite3* db = nullptr;
        // With immutable=1 SQLite takes no locks and creates no log files, so this look at the cut
        // file leaves nothing behind for the store to trip over. The option is honoured only when
        // URI names are switched on.
        ASSERT_EQ(sqlite3_open_v2(("file:" + file.string() + "?immutable=1").c_str(), &db,
                                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                  SQLITE_OK);
        // A file shorter than its header says is read only with this.
        sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        sqlite3_stmt* one = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, "SELECT record FROM records WHERE id = ?1", -1, &one, nullptr),
            SQLITE_OK);
        // One lookup for each id, because a single scan would stop at the first lost page. The ids
        // run from 1 to 400 as the table was new and took 400 records.
        for (int id = 1; id <= 400; ++id) {
            sqlite3_bind_int(one, 1, id);
            if (sqlite3_step(one) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(one, 0));
                // The last argument turns exceptions off: text that does not parse gives a
                // discarded value, which is not an object and is skipped below.
                const json record =
                    json::parse(text, text + sqlite3_column_bytes(one, 0), nullptr, false);
                if (record.is_object()) readable.push_back(record);  // a whole record
            }
            // The statement must be reset before the next id can be bound, also after a step that
            // failed.
            sqlite3_reset(one);
        }
        // Finalized first, since sqlite3_close refuses to close a connection that still has
        // statements.
        sqlite3_finalize(one);
        sqlite3_close(db);
    }
    // These two bounds keep the test meaningful: with nothing readable, or nothing lost, the
    // comparison below would prove little.
    ASSERT_GT(readable.size(), 50u) << "the cut should leave records to find";
    ASSERT_LT(readable.size(), 400u) << "the cut should take records";

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(SaveStore::Open(file.string()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const fs::path aside = dir / "save.db.damaged-20240307-090405";
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find(aside.string()), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(aside), cut);

    EXPECT_EQ(SaveStore::LoadLong("playerID", 0), 1007);
    EXPECT_EQ(SaveStore::LoadString("playerName", ""), "P7");
    EXPECT_EQ(SaveStore::LoadString("pass", ""), std::string(39, 'p') + "7");
    EXPECT_EQ(SaveStore::LoadString("entry", ""), "20240307097");
    EXPECT_EQ(SaveStore::LoadInt("bgmVolume", 0), 9);
    // The store must recover exactly what the plain reader found, in the same order, with no
    // record lost or made up.
    EXPECT_EQ(Stored("games"), readable);
    // The kept sum covered records that are gone; it is summed afresh from what is left.
    EXPECT_EQ(SaveStore::LoadListSummary("games").found, SaveStore::Found::Missing);

    Reopen();
    EXPECT_EQ(SaveStore::LoadLong("playerID", 0), 1007);
    EXPECT_EQ(Stored("games"), readable);
    // The recovered list must still accept records at its end; 400 follows the last number that
    // Games(400) uses.
    SaveStore::AppendToList("games", {{"n", 400}});
    EXPECT_EQ(Stored("games").back(), json({{"n", 400}}));
}

// A log beside the file that is not the file's own: copied from another save, or left from
// later play after the player copied an older backup over the file. Replaying it would mix
// another file's pages into the save; it goes aside with the file, both exactly as on disk,
// and play goes on from the file alone.
TEST_F(StoreTest, ALogOfAnotherFileIsKeptAsideUnplayedAndTheFileGoesOn) {
    // The log of a save while it is in use, with `writes` in it.
    const auto logOf = [&](const fs::path& save, const SaveStore::Writes& writes) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(SaveStore::Open(save.string()));
        EXPECT_TRUE(SaveStore::Save(writes));
        // Read while the store is open: closing folds the log into the file and removes it.
        const std::string log = ReadBytes(save.string() + "-wal");
        SaveStore::Close();
        return log;
    };
    struct Case {
        const char* name;
        std::function<std::string()> makeLog;  // leaves the player's file with Identity(1)
    };
    const Case cases[] = {
        {"another save's log",
         [&] {
             // The other save's log is taken first, and then the player's file is made with
             // Identity(1), so file and log never belonged together.
             const std::string log = logOf(dir / "other.db", Identity(2));
             logOf(file, Identity(1));
             return log;
         }},
        {"a leftover log after a backup was copied over the file",
         [&] {
             logOf(file, Identity(1));
             const std::string backup = ReadBytes(file);
             // The same file moves on to Identity(2) with one more key, and then the backup
             // replaces it. The log kept from that later play no longer matches what the file
             // holds.
             const std::string log = logOf(file, Identity(2).Int("later", 1));
             WriteBytes(file, backup);
             return log;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStore::Close();
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string log = c.makeLog();
        ASSERT_GT(log.size(), 0u);
        // SQLite pairs a log with a file by its name alone, so under this name the log would be
        // taken as the file's own.
        WriteBytes(file.string() + "-wal", log);
        const std::string bytes = ReadBytes(file);

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(SaveStore::Open(file.string()));
        const std::string err = ::testing::internal::GetCapturedStderr();
        const fs::path aside = dir / "save.db.damaged-20240307-090405";
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find("belongs to another file"), std::string::npos) << err;
        EXPECT_NE(err.find(aside.string()), std::string::npos) << err;
        EXPECT_EQ(ReadBytes(aside), bytes);
        // The log keeps its ending after the new name, so the pair still fits together where it
        // was set aside.
        EXPECT_EQ(ReadBytes(aside.string() + "-wal"), log);

        // The log holds Identity(2), so 1002 here, or the key "later" below, would mean that it
        // had been replayed.
        EXPECT_EQ(SaveStore::LoadLong("playerID", 0), 1001);
        EXPECT_EQ(SaveStore::LoadString("playerName", ""), "P1");
        EXPECT_EQ(SaveStore::LoadString("pass", ""), std::string(39, 'p') + "1");
        EXPECT_FALSE(SaveStore::HasKey("later"));
        Reopen();
        EXPECT_EQ(SaveStore::LoadLong("playerID", 0), 1001);
    }
}

// A save folder that cannot be written: the file is read as it stands and played with, nothing
// is written (not even the log's files), and the player is told once.
TEST_F(StoreTest, AReadOnlyFolderIsPlayedFromAndNothingIsWritten) {
    ASSERT_TRUE(SaveStore::Open(file.string()));
    ASSERT_TRUE(SaveStore::Save(Identity(4).Int("bgmVolume", 7).List("games", Games(3))));
    SaveStore::Close();
    const std::string bytes = ReadBytes(file);
    std::string err;
    {
        // This object lives just while the store opens. The changes further down come after its
        // scope has ended and must still leave the file as it was, so what was decided at opening
        // holds until Close.
        ReadOnlyFolder readOnly(dir);
        ASSERT_TRUE(readOnly.ok());
        ::testing::internal::CaptureStderr();
        SaveStore::Open(file.string());
        err = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("read-only"), std::string::npos) << err;
    EXPECT_EQ(SaveStore::LoadLong("playerID", 0), 1004);
    EXPECT_EQ(SaveStore::LoadString("pass", ""), std::string(39, 'p') + "4");
    EXPECT_EQ(SaveStore::LoadInt("bgmVolume", 0), 7);
    EXPECT_EQ(Stored("games"), Games(3));
    // Changes hold for the run, quietly.
    ::testing::internal::CaptureStderr();
    // Success here means that the value is held for this run; it does not mean that it reached the
    // disk.
    EXPECT_TRUE(SaveStore::SaveInt("bgmVolume", 3));
    EXPECT_TRUE(SaveStore::AppendToList("games", {{"n", 3}}));
    EXPECT_EQ(SaveStore::LoadInt("bgmVolume", 0), 3);
    SaveStore::Close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Compared after Close, so a late write while closing would show too.
    EXPECT_EQ(ReadBytes(file), bytes);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // A log or its index file would add a second name to this list.
    EXPECT_EQ(names, std::vector<std::string>{"save.db"});
    Reopen();
    // The 3 saved during the run is gone and the 7 from the file is back.
    EXPECT_EQ(SaveStore::LoadInt("bgmVolume", 0), 7);
}

TEST_F(StoreTest, FoldersAndFileAreOwnerOnly) {
    // Neither "a" nor "b" exists yet, so opening has to create both, and with owner rights alone.
    const fs::path nested = dir / "a" / "b" / "save.db";
    ASSERT_TRUE(SaveStore::Open(nested.string()));
    SaveStore::SaveString("pass", "secret");
    EXPECT_EQ(Mode(dir / "a"), fs::perms::owner_all);
    EXPECT_EQ(Mode(dir / "a" / "b"), fs::perms::owner_all);
    EXPECT_EQ(Mode(nested), fs::perms::owner_read | fs::perms::owner_write);

    // A file left readable by others is closed up when opened.
    SaveStore::Close();
    // Replaces the rights with read and write for the owner and read for group and others, which
    // opening must narrow again without touching the contents.
    fs::permissions(nested, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    ASSERT_TRUE(SaveStore::Open(nested.string()));
    EXPECT_EQ(Mode(nested), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(SaveStore::LoadString("pass", ""), "secret");
}

TEST_F(StoreTest, OpenDefaultFollowsTheEnvironment) {
    struct Case {
        const char* app;
        const char* variable;  // null: use the data folder
        fs::path expected;
    };
    // The variable's name comes from the app's name: upper case, with the dash turned into an
    // underscore, so "my-game" reads MY_GAME_SAVE_PATH. The first case relies on SetUp having
    // unset the variable for "pawsdrop".
    const Case cases[] = {
        {"pawsdrop", nullptr, dir / "xdg" / "pawsdrop" / "save.db"},
        {"pawsdrop", "PAWSDROP_SAVE_PATH", dir / "elsewhere" / "mine.db"},
        {"my-game", "MY_GAME_SAVE_PATH", dir / "dashed.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        if (c.variable) setenv(c.variable, c.expected.c_str(), 1);
        EXPECT_TRUE(SaveStore::OpenDefault(c.app));
        EXPECT_EQ(SaveStore::path(), c.expected.string());
        EXPECT_TRUE(fs::exists(c.expected));
        SaveStore::Close();
        // Unset again so that it cannot steer a later case.
        if (c.variable) unsetenv(c.variable);
    }
}

TEST_F(StoreTest, UnopenableFileKeepsValuesInMemoryForTheRun) {
    // A plain file where a folder is needed makes the second path impossible to create. The first
    // path is itself a folder, so it cannot be opened as a file.
    WriteBytes(dir / "plainfile", "x");
    const fs::path cases[] = {dir, dir / "plainfile" / "save.db"};
    for (const auto& path : cases) {
        SCOPED_TRACE(path.string());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveStore::Open(path.string()));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_FALSE(SaveStore::isOpen());
        // The store is not open, yet saves and loads work from memory until Close, after which the
        // load returns its default of 0.
        SaveStore::SaveInt("volume", 3);
        SaveStore::AppendToList("games", json{{"n", 1}});
        EXPECT_EQ(SaveStore::LoadInt("volume", 0), 3);
        EXPECT_EQ(Stored("games"), json::array({json{{"n", 1}}}));
        SaveStore::Close();
        EXPECT_EQ(SaveStore::LoadInt("volume", 0), 0);
    }
    // A path that cannot be opened is not damage, so nothing may be renamed.
    EXPECT_TRUE(DamagedFilesIn(dir).empty());
}

// Runs `save(n)` for n = 0, 1, 2 ... in a child process on `file`, which reports each n once
// its save has returned, and kills the child with SIGKILL `delay` after the `count`th report.
// Returns every n reported, the ones still in the pipe included.
std::vector<std::int32_t> SaveUntilKilled(const fs::path& file, std::size_t count,
                                          const std::function<void(std::int32_t)>& save,
                                          std::chrono::microseconds delay = {}) {
    std::vector<std::int32_t> reported;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return reported;
    // The store must be closed at this point, since an SQLite connection may not be carried across
    // a fork.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process. The codes 2 and 3 show up in the status check at the end.
        if (!SaveStore::Open(file.string())) _exit(2);
        for (std::int32_t n = 0;; ++n) {
            save(n);
            // Written after the save has returned, so a number in the pipe stands for a finished
            // save. The reverse does not hold: the kill can land between the save and its report.
            if (write(pipeFds[1], &n, sizeof n) != sizeof n) _exit(3);
        }
    }
    // The parent must give up its own writing end, or its reads would never see the end of the
    // pipe once the child is dead.
    close(pipeFds[1]);
    std::int32_t n = 0;
    while (reported.size() < count && read(pipeFds[0], &n, sizeof n) == sizeof n)
        reported.push_back(n);
    // The child goes on saving during this wait, which moves the kill to another point within a
    // save.
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
    while (read(pipeFds[0], &n, sizeof n) == sizeof n) reported.push_back(n);
    close(pipeFds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // Fails if the child ended by itself, for example because it could not open the file.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    return reported;
}

TEST_F(StoreTest, EveryReportedAppendSurvivesSigkill) {
    // Creates the file beforehand, so the child begins with a store that is already set up.
    ASSERT_TRUE(SaveStore::Open(file.string()));
    SaveStore::Close();
    const auto reported = SaveUntilKilled(file, 200, [](std::int32_t n) {
        SaveStore::AppendToList("runs", json{{"n", n}, {"pad", std::string(300, 'r')}});
    });
    ASSERT_GE(reported.size(), 200u);

    ::testing::internal::CaptureStderr();
    // The killed child never closed the store, so this opening has to recover from the log it
    // left, without a message and without calling it damage.
    ASSERT_TRUE(SaveStore::Open(file.string()));
    const json list = Stored("runs");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(DamagedFilesIn(dir).empty());
    ASSERT_TRUE(list.is_array()) << list;
    // Every returned append is there, in order; at most the one in flight comes on top.
    ASSERT_GE(list.size(), reported.size());
    // The extra one is an append that was saved but killed before its report.
    EXPECT_LE(list.size(), reported.size() + 1);
    for (std::size_t i = 0; i < reported.size(); ++i) {
        // The reports count up from 0 without gaps, so position i in the list must hold record i.
        ASSERT_EQ(reported[i], static_cast<std::int32_t>(i));
        ASSERT_EQ(list[i]["n"], reported[i]);
    }
}

TEST_F(StoreTest, KeysSavedTogetherSurviveSigkillAllFromOneSave) {
    // Kills land anywhere in a save: a few rounds, each killed at a random moment.
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> delay(0, 8000);
    // The rounds share one file, and in each of them the child starts again at 0, writing over the
    // identity left by the round before.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const auto reported = SaveUntilKilled(
            file, 10, [](std::int32_t n) { SaveStore::Save(Identity(n)); },
            std::chrono::microseconds(delay(random)));
        ASSERT_GE(reported.size(), 10u);

        ASSERT_TRUE(SaveStore::Open(file.string()));
        const std::int64_t id = SaveStore::LoadLong("playerID", 0);
        // Works back from the id to the save that wrote it: 1012 gives 12, and then the other keys
        // must read "P12", 38 times 'p' and "12", and "202403070912". A key from a neighbouring
        // save would not match.
        const auto n = static_cast<std::int32_t>(id - 1000);
        EXPECT_GE(n, reported.back()) << "a returned save was lost";
        EXPECT_LE(n, reported.back() + 1);
        const std::string tag = std::to_string(n);
        EXPECT_EQ(SaveStore::LoadString("playerName", ""), "P" + tag);
        EXPECT_EQ(SaveStore::LoadString("pass", ""), std::string(40 - tag.size(), 'p') + tag);
        EXPECT_EQ(SaveStore::LoadString("entry", ""), "2024030709" + tag);
        // Needed before the next round forks.
        SaveStore::Close();
    }
}

}  // namespace
