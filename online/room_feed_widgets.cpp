/*
 * Puts room feed texts into labels, all through ShowPlain, which skips a missing label.
 * ReceiveItem looks its labels up by child position in Awake, so reordering the children changes
 * which label gets which text.
 */
#include "online/room_feed_widgets.h"

#include "engine/log/log.h"

namespace {
engine::Text* LabelOfChild(engine::Transform& parent, std::size_t index) {
    if (index >= parent.childCount()) return nullptr;
    return parent.GetChild(index).gameObject().GetComponent<engine::Text>();
}

void ShowPlain(const engine::ComponentRef<engine::Text>& label, std::string text) {
    if (!label) return;
    // Turned off before the text is set, so markup typed into a name or message appears as plain
    // characters instead of styling the label.
    label->SetRichText(false);
    label->SetText(std::move(text));
}
}  // namespace

void ReceiveItem::Awake() {
    playerName = LabelOfChild(transform(), 1);
    content = LabelOfChild(transform(), 2);
    if (!playerName || !content)
        engine::Log::Error("ReceiveItem: children 1 and 2 of \"" + gameObject().name() +
                           "\" must carry text labels");
}

void ReceiveItem::SetText(const ReceiveSituationData& data) {
    ShowPlain(playerName, data.playerName);
    ShowPlain(content, data.content);
}

void RoomInformation::SetRoomMaxName(const std::string& text) { ShowPlain(roomMaxName, text); }

void RoomInformation::SetRoomMaxScore(const std::string& text) {
    ShowPlain(roomMaxScore, "Score : " + text);
}

void RoomInformation::SetOwnerMaxScore(const std::string& text) {
    ShowPlain(ownerMaxScore, "Score : " + text);
}
