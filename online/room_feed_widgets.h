#pragma once
// Widgets of a room feed: one row of the message list, and a room's best scores.
//
// What they show comes from other players (names, messages), so it is shown as it stands:
// the labels' rich-text tags are switched off before such text goes in, and a player cannot
// restyle or resize another player's screen.
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "online/room_feed_records.h"

// One row of the message list. Its object's children 1 and 2 carry the name and message
// labels.
class ReceiveItem : public engine::Component {
  public:
    engine::ComponentRef<engine::Text> playerName;
    engine::ComponentRef<engine::Text> content;

    void Awake() override;
    void SetText(const ReceiveSituationData& data);
};

// A room's best scores. The labels are set in the scene.
class RoomInformation : public engine::Component {
  public:
    engine::ComponentRef<engine::Text> roomMaxName;
    engine::ComponentRef<engine::Text> roomMaxScore;
    engine::ComponentRef<engine::Text> ownerMaxScore;

    void Start() override {}
    void SetRoomMaxName(const std::string& text);
    void SetRoomMaxScore(const std::string& text);   // "Score : " + text
    void SetOwnerMaxScore(const std::string& text);  // "Score : " + text
};
