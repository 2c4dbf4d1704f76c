/*
 * Builds small scenes of text labels and checks what two feed widgets write into them. ReceiveItem
 * gets no labels from the test and has to find them among its row's children, while
 * RoomInformation is handed its three. Objects are made inside the LoadScene callback, and the raw
 * pointers kept from it are used once the scene has loaded.
 */
#include "online/room_feed_widgets.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace {

class RoomFeedWidgetsTest : public EngineFixture {
  protected:
    static engine::Text& Label(const std::string& name, engine::GameObject* parent) {
        return engine::GameObject::Create(name, parent).AddComponent<engine::Text>();
    }
};

}  // namespace

// Player names and messages may contain rich text tags, so both labels must have rich text off and
// show the tags as plain characters.
TEST_F(RoomFeedWidgetsTest, AMessageRowShowsTheSendersNameAndMessageAsTyped) {
    ReceiveItem* item = nullptr;
    engine::Text *icon = nullptr, *name = nullptr, *message = nullptr;
    LoadScene("Feed", [&] {
        auto& row = engine::GameObject::Create("Row");
        icon = &Label("Icon", &row);
        name = &Label("Name", &row);
        message = &Label("Message", &row);
        item = &row.AddComponent<ReceiveItem>();
    });
    ASSERT_EQ(item->playerName.get(), name);
    ASSERT_EQ(item->content.get(), message);

    ReceiveSituationData data;
    data.playerName = "<size=900>Tama</size>";
    data.content = "<color=#ff0000>hi</color>";
    item->SetText(data);
    EXPECT_EQ(name->text(), "<size=900>Tama</size>");
    EXPECT_FALSE(name->richText());
    EXPECT_EQ(message->text(), "<color=#ff0000>hi</color>");
    EXPECT_FALSE(message->richText());
    // The row's first label stays empty: name and message go to the second and third.
    EXPECT_EQ(icon->text(), "");
}

TEST_F(RoomFeedWidgetsTest, ARowWithoutItsLabelsIgnoresText) {
    ReceiveItem* item = nullptr;
    LoadScene("Feed", [&] {
        auto& row = engine::GameObject::Create("Row");
        Label("Icon", &row);
        item = &row.AddComponent<ReceiveItem>();
    });
    EXPECT_FALSE(item->playerName);
    EXPECT_FALSE(item->content);
    // There is no expectation here: the test passes if SetText returns although both label
    // pointers are null.
    item->SetText({});
}

TEST_F(RoomFeedWidgetsTest, RoomInformationPrefixesScores) {
    RoomInformation* info = nullptr;
    engine::Text *name = nullptr, *room = nullptr, *owner = nullptr;
    LoadScene("Feed", [&] {
        auto& panel = engine::GameObject::Create("RoomInformation");
        name = &Label("RoomMaxName", &panel);
        room = &Label("RoomMaxScore", &panel);
        owner = &Label("OwnerMaxScore", &panel);
        info = &panel.AddComponent<RoomInformation>();
        info->roomMaxName = name;
        info->roomMaxScore = room;
        info->ownerMaxScore = owner;
    });
    // An empty score keeps the prefix with its trailing space.
    const std::pair<const char*, const char*> scores[] = {{"1200", "Score : 1200"},
                                                          {"", "Score : "}};
    for (const auto& [text, shown] : scores) {
        info->SetRoomMaxScore(text);
        info->SetOwnerMaxScore(text);
        EXPECT_EQ(room->text(), shown);
        EXPECT_EQ(owner->text(), shown);
    }
    // The name, unlike the scores, gets no prefix.
    info->SetRoomMaxName("Kuro");
    EXPECT_EQ(name->text(), "Kuro");
}
