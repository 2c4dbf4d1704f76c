/*
 * Turns a JSON table of interface and world objects into live scene objects, then lets a scene
 * find them by name or path and attach its handlers to the buttons. Loading reads the text into a
 * tree of entries and checks each field against what its kind takes. Building walks that tree
 * depth first, makes each object through ui_kit or the engine, and fills the lookup maps of the
 * returned Objects. Connecting comes last, because it needs the finished buttons. A rule broken at
 * any of these stages throws an Error that names the table and, where there is one, the entry.
 */
#include "ui/layout.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/input/input.h"
#include "engine/l10n/l10n.h"
#include "ui/button_action.h"
#include "ui/screen_fit.h"
#include "ui/sprite_no.h"
#include "ui/ui_kit.h"

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using json = nlohmann::json;

namespace layout {
namespace {

// What each kind needs and what else it may carry, besides "name", "kind" and "children".
struct Kind {
    // A required field that is absent stops the parse, so Make can read it without asking whether
    // it was given, as it does with the colour of a Fill.
    std::set<std::string> required;
    std::set<std::string> optional;
};
// Filled on the first call and shared afterwards. A kind is spread over three places that have to
// agree: its fields are listed here, Reader::Field stores them, and Builder::Make creates the
// object.
const std::map<std::string, Kind>& Kinds() {
    static const std::map<std::string, Kind> kinds = {
        {"OverlayCanvas", {{"order"}, {}}},
        // A canvas in the world, drawn on the "Front" layer: 100 design units a world unit.
        {"WorldCanvas", {{}, {"order"}}},
        // A bare object for a behaviour class to go on; a world object is placed in world units
        // ("position" [x, y, z], "scale" its size), and "edge" pins it like an interface element.
        {"Object", {{}, {"position", "scale", "edge"}}},
        // A world sprite: "layer" and "order" its sorting, "scale" its size, "color" its tint.
        // An animated character of a registered kind ("character"), its feet at "position".
        {"Character", {{"character", "position", "layer"}, {"scale", "order"}}},
        {"WorldSprite", {{"sprite", "position", "layer"}, {"scale", "order", "color", "edge"}}},
        {"Element", {{"position", "size"}, {"pivot", "edge"}}},
        // A plain rectangle of one colour.
        {"Fill", {{"position", "size", "color"}, {"raycast", "edge"}}},
        {"Picture", {{"sprite", "position", "size"}, {"color", "raycast", "edge"}}},
        {"Panel", {{"position", "size"}, {"color", "edge"}}},
        {"Label",
         {{"position", "size", "font"},
          {"text", "color", "align", "bestFit", "wrap", "richText", "lineSpacing", "edge"}}},
        {"ValueLabel",
         {{"text", "position", "size", "font"}, {"color", "align", "bestFit", "wrap", "edge"}}},
        {"KeyLabel",
         {{"key", "position", "size", "font"},
          {"color", "align", "bestFit", "wrap", "lineSpacing", "edge"}}},
        // A key label named after its key: it takes no "name".
        {"Caption",
         {{"key", "position", "size", "font"},
          {"color", "align", "bestFit", "wrap", "lineSpacing", "edge"}}},
        // A one-line text field; "key" its placeholder (none: dots).
        {"Input", {{"position", "size", "limit"}, {"key", "password", "edge"}}},
        // "lifted": the caption sits as on the title's buttons; "icon" a picture on its left.
        // "captionInset": the caption this much narrower than the button; "wrap" and
        // "bestFit" are its caption's.
        {"Button",
         {{"key", "position", "size"},
          {"dark", "lifted", "icon", "captionInset", "wrap", "bestFit", "hook", "navigation",
           "edge"}}},
        {"IconButton", {{"sprite", "position", "size"}, {"hook", "navigation", "edge"}}},
        // A button that is its picture and its children, with no caption.
        {"PictureButton", {{"sprite", "position", "size"}, {"hook", "navigation", "edge"}}},
        // "sprite" the pill, "action" the input action whose binding its label names.
        {"Prompt",
         {{"sprite", "action", "position", "size", "labelPosition", "labelSize", "font"},
          {"edge"}}},
        // "sprite" the first of ten pictures ending 0 to 9; "size" [max width, height].
        {"Digits", {{"sprite", "position", "size"}, {"edge"}}},
        // The shell of a modal window; "position" places its frame, children go on the frame.
        {"ModalWindow", {{"size"}, {"key", "position"}}},
    };
    return kinds;
}

// The only colours a table can use: "color" takes one of these names, never numbers, so a new
// shade has to be added here first.
const std::map<std::string, engine::Color>& Colors() {
    static const std::map<std::string, engine::Color> colors = {
        {"ink", ui_kit::kInk},
        {"cream", ui_kit::kCream},
        {"paper", {0.98f, 0.93f, 0.84f, 1}},
        {"clear", {1, 1, 1, 0}},
        {"veiled", {1, 1, 1, 0.5f}},          // half seen
        {"accent", {0.75f, 0.42f, 0.2f, 1}},  // headings inside a window
        {"alert", {0.78f, 0.22f, 0.18f, 1}},  // a refusal's notice
        {"faded", {0.55f, 0.4f, 0.3f, 1}},    // small print
        {"dawn", {1.0f, 0.95f, 0.86f, 1}},    // behind the studio logo
        {"sand", {1, 0.93f, 0.8f, 1}},        // a box inside a window
        {"white", {1, 1, 1, 1}},
        {"shade", {0, 0, 0, 0.55f}},  // behind the developer's overlay
    };
    return colors;
}

// Throws in every case, and [[noreturn]] lets callers use what they have just checked without an
// else branch. A failed field reads like: layout shop.json: entry "Buy": no "size" for a Button.
// With an empty entry name the middle part is dropped.
[[noreturn]] void Fail(const std::string& file, const std::string& entry, const std::string& what) {
    throw Error("layout " + file + (entry.empty() ? "" : ": entry \"" + entry + "\"") + ": " +
                what);
}

// One locale that has the key is enough, so a key still untranslated in some languages passes. The
// string tables have to be filled before a table is parsed: with no locales the loop never runs
// and every key counts as unknown.
bool KnownKey(const std::string& key) {
    for (const std::string& locale : engine::StringTables::locales())
        if (engine::StringTables::Find("TextData", locale, key)) return true;
    return false;
}

// Holds only a reference to the file name, which has to outlive the reader. Parse uses it as a
// temporary within a single statement.
struct Reader {
    const std::string& file;

    // `where` is the id of the entry that owns the list, empty at the top level, and serves only
    // the messages. The entries keep the order of the table, which is also the order in which they
    // are built.
    std::vector<Entry> List(const json& list, const std::string& where) {
        if (!list.is_array()) Fail(file, where, "\"children\" / \"objects\" is not a list");
        std::vector<Entry> out;
        for (const json& e : list) out.push_back(One(e, where));
        return out;
    }

    // The kind is settled first, since the naming rule, the allowed fields and the check of a
    // digit row all depend on it. Children are read last, with this entry's id as their place in
    // messages.
    Entry One(const json& e, const std::string& parent) {
        if (!e.is_object()) Fail(file, parent, "a child is not an object");
        Entry entry;
        entry.kind = Text(e, "kind", parent);
        if (entry.kind == "Caption" && e.contains("name"))
            Fail(file, Text(e, "name", parent), "a Caption is named after its key");
        // An explicit name wins and a Caption falls back on its key. For other kinds the name
        // stays empty here, so that the check further down can report it with the place and kind
        // of the entry.
        entry.name = e.contains("name")                             ? Text(e, "name", parent)
                     : entry.kind == "Caption" && e.contains("key") ? Text(e, "key", parent)
                                                                    : "";
        // The entry as messages name it: its name, or its place when it has none.
        const std::string id = entry.name.empty() ? parent + "/(" + entry.kind + ")" : entry.name;
        // Looked up before the name is checked, so an entry with both a misspelt kind and no name
        // is reported for its kind.
        const auto kind = Kinds().find(entry.kind);
        if (kind == Kinds().end()) Fail(file, id, "unknown kind \"" + entry.kind + "\"");
        if (entry.name.empty()) Fail(file, id, "no \"name\"");
        for (const std::string& field : kind->second.required)
            if (!e.contains(field)) Fail(file, id, "no \"" + field + "\" for a " + entry.kind);
        // Refusing fields the kind does not list catches misspellings: "colour" on a Panel stops
        // the load instead of being ignored. The order in which the fields arrive does not matter,
        // as none of them reads what another has stored.
        for (const auto& [field, value] : e.items()) {
            if (field == "name" || field == "kind" || field == "children") continue;
            if (!kind->second.required.contains(field) && !kind->second.optional.contains(field))
                Fail(file, id, "field \"" + field + "\" is not one a " + entry.kind + " takes");
            Field(entry, field, value, id);
        }
        if (e.contains("children")) entry.children = List(e["children"], id);
        return entry;
    }

    // Stricter than the `text` helper inside Field: a missing field and an empty string both fail
    // here, while the helper lets an empty string through.
    std::string Text(const json& e, const std::string& field, const std::string& id) {
        const auto it = e.find(field);
        if (it == e.end() || !it->is_string() || it->get<std::string>().empty())
            Fail(file, id, "\"" + field + "\" is not a text");
        return it->get<std::string>();
    }

    float Number(const json& v, const std::string& field, const std::string& id) {
        if (!v.is_number()) Fail(file, id, "\"" + field + "\" is not a number");
        return v.get<float>();
    }

    bool Flag(const json& v, const std::string& field, const std::string& id) {
        if (!v.is_boolean()) Fail(file, id, "\"" + field + "\" is not true or false");
        return v.get<bool>();
    }

    // Stores one field that One has already found to be allowed for the kind. The chain has no
    // final else, so a field added to Kinds without a branch here would be accepted and have no
    // effect. entry.kind must be set before the call, because the picture check reads it.
    void Field(Entry& entry, const std::string& field, const json& v, const std::string& id) {
        auto text = [&] {
            if (!v.is_string()) Fail(file, id, "\"" + field + "\" is not a text");
            return v.get<std::string>();
        };
        if (field == "position" || field == "size" || field == "labelPosition" ||
            field == "labelSize") {
            // Only "position" may have a third number, its depth. A "position" of [10, 20] is
            // stored as (10, 20, 0), whereas a "size" of three numbers is refused.
            const std::size_t most = field == "position" ? 3 : 2;
            // A label pair is finished here. One of any other length falls through to the general
            // check below, which refuses it because `most` is 2 for these fields, so the code
            // after that check sees only "position" and "size".
            if (v.is_array() && v.size() == 2 && field.starts_with("label")) {
                (field == "labelSize" ? entry.labelSize : entry.labelPosition) = {
                    Number(v[0], field, id), Number(v[1], field, id)};
                return;
            }
            if (!v.is_array() || v.size() < 2 || v.size() > most)
                Fail(file, id,
                     "\"" + field + "\" is not a list of " + (most == 3 ? "2 or 3" : "2") +
                         " numbers");
            const float x = Number(v[0], field, id), y = Number(v[1], field, id);
            if (field == "size")
                entry.size = {x, y};
            else
                entry.position = {x, y, v.size() == 3 ? Number(v[2], field, id) : 0};
        } else if (field == "pivot") {
            if (!v.is_array() || v.size() != 2)
                Fail(file, id, "\"pivot\" is not a list of 2 numbers");
            entry.pivot = Vector2{Number(v[0], field, id), Number(v[1], field, id)};
        } else if (field == "font") {
            entry.font = Number(v, field, id);
        } else if (field == "layer") {
            entry.layer = text();
        } else if (field == "scale") {
            entry.scale = Number(v, field, id);
        } else if (field == "captionInset") {
            entry.captionInset = Number(v, field, id);
        } else if (field == "lineSpacing") {
            entry.lineSpacing = Number(v, field, id);
        } else if (field == "limit") {
            // A whole number has to be written as one: 12 passes, while 12.0 is a floating-point
            // value to the JSON library and fails, as do 0 and negative limits.
            if (!v.is_number_integer() || v.get<int>() <= 0)
                Fail(file, id, "\"limit\" is not a whole number above 0");
            entry.limit = v.get<int>();
        } else if (field == "password") {
            entry.password = Flag(v, field, id);
        } else if (field == "richText") {
            entry.richText = Flag(v, field, id);
        } else if (field == "character") {
            entry.character = text();
        } else if (field == "order") {
            if (!v.is_number_integer()) Fail(file, id, "\"order\" is not a whole number");
            entry.order = v.get<int>();
        } else if (field == "color") {
            const auto it = Colors().find(text());
            if (it == Colors().end())
                Fail(file, id, "unknown colour \"" + v.get<std::string>() + "\"");
            entry.color = it->second;
        } else if (field == "sprite" || field == "icon") {
            // Both fields share the picture check, and the reference picks the member that
            // receives the name.
            std::string& sprite = field == "icon" ? entry.icon : entry.sprite;
            sprite = text();
            // A row of digits names its first picture; all ten must be there.
            const int pictures = entry.kind == "Digits" ? 10 : 1;
            // Every picture is looked up while parsing, so a wrong name fails before any object
            // exists. For a Digits entry "num/0" the last character is cut and the loop tries
            // "num/0", "num/1" and so on up to "num/9".
            for (int d = 0; d < pictures; ++d) {
                const std::string name =
                    pictures == 1 ? sprite
                                  : sprite.substr(0, sprite.size() - 1) + std::to_string(d);
                // Without this rule a row named "num/3" would pass, since cutting the last
                // character gives the same ten names. An empty text fails here too.
                if (pictures > 1 && !sprite.ends_with("0"))
                    Fail(file, id, "a row of digits names its picture of 0");
                if (!engine::Sprites::Get(name)) Fail(file, id, "unknown picture \"" + name + "\"");
            }
        } else if (field == "action") {
            entry.action = text();
        } else if (field == "navigation") {
            // Leaving the field out is the way to keep the normal navigation, so no second value
            // is needed.
            if (text() != "none") Fail(file, id, "\"navigation\" can only be \"none\"");
            entry.noNavigation = true;
        } else if (field == "lifted") {
            entry.lifted = Flag(v, field, id);
        } else if (field == "key") {
            entry.key = text();
            if (!KnownKey(entry.key)) Fail(file, id, "unknown string key \"" + entry.key + "\"");
        } else if (field == "text") {
            entry.text = text();
        } else if (field == "hook") {
            entry.hook = text();
            if (entry.hook.empty()) Fail(file, id, "empty \"hook\"");
        } else if (field == "dark") {
            entry.dark = Flag(v, field, id);
        } else if (field == "bestFit") {
            entry.bestFit = Flag(v, field, id);
        } else if (field == "wrap") {
            entry.wrap = Flag(v, field, id);
        } else if (field == "raycast") {
            entry.raycast = Flag(v, field, id);
        } else if (field == "align") {
            // There is no word for a centred text or any other placement. A label without the
            // field keeps the alignment its ui_kit maker gave it.
            const std::string a = text();
            if (a == "left")
                entry.align = engine::TextAnchor::MiddleLeft;
            else if (a == "top left")
                entry.align = engine::TextAnchor::UpperLeft;
            else if (a == "right")
                entry.align = engine::TextAnchor::MiddleRight;
            else
                Fail(file, id, "unknown alignment \"" + a + "\"");
        } else if (field == "edge") {
            // One or two words separated by spaces: "left top" pins to a corner, and repeating a
            // word changes nothing.
            std::istringstream words(text());
            for (std::string w; words >> w;) {
                // The last branch needs the comma expression only for its type: Fail throws, and
                // entry.pinLeft after it makes the whole conditional a bool that the reference can
                // bind to. That branch never sets pinLeft.
                bool& pin = w == "left"    ? entry.pinLeft
                            : w == "right" ? entry.pinRight
                            : w == "top"   ? entry.pinTop
                            : w == "bottom"
                                ? entry.pinBottom
                                : (Fail(file, id, "unknown edge \"" + w + "\""), entry.pinLeft);
                pin = true;
            }
            // Checked after all words are read, as the clash may come in either order. Make relies
            // on it when it picks at most one side for each axis.
            if ((entry.pinLeft && entry.pinRight) || (entry.pinTop && entry.pinBottom))
                Fail(file, id, "\"edge\" names opposite edges");
        }
    }
};

// Applies only what the table states. Each of these fields is optional, and one left unset must
// not overwrite the look that ui_kit gave the label.
void LookOf(engine::Text& label, const Entry& e) {
    if (e.align) label.SetAlignment(*e.align);
    if (e.bestFit) label.SetBestFit(*e.bestFit);
    if (e.wrap) label.SetWrap(*e.wrap);
    if (e.richText) label.SetRichText(*e.richText);
    if (e.lineSpacing) label.SetLineSpacing(*e.lineSpacing);
}

}  // namespace

// `file` is used for messages and kept in the Table; the text itself comes from the caller, so a
// table can also be parsed from memory.
Table Parse(std::string_view text, const std::string& file) {
    json doc;
    try {
        // Comments allowed: a table says why as the code would.
        doc = json::parse(text, nullptr, true, true);
    } catch (const json::parse_error& e) {
        Fail(file, "", std::string("not JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("objects"))
        Fail(file, "", "no \"objects\" list at the top");
    // "objects" is the only field allowed at the top, so a misplaced entry field or a second list
    // is reported and not silently dropped.
    for (const auto& [field, value] : doc.items())
        if (field != "objects") Fail(file, "", "unknown top-level field \"" + field + "\"");
    Table table{file, Reader{file}.List(doc["objects"], "")};
    // Objects::root() returns the first top-level object without looking whether there is one, so
    // an empty list has to be stopped here.
    if (table.objects.empty()) Fail(file, "", "the \"objects\" list is empty");
    return table;
}

// `file` is relative to the layout folder of the assets. A file that cannot be opened gives the
// same Error type as a bad table, so a caller has one exception to handle.
Table Load(const std::string& file) {
    std::ifstream in(ui_kit::AssetPath("layout/" + file), std::ios::binary);
    if (!in) Fail(file, "", "cannot read " + ui_kit::AssetPath("layout/" + file));
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file);
}

namespace {

// Works directly on the maps of the Objects that Build is filling, through references, and so must
// not be used beyond that Build call. `actions` may be null as long as the table has no Prompt.
struct Builder {
    const std::string& file;
    engine::InputActionSet* actions;
    std::map<std::string, engine::GameObject*>& byPath;
    std::map<std::string, std::vector<engine::GameObject*>>& byName;
    std::map<const engine::GameObject*, std::string>& pathOf;
    std::vector<std::pair<std::string, engine::GameObject*>>& hooked;

    // Two siblings with the same name share one path: byPath then keeps the later object, while
    // byName keeps both, so asking for the bare name fails as ambiguous.
    void Record(const std::string& path, const std::string& name, GameObject& o) {
        byPath[path] = &o;
        pathOf[&o] = path;
        byName[name].push_back(&o);
    }

    // Makes one entry and then, by recursion, its children. `parent` is null only for a top-level
    // entry built without an outer parent. `path` is made of names from the table alone, so an
    // outer parent handed to Build does not appear in it.
    GameObject& Make(const Entry& e, GameObject* parent, const std::string& path) {
        using namespace ui_kit;
        // Interface kinds are placed in two dimensions and ignore a third number; Object,
        // Character and WorldSprite use the full position.
        const Vector2 at{e.position.x, e.position.y};
        GameObject* made = nullptr;
        GameObject* content = nullptr;  // where the children go, when not on `made`
        if (e.kind == "OverlayCanvas" || e.kind == "WorldCanvas") {
            // This also refuses a canvas at the top of a table when Build was given a parent,
            // because the parent is then not null here.
            if (parent) Fail(file, e.name, "a canvas is a top-level object");
            made = &(e.kind == "OverlayCanvas" ? OverlayCanvas(e.name, e.order)
                                               : WorldCanvas(e.name, e.order));
        } else if (e.kind == "Object") {
            made = &GameObject::Create(e.name, parent);
            made->transform().SetLocalPosition(e.position);
            made->transform().SetLocalScale({e.scale, e.scale, 1});
        } else if (e.kind == "Character") {
            if (!parent) Fail(file, e.name, "a Character needs a parent");
            // Looked up at build time, not by the reader, so a table with an unknown character
            // still parses and fails only here.
            if (!engine::SkeletonData::Find(e.character))
                Fail(file, e.name, "unknown character \"" + e.character + "\"");
            made = &Character(e.name, *parent, e.character, e.position, e.scale, e.layer, e.order)
                        .gameObject();
        } else if (e.kind == "WorldSprite") {
            engine::SpriteRenderer& sprite =
                WorldSprite(e.name, parent, e.sprite, e.position, e.scale, e.layer, e.order);
            if (e.color) sprite.SetColor(*e.color);
            made = &sprite.gameObject();
        } else {
            // All the kinds below are interface elements that sit on something. A top-level one is
            // accepted only when Build receives a parent.
            if (!parent) Fail(file, e.name, "a " + e.kind + " needs a parent");
            GameObject& p = *parent;
            if (e.kind == "Element") {
                made = &Element(e.name, p, at, e.size);
                if (e.pivot) RectTransform::Of(*made).SetPivot(*e.pivot);
            } else if (e.kind == "Fill") {
                engine::Image& fill = Fill(e.name, p, at, e.size, *e.color);
                if (e.raycast) fill.SetRaycastTarget(*e.raycast);
                made = &fill.gameObject();
            } else if (e.kind == "Input") {
                engine::InputField& field = Input(e.name, p, at, e.size, e.limit, e.key);
                if (e.password) field.SetContentType(engine::InputField::ContentType::Password);
                made = &field.gameObject();
            } else if (e.kind == "Picture") {
                engine::Image& image = Picture(e.name, p, e.sprite, at, e.size);
                if (e.color) image.SetColor(*e.color);
                if (e.raycast) image.SetRaycastTarget(*e.raycast);
                made = &image.gameObject();
            } else if (e.kind == "PictureButton") {
                // Only the picture is made at this point; the ButtonAction follows once the
                // children exist. The raycast flag lets the picture take the pointer.
                engine::Image& face = Picture(e.name, p, e.sprite, at, e.size);
                face.SetRaycastTarget(true);
                made = &face.gameObject();
            } else if (e.kind == "Panel") {
                engine::Image& panel = Panel(e.name, p, at, e.size);
                if (e.color) panel.SetColor(*e.color);
                made = &panel.gameObject();
            } else if (e.kind == "Label" || e.kind == "ValueLabel") {
                engine::Text& label = (e.kind == "Label" ? Label : ValueLabel)(
                    e.name, p, e.text, at, e.size, e.font, e.color.value_or(kInk));
                LookOf(label, e);
                made = &label.gameObject();
            } else if (e.kind == "KeyLabel" || e.kind == "Caption") {
                engine::Text& label =
                    e.kind == "Caption"
                        ? Caption(p, e.key, at, e.size, e.font, e.color.value_or(kInk))
                        : KeyLabel(e.name, p, e.key, at, e.size, e.font, e.color.value_or(kInk));
                LookOf(label, e);
                made = &label.gameObject();
            } else if (e.kind == "Button" || e.kind == "IconButton") {
                // A lifted look comes from ui_kit with its own settings, a plain one has only the
                // two given here. "captionInset" is applied afterwards, so it replaces whatever
                // inset either of them carries.
                ButtonLook look =
                    e.lifted ? Lifted(e.dark, e.icon) : ButtonLook{.dark = e.dark, .icon = e.icon};
                if (e.captionInset) look.captionInset = *e.captionInset;
                // An IconButton takes a single measure, the first number of "size"; the second
                // must be present in the table but has no effect.
                ButtonAction& button = e.kind == "IconButton"
                                           ? IconButton(e.name, p, e.sprite, at, e.size.x)
                                           : Button(e.name, p, e.key, at, e.size, look);
                // Relies on ui_kit::Button giving its object a child called "Text" that carries
                // the caption; neither the child nor its component is tested. An IconButton is
                // left out, as its kind takes none of these caption fields.
                if (e.kind == "Button")
                    LookOf(
                        *button.transform().Find("Text")->gameObject().GetComponent<engine::Text>(),
                        e);
                if (e.noNavigation) button.navigation.mode = engine::Navigation::Mode::None;
                made = &button.gameObject();
            } else if (e.kind == "Prompt") {
                // The set of actions is known only when building, so this check cannot be made by
                // the reader. A null set fails every Prompt.
                if (!actions || !actions->HasAction(e.action))
                    Fail(file, e.name, "unknown action \"" + e.action + "\"");
                // The reader checked the picture under its full name, but Prompt is given the part
                // after this folder: "ui/prompts/jump" is passed as "jump", and a name outside the
                // folder is passed whole.
                const std::string prefix = "ui/prompts/";
                made = &Prompt(e.name, p,
                               e.sprite.substr(e.sprite.starts_with(prefix) ? prefix.size() : 0),
                               at, {e.size, e.labelPosition, e.labelSize, e.font},
                               actions->FindAction(e.action))
                            .gameObject();
            } else if (e.kind == "Digits") {
                // The final 0 is cut off, so "num/0" is handed over as "num/". The table gives the
                // width limit first and the height second, while Digits takes them the other way
                // round.
                made = &Digits(e.name, p, e.sprite.substr(0, e.sprite.size() - 1), at, e.size.y,
                               e.size.x)
                            .gameObject();
            } else if (e.kind == "ModalWindow") {
                // "position" moves the frame, not the root. The frame and the heading are recorded
                // although no entry names them, so a scene can reach them as "Shop/Frame" and
                // "Shop/Frame/Heading". With two windows in a table, plain "Frame" is ambiguous
                // and the path is needed.
                const Window window = ModalWindow(e.name, p, e.size, e.key);
                RectTransform::Of(window.frame).SetAnchoredPosition(at);
                made = &window.root;
                content = &window.frame;
                Record(path + "/Frame", "Frame", window.frame);
                Record(path + "/Frame/Heading", "Heading", window.heading.gameObject());
            }
        }
        // `made` is set by now for every kind in Kinds. A kind added there without a branch above
        // would arrive here with a null pointer.
        Record(path, e.name, *made);
        // Only noted for Connect. A PictureButton has no ButtonAction yet at this moment, but it
        // gets one before Make returns.
        if (!e.hook.empty()) hooked.emplace_back(e.hook, made);
        if (e.pinLeft || e.pinRight || e.pinTop || e.pinBottom) {
            using Fit = InterfaceAdjustment;
            PinToEdge(*made,
                      e.pinLeft    ? Fit::FitX::Left
                      : e.pinRight ? Fit::FitX::Right
                                   : Fit::FitX::Nothing,
                      e.pinTop      ? Fit::FitY::Top
                      : e.pinBottom ? Fit::FitY::Bottom
                                    : Fit::FitY::Nothing);
        }
        // The path must follow the real nesting: a child "Buy" of the window "Shop" goes on the
        // frame and is recorded as "Shop/Frame/Buy", while under any other kind it would be
        // "Shop/Buy".
        for (const Entry& child : e.children)
            Make(child, content ? content : made,
                 (content ? path + "/Frame/" : path + "/") + child.name);
        // Its selection ring comes after the pictures it is made of.
        if (e.kind == "PictureButton") {
            auto& button = made->AddComponent<ButtonAction>();
            if (e.noNavigation) button.navigation.mode = engine::Navigation::Mode::None;
            ShowSelection(button);
        }
        return *made;
    }
};

}  // namespace

// Top-level entries get their own name as path. `table` is needed only during the call, since
// Objects keeps its own record of the file name for later messages.
Objects Build(const Table& table, GameObject* parent, engine::InputActionSet* actions) {
    Objects out;
    out._file = table.file;
    Builder builder{table.file, actions, out._byPath, out._byName, out._pathOf, out._hooked};
    for (const Entry& e : table.objects) out._top.push_back(&builder.Make(e, parent, e.name));
    return out;
}

// The first top-level entry of the table, so the order of "objects" matters to a scene that uses
// this.
GameObject& Objects::root() const { return *_top.front(); }

// A name without a slash must occur once in the table. A path is tried from the top first; failing
// that, its first part is looked up as a unique name and replaced by that object's full path. With
// "Shop" under "Canvas", "Shop/Frame/Buy" becomes "Canvas/Shop/Frame/Buy". The inner lookup has no
// slash, so the recursion stops after one step.
GameObject& Objects::operator[](const std::string& name) const {
    if (const std::size_t slash = name.find('/'); slash != std::string::npos) {
        if (const auto it = _byPath.find(name); it != _byPath.end()) return *it->second;
        // A path may start at any entry the table names once.
        const std::string path = _pathOf.at(&(*this)[name.substr(0, slash)]) + name.substr(slash);
        if (const auto it = _byPath.find(path); it != _byPath.end()) return *it->second;
        Fail(_file, name, "no such entry");
    }
    const auto it = _byName.find(name);
    if (it == _byName.end()) Fail(_file, name, "no such entry");
    if (it->second.size() > 1) Fail(_file, name, "the name is given more than once; use its path");
    return *it->second.front();
}

void Objects::Missing(const std::string& name) const {
    Fail(_file, name, "the object lacks the component the scene reads");
}

// Table and scene have to match both ways: each hook in the table needs a handler, and each
// handler needs at least one button. Several buttons may carry the same hook, and each of them
// gets the handler.
void Objects::Connect(const Hooks& hooks) const {
    // All checked before any listener is added, so a bad table connects nothing.
    std::set<std::string> carried;
    for (const auto& [hook, control] : _hooked) {
        if (!hooks.contains(hook)) Fail(_file, control->name(), "unknown hook \"" + hook + "\"");
        if (!control->GetComponent<ButtonAction>())
            Fail(_file, control->name(), "carries a hook but is no button");
        carried.insert(hook);
    }
    // Catches a handler whose button was renamed or removed from the table, which would otherwise
    // simply never run. No single entry is at fault, so the message names only the file and the
    // hook.
    for (const auto& [hook, action] : hooks)
        if (!carried.contains(hook)) Fail(_file, "", "no entry carries the hook \"" + hook + "\"");
    for (const auto& [hook, control] : _hooked)
        control->GetComponent<ButtonAction>()->onClick.AddListener(hooks.at(hook));
}

}  // namespace layout
