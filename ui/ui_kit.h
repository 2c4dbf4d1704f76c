#pragma once
// Builders for the scenes and their windows: interface elements on a canvas in design units
// (1920 x 1080, origin at the parent's centre) and world sprites, in the game's look.
// Main thread; call them from a scene's builder (creation steps run after it returns).
#include <functional>
#include <string>
#include <string_view>

#include "engine/anim/anim.h"
#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

class ButtonAction;
class DeviceButtonImage;
class ImageNo;

// A label that shows the string-table entry `key` of "TextData", looked up when it starts and
// again whenever the language changes.
class LocalizedText : public engine::Component {
  public:
    std::string key;
    // When set, each "{name}" in the entry is shown as fill(name).
    std::function<std::string(std::string_view)> fill;
    void Start() override;
    void OnDestroy() override;
    // Shows another entry at once.
    void SetKey(std::string newKey);

  private:
    void Apply();
    int _listener = 0;
};

// Makes the LocalizedText on its object show the entry `key` + "_" + the device family in use
// ("keyboard", "xbox", "playstation" or "switch"), following every change of family. With
// `actions` set, every pad family shows the entry `key` + "_pad" instead, each "{Action}" in it
// named as the action's bindings name it for that family, so a changed binding relabels it.
class DeviceText : public engine::Component {
  public:
    std::string key;
    engine::ComponentRef<engine::PlayerInput> actions;
    void Start() override;
    void OnDestroy() override;

  private:
    void Apply();
    int _listener = 0;
};

// Shows its image only while `owner` holds the interface selection: the ring around a selected
// control, plain to see on light and dark buttons alike.
class SelectionRing : public engine::Component {
  public:
    engine::ComponentRef<engine::Selectable> owner;
    void Update() override;
};

namespace ui_kit {

// Where the game's data lives in the source tree ("input/actions.json", "art").
std::string AssetPath(const std::string& relative);
// A screen-space canvas scaled from the 1920 x 1080 design size; higher orders draw on top.
engine::GameObject& OverlayCanvas(const std::string& name, int sortingOrder);
// A canvas in the world on the "Front" sorting layer (100 design units a world unit), for
// interface that moves in world units; higher orders draw on top.
engine::GameObject& WorldCanvas(const std::string& name, int sortingOrder);
// A world sprite as a child of `parent` (or a root object when null).
engine::SpriteRenderer& WorldSprite(const std::string& name, engine::GameObject* parent,
                                    const std::string& sprite, engine::Vector3 position,
                                    float scale, const std::string& layer, int order);
// An animated character of the registered kind `character` as a child of `parent`, its feet at
// `position` (the play screen's spectators).
engine::SkeletonRenderer& Character(const std::string& name, engine::GameObject& parent,
                                    const std::string& character, engine::Vector3 position,
                                    float scale, const std::string& layer, int order);

inline constexpr engine::Color kInk{0.35f, 0.23f, 0.17f, 1};
inline constexpr engine::Color kCream{1, 0.97f, 0.9f, 1};

engine::GameObject& Element(const std::string& name, engine::GameObject& parent,
                            engine::Vector2 position, engine::Vector2 size);
// A plain rectangle of one colour (a pointer target, as every image is unless told).
engine::Image& Fill(const std::string& name, engine::GameObject& parent, engine::Vector2 position,
                    engine::Vector2 size, engine::Color color);
// A picture by sprite name ("ui/panel"); not a pointer target.
engine::Image& Picture(const std::string& name, engine::GameObject& parent,
                       const std::string& sprite, engine::Vector2 position, engine::Vector2 size);
// The rounded panel, stretched by its nine slices.
engine::Image& Panel(const std::string& name, engine::GameObject& parent, engine::Vector2 position,
                     engine::Vector2 size);
// A label with a fixed text (empty allowed).
engine::Text& Label(const std::string& name, engine::GameObject& parent, const std::string& text,
                    engine::Vector2 position, engine::Vector2 size, float fontSize,
                    engine::Color color = kInk);
// A label for a value of any length (a score, a count, a time, a name): a text too long for
// its `size` is drawn smaller, on one line, so it stays inside.
engine::Text& ValueLabel(const std::string& name, engine::GameObject& parent,
                         const std::string& text, engine::Vector2 position, engine::Vector2 size,
                         float fontSize, engine::Color color = kInk);
// A label showing a string-table entry.
engine::Text& KeyLabel(const std::string& name, engine::GameObject& parent, const std::string& key,
                       engine::Vector2 position, engine::Vector2 size, float fontSize,
                       engine::Color color = kInk);
// A number drawn from the pictures `style` + "0" .. "9" (76 x 116 design units each, as the
// play screen's digits are), scaled to `height`; a row wider than `maxWidth` shrinks to fit.
ImageNo& Digits(const std::string& name, engine::GameObject& parent, const std::string& style,
                engine::Vector2 position, float height, float maxWidth);
// The selection style of every selectable control: a warm tint under the pointer and while
// selected, and a ring around it while selected (added as its last child).
void ShowSelection(engine::Selectable& control);
// A label showing a string-table entry, named after its key.
engine::Text& Caption(engine::GameObject& parent, const std::string& key, engine::Vector2 position,
                      engine::Vector2 size, float fontSize, engine::Color color = kInk);

// How a pill button looks: light or dark, an icon on its left (empty: none), and where its
// caption (child "Text", last but its selection ring) sits. The title's windows lift the caption
// a little and keep it off the rounded ends; an icon pushes it right.
struct ButtonLook {
    bool dark = false;
    std::string icon = {};
    float captionLift = 0;   // design units above the button's centre
    float captionInset = 0;  // the caption is this much narrower than the button
};
// The look of the title's and the question's buttons: the caption lifted a little off the pill's
// shadow and clear of its rounded ends.
ButtonLook Lifted(bool dark = false, std::string icon = {});
// A pill button with a string-table caption; no listener.
ButtonAction& Button(const std::string& name, engine::GameObject& parent, const std::string& key,
                     engine::Vector2 position, engine::Vector2 size, const ButtonLook& look = {});
// A round button that is only its icon; no listener.
ButtonAction& IconButton(const std::string& name, engine::GameObject& parent,
                         const std::string& icon, engine::Vector2 position, float size);

// Where a pad prompt's label sits on its pill, and how large both are.
struct PromptLook {
    engine::Vector2 size;
    engine::Vector2 labelPosition;
    engine::Vector2 labelSize;
    float fontSize;
};
// A pad prompt: the picture "ui/prompts/" + `picture` (a dark pill that names no button) and on
// it the white label "Label" that names the family's button for `action`. Hidden on the
// keyboard.
DeviceButtonImage& Prompt(const std::string& name, engine::GameObject& parent,
                          const std::string& picture, engine::Vector2 position,
                          const PromptLook& look, const engine::InputAction& action);
// A one-line text field on a light box, with a placeholder from the string table (dots for an
// empty key).
engine::InputField& Input(const std::string& name, engine::GameObject& parent,
                          engine::Vector2 position, engine::Vector2 size, int characterLimit,
                          const std::string& placeholderKey);

// A modal window's parts, as ModalWindow builds them.
struct Window {
    engine::GameObject& root;   // covers the canvas, carries the canvas group the window fades
    engine::GameObject& frame;  // the cat-eared window, where its contents go
    engine::Text& heading;      // on the frame's tab
};
// The shell of every modal window: root `name` under `canvas` covering it, with a canvas group;
// child 0 a dim backdrop that takes the pointer; child 1 the frame "Frame" of `frameSize`, with
// the heading "Heading" on its tab (from `titleKey`; empty: set by the window).
Window ModalWindow(const std::string& name, engine::GameObject& canvas, engine::Vector2 frameSize,
                   const std::string& titleKey);

}  // namespace ui_kit
