#pragma once
// Scenes and windows as data. A layout table (assets/layout/<name>.json, read when the scene is
// built) lists objects in child order; each entry names the ui_kit builder that makes it
// ("kind") and gives its name, placement, picture, string key, look and the hook its control
// carries. The scene's C++ keeps only the wiring: it adds the behaviour classes to the objects
// it reads back by name and passes the hooks by name. A table that cannot be used throws
// layout::Error naming the table file and the entry, so a mistake never builds half a window.
//
//   {"objects": [{"name": "MenuDialogCanvas", "kind": "OverlayCanvas", "order": 30,
//                 "children": [{"name": "MenuDialog", "kind": "ModalWindow", ...}]}]}
//
// Fields: "name", "kind", "position" [x, y] (design units from the parent's centre; world
// units, with an optional z, for world objects), "size" [w, h], "font" (font size), "color"
// (a colour name: see Colors() in layout.cpp), "sprite" (a picture name), "key" (a "TextData"
// entry), "text" (a fixed text), "hook", "dark", "lifted", "icon", "action", "navigation"
// ("none": the control is left out of key navigation), "edge" ("left", "right", "top", "bottom",
// space separated: the screen edges the object keeps its distance from), "align" ("left",
// "top left", "right"), "bestFit", "wrap", "raycast", "order" (sorting order), "layer" (sorting
// layer), "scale", "character" (an animated character's kind), "children"; for text fields
// "limit" (characters) and "password"; for labels "lineSpacing" and "richText"; "pivot" [x, y]
// (the point of the object its position places). Comments (// and /* */) are allowed.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

namespace layout {

// A table that cannot be used; the message names the table file and the entry.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One object of a table, as read and checked.
struct Entry {
    std::string name;
    std::string kind;
    engine::Vector3 position{0, 0, 0};
    engine::Vector2 size{0, 0};
    float font = 0;
    std::optional<engine::Color> color;
    engine::Vector2 labelPosition{0, 0}, labelSize{0, 0};
    std::string sprite, icon, key, text, hook, action, layer, character;
    float scale = 1;
    bool dark = false, lifted = false, noNavigation = false;
    bool pinLeft = false, pinRight = false, pinTop = false, pinBottom = false;
    std::optional<engine::TextAnchor> align;
    std::optional<bool> bestFit, wrap, raycast, richText;
    std::optional<float> lineSpacing, captionInset;
    std::optional<engine::Vector2> pivot;
    int order = 0;
    int limit = 0;
    bool password = false;
    std::vector<Entry> children;
};

struct Table {
    std::string file;  // as given to Load, named in every message
    std::vector<Entry> objects;
};

// Reads and checks assets/layout/<file>: its JSON, kinds, fields, pictures and string keys
// (an entry must be found in some language of "TextData").
Table Load(const std::string& file);
// The same for text already read.
Table Parse(std::string_view json, const std::string& file);

using Hooks = std::map<std::string, std::function<void()>>;

// The objects a table built, found by name.
class Objects {
  public:
    // The table's first top-level object.
    engine::GameObject& root() const;
    // The object of the entry `name` (a name the table gives once) or of a path of names that
    // starts at a top-level entry or at a name given once ("Cats/Cat1/Picture"). A window's
    // frame and heading are "Frame" and "Heading" under the window.
    engine::GameObject& operator[](const std::string& name) const;
    template <class T>
    T& Get(const std::string& name) const {
        T* c = (*this)[name].template GetComponent<T>();
        if (!c) Missing(name);
        return *c;
    }
    // Adds each hook as the click listener of the control that carries it. Every hook the
    // table names must be given, and every hook given must be carried by some entry.
    void Connect(const Hooks& hooks) const;

  private:
    friend Objects Build(const Table&, engine::GameObject*, engine::InputActionSet*);
    [[noreturn]] void Missing(const std::string& name) const;
    std::string _file;
    std::vector<engine::GameObject*> _top;
    std::map<std::string, engine::GameObject*> _byPath;
    std::map<std::string, std::vector<engine::GameObject*>> _byName;
    std::map<const engine::GameObject*, std::string> _pathOf;
    std::vector<std::pair<std::string, engine::GameObject*>> _hooked;  // hook, control
};

// Builds the table's objects under `parent` (as root objects when null) with the kit's
// builders; a prompt's action is looked up in `actions`.
[[nodiscard]] Objects Build(const Table& table, engine::GameObject* parent = nullptr,
                            engine::InputActionSet* actions = nullptr);

}  // namespace layout
