// The server's records when the file under them cannot be read: every read says so, none
// answers as if there were nothing to find (a player would be told their score is 0 or that
// they never logged in).
#include "server/db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using server::Database;
using server::DatabaseError;

TEST(DatabaseTest, AReadThatCannotBeMadeIsAnErrorNotNothingFound) {
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
    };
    const Damage damages[] = {
        {"a folder where the file was", [](const fs::path& p) { fs::create_directory(p); }},
        {"an empty file where the file was", [](const fs::path& p) { std::ofstream{p}; }},
    };
    struct Read {
        const char* what;
        std::function<void(Database&)> call;
    };
    const Read reads[] = {
        {"FindPlayer", [](Database& db) { db.FindPlayer(1); }},
        {"FindAccount", [](Database& db) { db.FindAccount("entry", "key"); }},
        {"LegacyAccounts", [](Database& db) { db.LegacyAccounts("entry"); }},
        {"CountLegacyAccounts", [](Database& db) { db.CountLegacyAccounts(); }},
        {"SomeLegacyHash", [](Database& db) { db.SomeLegacyHash(); }},
        {"FindRoom", [](Database& db) { db.FindRoom("AB12CD34"); }},
        {"FindOwnedRoom", [](Database& db) { db.FindOwnedRoom("AB12CD34", 1); }},
        {"TopScore", [](Database& db) { db.TopScore("2027-01-01", "2027-01-07"); }},
    };
    for (const Damage& damage : damages)
        for (const Read& read : reads) {
            SCOPED_TRACE(std::string(damage.what) + ": " + read.what);
            TempFolder folder{"db-read"};
            const fs::path file = folder.path() / "server.db";
            Database db;
            std::string error;
            ASSERT_TRUE(db.Open(file.string(), &error)) << error;
            // The reads open their own connections when first needed, after the damage.
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
            damage.apply(file);
            EXPECT_THROW(read.call(db), DatabaseError);
        }
}

}  // namespace
