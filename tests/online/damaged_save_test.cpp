// A player whose save was damaged between two starts keeps their account: the next start reads
// the old identity and only logs in with it, and the server sees no new registration. With the
// real store, the save data loading it and the account flow against our server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "engine/store/store.h"
#include "globals/save_data.h"
#include "online/name_entry.h"
#include "scenes/title_windows.h"
#include "support/file_bytes.h"
#include "support/live_server.h"
#include "support/read_only_folder.h"

using engine::SaveStore;
namespace fs = std::filesystem;

namespace {

class DamagedSaveTest : public OnlineFixture {
  protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        SaveStore::Close();
    }

    // One start as far as the account: the save data loads the store into Bridge, then the
    // account flow runs until its login has completed.
    void Start() {
        bool done = false;
        LoadScene("1_Title", [] {
            engine::GameObject::Create("SaveData").AddComponent<SaveData>();
            BuildNameEntry();
        });
        auto* entry = engine::GameObject::Find("NameEntry")->GetComponent<NameEntry>();
        entry->SetNameEntry();
        entry->complete = [&](bool) { done = true; };
        ASSERT_TRUE(FramesUntil([&] { return done; }));
        ASSERT_TRUE(FramesUntilIdle());
    }

    // The accounts our server holds.
    int Accounts() const {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2((dir / "server.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM players", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return count;
    }

    // The log of the save at `file` while it is open, with `writes` in it.
    static std::string LogWith(const fs::path& file, const SaveStore::Writes& writes) {
        EXPECT_TRUE(SaveStore::Open(file.string()));
        EXPECT_TRUE(SaveStore::Save(writes));
        const std::string log = ReadBytes(file.string() + "-wal");
        SaveStore::Close();
        return log;
    }

    // A folder of its own, so that it can be made read-only alone.
    TempFolder saveFolder{"player"};
    const fs::path saveDir = saveFolder.path();
    const fs::path save = saveDir / "save.db";
};

TEST_F(DamagedSaveTest, TheNextStartKeepsTheAccount) {
    struct Case {
        const char* name;
        // Damages the closed save; true when the game should keep it aside as it then is.
        std::function<bool()> damage;
        const char* told;  // in the one line on stderr
    };
    const Case cases[] = {
        {"cut to half its length",
         [this] {
             fs::resize_file(save, fs::file_size(save) / 2);
             return true;
         },
         "was damaged"},
        {"a read-only folder", [] { return false; }, "read-only"},
        {"another save's log beside it",
         [this] {
             const std::string log = LogWith(dir / "other.db", SaveStore::Writes()
                                                                   .Long("playerID", 999)
                                                                   .String("pass", "otherpass")
                                                                   .String("entry", "1"));
             WriteBytes(save.string() + "-wal", log);
             return true;
         },
         "belongs to another file"},
        {"a leftover log after a backup was copied over it",
         [this] {
             const std::string backup = ReadBytes(save);
             const std::string log =
                 LogWith(save, SaveStore::Writes().String("playerName", "Later"));
             WriteBytes(save, backup);
             WriteBytes(save.string() + "-wal", log);
             return true;
         },
         "belongs to another file"},
    };
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(saveDir)) fs::remove_all(e.path());
        ASSERT_TRUE(SaveStore::Open(save.string()));
        const int accounts = Accounts();
        Start();
        ASSERT_EQ(Accounts(), accounts + 1);
        const std::int64_t id = Bridge::playerID;
        const std::string pass = Bridge::pass;
        SaveStore::Close();

        const bool keptAside = c.damage();
        const std::string bytes = ReadBytes(save);
        const std::string log = ReadBytes(save.string() + "-wal");
        Bridge::playerID = 0;
        Bridge::pass = Bridge::entry = Bridge::playerName = "0";

        ::testing::internal::CaptureStderr();
        if (std::string(c.name) == "a read-only folder") {
            ReadOnlyFolder readOnly(saveDir);
            ASSERT_TRUE(readOnly.ok());
            SaveStore::Open(save.string());
        } else {
            SaveStore::Open(save.string());
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        Start();

        EXPECT_EQ(Bridge::playerID, id);
        EXPECT_EQ(Bridge::pass, pass);
        EXPECT_EQ(Bridge::playerName, "PLAYER");
        EXPECT_EQ(Accounts(), accounts + 1) << "the server saw a new registration";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.told), std::string::npos) << err;

        fs::path aside;
        for (const auto& e : fs::directory_iterator(saveDir)) {
            const std::string name = e.path().filename();
            if (name.find(".damaged-") != std::string::npos &&
                name.find("-wal") == std::string::npos)
                aside = e.path();
        }
        EXPECT_EQ(!aside.empty(), keptAside);
        if (keptAside && !aside.empty()) {
            EXPECT_EQ(ReadBytes(aside), bytes);
            EXPECT_EQ(ReadBytes(aside.string() + "-wal"), log);
        }
        SaveStore::Close();
    }
}

}  // namespace
