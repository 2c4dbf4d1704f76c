/*
 * Builds the objects a scene is put together from and keeps string-table captions in the current
 * language. ImageElement and TextElement both go through Element, which creates the child and
 * places its rectangle; WorldSprite sets a plain transform instead. LocalizedText fills its label
 * at start and again on each locale change until it is destroyed.
 */
#include "scenes/scene_kit.h"

#include "engine/l10n/l10n.h"

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;

namespace scene_kit {

std::string AssetPath(const std::string& relative) { return std::string(GAME_ASSET_DIR) + "/" + relative; }

GameObject& OverlayCanvas(const std::string& name, int sortingOrder) {
    GameObject& o = GameObject::Create(name);
    auto& canvas = o.AddComponent<engine::Canvas>();
    canvas.SetSortingOrder(sortingOrder);
    return o;
}

GameObject& Element(const std::string& name, GameObject& parent, Vector2 position, Vector2 size) {
    GameObject& o = GameObject::Create(name, &parent);
    RectTransform& rt = RectTransform::Of(o);
    rt.SetSizeDelta(size);
    rt.SetAnchoredPosition(position);
    return o;
}

engine::Image& ImageElement(const std::string& name, GameObject& parent, const std::string& sprite, Vector2 position,
                            Vector2 size) {
    GameObject& o = Element(name, parent, position, size);
    auto& image = o.AddComponent<engine::Image>();
    image.SetSprite(engine::Sprites::Get(sprite));
    // Off, so that a picture lying over a control does not catch its pointer; one meant to be
    // clicked needs this turned on.
    image.SetRaycastTarget(false);
    return image;
}

engine::Text& TextElement(const std::string& name, GameObject& parent, const std::string& text, Vector2 position,
                          Vector2 size, float fontSize, engine::Color color) {
    GameObject& o = Element(name, parent, position, size);
    auto& label = o.AddComponent<engine::Text>();
    label.SetText(text);
    label.SetFontSize(fontSize);
    label.SetColor(color);
    label.SetRaycastTarget(false);
    return label;
}

engine::SpriteRenderer& WorldSprite(const std::string& name, GameObject* parent, const std::string& sprite,
                                    engine::Vector3 position, float scale, const std::string& layer, int order) {
    GameObject& o = GameObject::Create(name, parent);
    o.transform().SetLocalPosition(position);
    // Local scale: 0.5 under a parent scaled 0.6 shows at 0.3.
    o.transform().SetLocalScale({scale, scale, 1});
    auto& sr = o.AddComponent<engine::SpriteRenderer>();
    sr.SetSprite(engine::Sprites::Get(sprite));
    sr.SetSortingLayerName(layer);
    sr.SetSortingOrder(order);
    return sr;
}

}  // namespace scene_kit

void LocalizedText::Start() {
    Apply();
    // The callback captures this, so the handle is kept for OnDestroy to remove before the
    // component goes.
    _listener = engine::StringTables::AddLocaleChangedListener([this](const std::string&) { Apply(); });
}

void LocalizedText::OnDestroy() {
    // Zero means nothing is registered, as when Start never ran.
    if (_listener) engine::StringTables::RemoveLocaleChangedListener(_listener);
    _listener = 0;
}

void LocalizedText::Apply() {
    // An object without a Text is left alone.
    if (auto* label = GetComponent<engine::Text>()) label->SetText(engine::StringTables::Get("TextData", key));
}
