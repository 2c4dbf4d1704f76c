// A start after a save that kept the player id without its password (a kill in the middle of
// the first registration, as an older build could leave it): the account flow registers afresh
// and stores a whole new identity, instead of logging in with an empty password for ever.
#include <gtest/gtest.h>

#include "engine/store/store.h"
#include "globals/save_data.h"
#include "online/name_entry.h"
#include "scenes/title_windows.h"
#include "support/live_server.h"

using engine::SaveStore;

namespace {

class NameEntryIdentityTest : public OnlineFixture {};

TEST_F(NameEntryIdentityTest, AnIdSavedWithoutItsPasswordIsRegisteredAfresh) {
    LiveServer server(dir);
    ASSERT_TRUE(server.ok);
    SaveStore::SaveLong("playerID", 81);
    SaveStore::SaveString("playerName", "PLAYER");

    std::vector<bool> completions;
    LoadScene("1_Title", [] {
        engine::GameObject::Create("SaveData").AddComponent<SaveData>();
        BuildNameEntry();
    });
    EXPECT_EQ(Bridge::playerID, 0) << "an id without its password is no registration";
    auto* entry = engine::GameObject::Find("NameEntry")->GetComponent<NameEntry>();
    entry->SetNameEntry();
    entry->complete = [&](bool ok) { completions.push_back(ok); };
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    ASSERT_TRUE(FramesUntilIdle());

    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_NE(Bridge::playerID, 0);
    EXPECT_NE(Bridge::playerID, 81);
    EXPECT_EQ(SaveStore::LoadLong("playerID", 0), Bridge::playerID);
    EXPECT_EQ(SaveStore::LoadString("pass", "").size(), 40u);
    EXPECT_EQ(SaveStore::LoadString("pass", ""), Bridge::pass);
    EXPECT_EQ(SaveStore::LoadString("entry", ""), Bridge::entry);

    // The next start logs in with what was stored.
    completions.clear();
    LoadScene("1_Title", [] {
        engine::GameObject::Create("SaveData").AddComponent<SaveData>();
        BuildNameEntry();
    });
    const std::int64_t id = SaveStore::LoadLong("playerID", 0);
    EXPECT_EQ(Bridge::playerID, id);
    entry = engine::GameObject::Find("NameEntry")->GetComponent<NameEntry>();
    entry->SetNameEntry();
    entry->complete = [&](bool ok) { completions.push_back(ok); };
    ASSERT_TRUE(FramesUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(SaveStore::LoadLong("playerID", 0), id) << "no second registration";
}

}  // namespace
