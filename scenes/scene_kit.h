#pragma once
// Small builders the scenes share: interface elements on a canvas and localized labels.
#include <string>

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

namespace scene_kit {

// Where the game's data lives: the source tree's assets, and the build's generated sounds.
std::string AssetPath(const std::string& relative);

// A screen-space canvas scaled from the 1920 x 1080 design size.
engine::GameObject& OverlayCanvas(const std::string& name, int sortingOrder);
// An interface element centred at `position` (design units from the canvas centre).
engine::GameObject& Element(const std::string& name, engine::GameObject& parent, engine::Vector2 position,
                            engine::Vector2 size);
engine::Image& ImageElement(const std::string& name, engine::GameObject& parent, const std::string& sprite,
                            engine::Vector2 position, engine::Vector2 size);
engine::Text& TextElement(const std::string& name, engine::GameObject& parent, const std::string& text,
                          engine::Vector2 position, engine::Vector2 size, float fontSize,
                          engine::Color color = {0.35f, 0.23f, 0.17f, 1});
// A world sprite as a child of `parent` (or a root).
engine::SpriteRenderer& WorldSprite(const std::string& name, engine::GameObject* parent, const std::string& sprite,
                                    engine::Vector3 position, float scale, const std::string& layer, int order);

}  // namespace scene_kit

// A label whose text is a string-table key, looked up when the screen starts (after the save
// data has chosen the language) and again whenever the language changes.
class LocalizedText : public engine::Component {
public:
    std::string key;
    void Start() override;
    void OnDestroy() override;

private:
    void Apply();
    int _listener = 0;
};
