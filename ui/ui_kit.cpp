/*
 * Builds interface and world objects from code and keeps their texts in step with the language and
 * the input device. Flat interface pieces are placed by Element; Picture, Label and KeyLabel add
 * the drawable, and Button, Prompt, Input and ModalWindow assemble these into whole controls. At
 * run time LocalizedText redraws the string of its key when the locale changes, DeviceText steers
 * it by swapping its key and fill when the device changes, and SelectionRing frames the selected
 * control. Both text components register listeners in Start and give them back in OnDestroy.
 */
#include "ui/ui_kit.h"

#include <algorithm>

#include "engine/l10n/l10n.h"
#include "engine/render/render.h"
#include "ui/button_action.h"
#include "ui/input_device_manager.h"
#include "ui/pad_labels.h"
#include "ui/sprite_no.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;

void LocalizedText::Start() {
    Apply();
    // The listener captures this, so it must not outlive the component; OnDestroy removes it by
    // the id kept here, where 0 means none is registered.
    _listener =
        engine::StringTables::AddLocaleChangedListener([this](const std::string&) { Apply(); });
}

void LocalizedText::OnDestroy() {
    if (_listener) engine::StringTables::RemoveLocaleChangedListener(_listener);
    _listener = 0;
}

void LocalizedText::SetKey(std::string newKey) {
    key = std::move(newKey);
    Apply();
}

// Looks up the key in the current locale and, when fill is set, replaces each {name} by what fill
// returns for it. Without fill the braces are shown as they stand. An object without a Text is
// left alone.
void LocalizedText::Apply() {
    auto* label = GetComponent<engine::Text>();
    if (!label) return;
    std::string text = engine::StringTables::Get("TextData", key);
    if (fill) {
        std::string filled;
        // "Press {Jump} now" is built as "Press ", then fill("Jump"), then " now". The result is
        // never scanned again, so a fill that returns "{Jump}" cannot cause a loop.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t open = text.find('{', at);
            const std::size_t close = open == std::string::npos ? open : text.find('}', open);
            // True when no "{" is left and also when the last one is never closed; either way the
            // rest is copied unchanged.
            if (close == std::string::npos) {
                filled += text.substr(at);
                break;
            }
            filled += text.substr(at, open - at);
            // The name is a view into text, valid during this call; a fill that wants to keep it
            // must copy it.
            filled += fill(std::string_view(text).substr(open + 1, close - open - 1));
            at = close + 1;
        }
        text = std::move(filled);
    }
    label->SetText(text);
}

// Without a device manager the text is set once, in its keyboard form, and nothing updates it
// later.
void DeviceText::Start() {
    Apply();
    if (InputDeviceManager* devices = InputDeviceManager::Instance)
        _listener = devices->OnChangeDeviceType.Add([this] { Apply(); });
}

void DeviceText::OnDestroy() {
    // The manager may already be gone at this point; then there is nothing to unregister from and
    // just the id is cleared.
    if (_listener && InputDeviceManager::Instance)
        InputDeviceManager::Instance->OnChangeDeviceType.Remove(_listener);
    _listener = 0;
}

// Chooses the string by device. With key "jump", the keyboard shows "jump_keyboard"; a pad shows
// "jump_pad" with its {action} names filled in from the bindings; an Xbox pad without a
// PlayerInput falls back to the ready-made "jump_xbox". It needs a LocalizedText on the same
// object and does nothing without one.
void DeviceText::Apply() {
    using Type = InputDeviceManager::InputDeviceType;
    const Type type = InputDeviceManager::Instance
                          ? InputDeviceManager::Instance->CurrentDeviceType()
                          : Type::Keyboard;
    const char* family = type == Type::Xbox                                    ? "xbox"
                         : type == Type::DualShock4 || type == Type::DualSense ? "playstation"
                         : type == Type::Switch                                ? "switch"
                                                                               : "keyboard";
    auto* text = GetComponent<LocalizedText>();
    if (!text) return;
    engine::PlayerInput* input = actions.get();
    if (!input || type == Type::Keyboard) {
        // Fill is changed before SetKey here and below, because SetKey redraws at once and would
        // otherwise run the new string through the previous device's fill.
        text->fill = nullptr;
        text->SetKey(key + "_" + family);
        return;
    }
    // This function stays in the LocalizedText and runs again on each locale change, so it holds
    // the reference and looks the PlayerInput up each time instead of keeping the raw pointer. The
    // device type is a copy; a device change installs a new function.
    text->fill = [ref = actions, type](std::string_view name) -> std::string {
        engine::PlayerInput* in = ref.get();
        // An unknown action stays visible as "{name}", which makes a misspelt name in a string
        // easy to spot.
        if (!in || !in->actions().HasAction(name)) return "{" + std::string(name) + "}";
        return PadLabel(in->actions().FindAction(name), type);
    };
    text->SetKey(key + "_pad");
}

// Polls the selection each frame. It switches the Image and not the object, which also carries
// this component. The ring is hidden when there is no event system or the owner is gone.
void SelectionRing::Update() {
    auto* image = GetComponent<engine::Image>();
    auto* es = engine::EventSystem::current();
    engine::Selectable* o = owner.get();
    if (image) image->SetEnabled(es && o && es->currentSelectedGameObject() == &o->gameObject());
}

namespace ui_kit {

std::string AssetPath(const std::string& relative) {
    return std::string(GAME_ASSET_DIR) + "/" + relative;
}

GameObject& OverlayCanvas(const std::string& name, int sortingOrder) {
    GameObject& o = GameObject::Create(name);
    o.AddComponent<engine::Canvas>().SetSortingOrder(sortingOrder);
    return o;
}

GameObject& WorldCanvas(const std::string& name, int sortingOrder) {
    GameObject& o = GameObject::Create(name);
    auto& canvas = o.AddComponent<engine::Canvas>(engine::Canvas::RenderMode::WorldSpace);
    canvas.SetSortingLayerName("Front");
    canvas.SetSortingOrder(sortingOrder);
    return o;
}

engine::SpriteRenderer& WorldSprite(const std::string& name, GameObject* parent,
                                    const std::string& sprite, engine::Vector3 position,
                                    float scale, const std::string& layer, int order) {
    GameObject& o = GameObject::Create(name, parent);
    o.transform().SetLocalPosition(position);
    o.transform().SetLocalScale({scale, scale, 1});
    auto& sr = o.AddComponent<engine::SpriteRenderer>();
    sr.SetSprite(engine::Sprites::Get(sprite));
    sr.SetSortingLayerName(layer);
    sr.SetSortingOrder(order);
    return sr;
}

engine::SkeletonRenderer& Character(const std::string& name, GameObject& parent,
                                    const std::string& character, engine::Vector3 position,
                                    float scale, const std::string& layer, int order) {
    GameObject& o = GameObject::Create(name, &parent);
    o.transform().SetLocalPosition(position);
    o.transform().SetLocalScale({scale, scale, 1});
    auto& look = o.AddComponent<engine::SkeletonRenderer>();
    look.SetSortingLayerName(layer);
    look.SetSortingOrder(order);
    // The character's name goes to the animation component, while the caller gets the renderer
    // back; the animation has to be fetched from the object.
    o.AddComponent<engine::SkeletonAnimation>(character);
    return look;
}

// The common base of the flat builders: anchors stay at their defaults, and size and position are
// in the parent's units.
GameObject& Element(const std::string& name, GameObject& parent, Vector2 position, Vector2 size) {
    GameObject& o = GameObject::Create(name, &parent);
    RectTransform& rt = RectTransform::Of(o);
    rt.SetSizeDelta(size);
    rt.SetAnchoredPosition(position);
    return o;
}

// A plain coloured rectangle without a sprite. Unlike Picture it leaves the raycast setting at the
// image's default.
engine::Image& Fill(const std::string& name, GameObject& parent, Vector2 position, Vector2 size,
                    engine::Color color) {
    auto& image = Element(name, parent, position, size).AddComponent<engine::Image>();
    image.SetColor(color);
    return image;
}

engine::Image& Picture(const std::string& name, GameObject& parent, const std::string& sprite,
                       Vector2 position, Vector2 size) {
    auto& image = Element(name, parent, position, size).AddComponent<engine::Image>();
    image.SetSprite(engine::Sprites::Get(sprite));
    // Pictures are decoration by default and let the pointer through to what lies behind; a caller
    // that needs to catch clicks turns this back on, as ModalWindow does for its frame.
    image.SetRaycastTarget(false);
    return image;
}

engine::Image& Panel(const std::string& name, GameObject& parent, Vector2 position, Vector2 size) {
    auto& image = Picture(name, parent, "ui/panel", position, size);
    // The border keeps the corners undistorted when the sliced image is stretched. A missing
    // picture skips this step and leaves what Picture set.
    if (auto sprite = engine::Sprites::Get("ui/panel"))
        image.SetSprite(sprite->WithBorder({52, 52, 52, 52}));
    image.SetType(engine::Image::Type::Sliced);
    return image;
}

engine::Text& Label(const std::string& name, GameObject& parent, const std::string& text,
                    Vector2 position, Vector2 size, float fontSize, engine::Color color) {
    auto& label = Element(name, parent, position, size).AddComponent<engine::Text>();
    label.SetText(text);
    label.SetFontSize(fontSize);
    label.SetColor(color);
    label.SetRaycastTarget(false);
    return label;
}

engine::Text& ValueLabel(const std::string& name, GameObject& parent, const std::string& text,
                         Vector2 position, Vector2 size, float fontSize, engine::Color color) {
    auto& label = Label(name, parent, text, position, size, fontSize, color);
    // Best fit lets a value that grows longer shrink into the given size.
    label.SetBestFit(true);
    return label;
}

engine::Text& KeyLabel(const std::string& name, GameObject& parent, const std::string& key,
                       Vector2 position, Vector2 size, float fontSize, engine::Color color) {
    // The text is looked up now so that the label is right from the start; the component added
    // next repeats the lookup in its Start and on locale changes.
    auto& label = Label(name, parent, engine::StringTables::Get("TextData", key), position, size,
                        fontSize, color);
    label.gameObject().AddComponent<LocalizedText>().key = key;
    return label;
}

// Tints the control and adds a hidden ring as its last child. The size is read once, so set the
// control's size first; a later resize does not reach the ring. A 300 x 100 control gets a 322 x
// 122 ring, 11 units out on each side.
void ShowSelection(engine::Selectable& control) {
    control.colors.highlightedColor = {1.0f, 0.93f, 0.8f, 1};
    control.colors.selectedColor = {1.0f, 0.84f, 0.6f, 1};
    GameObject& o = control.gameObject();
    const Vector2 size = RectTransform::Of(o).sizeDelta();
    auto& ring = Element("SelectionRing", o, {0, 0}, {size.x + 22, size.y + 22})
                     .AddComponent<engine::Image>();
    if (auto sprite = engine::Sprites::Get("ui/selection_ring"))
        ring.SetSprite(sprite->WithBorder({44, 44, 44, 44}));
    ring.SetType(engine::Image::Type::Sliced);
    // The ring covers the whole control, so it must not catch the clicks meant for it.
    ring.SetRaycastTarget(false);
    ring.SetEnabled(false);
    auto& keeper = ring.gameObject().AddComponent<SelectionRing>();
    keeper.owner = &control;
}

engine::Text& Caption(GameObject& parent, const std::string& key, Vector2 position, Vector2 size,
                      float fontSize, engine::Color color) {
    // The key doubles as the object's name, so two captions with the same key under one parent
    // cannot be told apart by name.
    return KeyLabel(key, parent, key, position, size, fontSize, color);
}

ImageNo& Digits(const std::string& name, GameObject& parent, const std::string& style,
                Vector2 position, float height, float maxWidth) {
    GameObject& o = Element(name, parent, position, {300, 116});
    // Digits are laid out at a height of 116 and the whole object is scaled. Height 58 gives scale
    // 0.5.
    const float scale = height / 116.0f;
    o.transform().SetLocalScale({scale, scale, 1});
    ImageNo& digits = o.AddComponent<ImageNo>();
    std::vector<engine::SpritePtr> pictures;
    // The order matters, since entry d must be the picture of digit d; the names are the style
    // followed by 0 to 9.
    for (int d = 0; d <= 9; ++d)
        pictures.push_back(engine::Sprites::Get(style + std::to_string(d)));
    digits.SetSpriteList(std::move(pictures));
    digits.ChangeSpan(72);
    // The limit applies inside the scaled object, so it is divided by the scale: 200 units at
    // scale 0.5 become 400. A maxWidth of 0 stays 0, meaning no limit.
    digits.SetMaxWidth(maxWidth / scale);
    return digits;
}

ButtonLook Lifted(bool dark, std::string icon) {
    return {.dark = dark, .icon = std::move(icon), .captionLift = 2, .captionInset = 20};
}

ButtonAction& Button(const std::string& name, GameObject& parent, const std::string& key,
                     Vector2 position, Vector2 size, const ButtonLook& look) {
    GameObject& o = Element(name, parent, position, size);
    auto& image = o.AddComponent<engine::Image>();
    image.SetSprite(engine::Sprites::Get(look.dark ? "ui/button_dark" : "ui/button"));
    auto& button = o.AddComponent<ButtonAction>();
    // Everything follows from the size. A 300 x 100 button with an icon gets a 62-unit icon
    // centred at x = -95, a caption moved right by 27.9 and narrowed by twice that plus
    // captionInset, and a font size of 36. Without an icon the shift is 0 and the caption stays
    // centred.
    const float iconSize = size.y * 0.62f;
    const float shift = look.icon.empty() ? 0 : iconSize * 0.45f;
    if (!look.icon.empty())
        Picture("Icon", o, look.icon, {-size.x / 2 + size.y * 0.55f, 0}, {iconSize, iconSize});
    KeyLabel("Text", o, key, {shift, look.captionLift},
             {size.x - 2 * shift - look.captionInset, size.y}, size.y * 0.36f,
             look.dark ? kCream : kInk);
    ShowSelection(button);
    return button;
}

ButtonAction& IconButton(const std::string& name, GameObject& parent, const std::string& icon,
                         Vector2 position, float size) {
    GameObject& o = Element(name, parent, position, {size, size});
    // The icon is the button's own image, not a child as in Button, so it takes the clicks and the
    // tints itself.
    o.AddComponent<engine::Image>().SetSprite(engine::Sprites::Get(icon));
    auto& button = o.AddComponent<ButtonAction>();
    ShowSelection(button);
    return button;
}

DeviceButtonImage& Prompt(const std::string& name, GameObject& parent, const std::string& picture,
                          Vector2 position, const PromptLook& look,
                          const engine::InputAction& action) {
    engine::Image& pill = Picture(name, parent, "ui/prompts/" + picture, position, look.size);
    engine::Text& text =
        Label("Label", pill.gameObject(), "", look.labelPosition, look.labelSize, look.fontSize);
    text.SetWrap(false);
    auto& prompt = pill.gameObject().AddComponent<DeviceButtonImage>();
    prompt.textData = &text;
    // The labels are a snapshot of the bindings at build time; after a rebinding,
    // LabelFromBindings has to be called again.
    LabelFromBindings(prompt, action);
    return prompt;
}

engine::InputField& Input(const std::string& name, GameObject& parent, Vector2 position,
                          Vector2 size, int characterLimit, const std::string& placeholderKey) {
    // The box image takes the clicks, because both labels inside ignore the pointer. A 400 x 60
    // field gets a font size of 30 and a text area 368 wide, 16 units in from each side.
    GameObject& o = Element(name, parent, position, size);
    auto& box = o.AddComponent<engine::Image>();
    box.SetColor({1, 1, 1, 0.92f});
    const float font = size.y * 0.5f;
    const Vector2 inner{size.x - 32, size.y};
    const engine::Color faint{kInk.r, kInk.g, kInk.b, 0.4f};
    auto& hint = placeholderKey.empty()
                     ? Label("Placeholder", o, "····", {0, 0}, inner, font, faint)
                     : KeyLabel("Placeholder", o, placeholderKey, {0, 0}, inner, font, faint);
    hint.SetAlignment(engine::TextAnchor::MiddleLeft);
    hint.SetWrap(false);
    hint.SetBestFit(true);  // a long hint in a narrow field shrinks rather than runs out
    auto& text = Label("Text", o, "", {0, 0}, inner, font);
    text.SetAlignment(engine::TextAnchor::MiddleLeft);
    // Typed markup is shown as typed instead of being read as formatting.
    text.SetRichText(false);
    text.SetWrap(false);
    auto& field = o.AddComponent<engine::InputField>();
    field.SetTextComponent(&text);
    field.SetPlaceholder(&hint);
    field.SetCharacterLimit(characterLimit);
    ShowSelection(field);
    return field;
}

Window ModalWindow(const std::string& name, GameObject& canvas, Vector2 frameSize,
                   const std::string& titleKey) {
    GameObject& root = GameObject::Create(name, &canvas);
    RectTransform& rt = RectTransform::Of(root);
    // Anchors at opposite corners with a zero size delta make the root follow the canvas's size.
    rt.SetAnchorMin({0, 0});
    rt.SetAnchorMax({1, 1});
    rt.SetSizeDelta({0, 0});
    root.AddComponent<engine::CanvasGroup>();
    // Wider than any screen shape, so the dim covers the whole screen and takes every click.
    auto& dim = Element("Backdrop", root, {0, 0}, {4000, 2000}).AddComponent<engine::Image>();
    dim.SetColor({0.12f, 0.08f, 0.06f, 0.55f});
    engine::Image& frame = Picture("Frame", root, "ui/dialog_frame", {0, 0}, frameSize);
    // Picture switched this off; without it, clicks on the frame would fall through to the
    // backdrop.
    frame.SetRaycastTarget(true);
    // The heading sits on the frame's tab, which scales with the frame (1200 x 800 as drawn).
    const float tabY = frameSize.y / 2 - 70 * frameSize.y / 800;
    // The font shrinks with frames narrower than 1100 and never exceeds 50. A 600 x 400 frame
    // gives tabY = 200 - 35 = 165 and a font size of about 27.
    const float fontSize = 50 * std::min(1.0f, frameSize.x / 1100);
    engine::Text& heading =
        Label("Heading", frame.gameObject(), "", {0, tabY}, {frameSize.x * 0.4f, 70}, fontSize);
    heading.SetBestFit(true);
    // The heading is empty until LocalizedText starts and looks up the key. With an empty titleKey
    // no such component is added, so the caller sets the heading and no locale change overwrites
    // it.
    if (!titleKey.empty()) heading.gameObject().AddComponent<LocalizedText>().key = titleKey;
    return {root, frame.gameObject(), heading};
}

}  // namespace ui_kit
