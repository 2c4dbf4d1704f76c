/*
 * Turns the play field's JSON text into a checked Field. Load reads the file into memory and hands
 * it to Parse, which walks the document section by section through a Reader. At each level Object
 * settles which fields exist before Number, Whole and Text fetch them by name. The first problem
 * found throws, so a caller gets a complete Field or none.
 */
#include "scenes/play_field.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/render/render.h"
#include "ui/layout.h"
#include "ui/ui_kit.h"

using json = nlohmann::json;

namespace play_field {
namespace {

// Holds a reference to the file name, used just for messages, so the string must outlive the
// Reader.
struct Reader {
    const std::string& file;

    // An empty `entry` stands for the document as a whole and drops that part of the message. A
    // box without "y" in play_field.json gives: play field play_field.json: entry "box": no "y".
    // Being noreturn, it lets callers go on without an else branch.
    [[noreturn]] void Fail(const std::string& entry, const std::string& what) const {
        throw layout::Error("play field " + file +
                            (entry.empty() ? "" : ": entry \"" + entry + "\"") + ": " + what);
    }

    // The object at `where` with exactly the fields `required` (and maybe `optional`).
    const json& Object(const json& v, const std::string& where,
                       const std::set<std::string>& required,
                       const std::set<std::string>& optional = {}) const {
        if (!v.is_object()) Fail(where, "is not an object");
        for (const std::string& field : required)
            if (!v.contains(field)) Fail(where, "no \"" + field + "\"");
        // Extra fields are refused too, so a misspelt optional "scale" is reported instead of
        // silently leaving the default.
        for (const auto& [field, value] : v.items())
            if (!required.contains(field) && !optional.contains(field))
                Fail(where, "unknown field \"" + field + "\"");
        // Hands back `v` itself, not a copy: the result is valid as long as the parsed document
        // is.
        return v;
    }
    float Number(const json& o, const std::string& where, const std::string& field) const {
        // at() throws the JSON library's own exception on a missing field, so pass the object
        // through Object first.
        const json& v = o.at(field);
        // Integers pass as well: 5 is read as 5.0f.
        if (!v.is_number()) Fail(where, "\"" + field + "\" is not a number");
        return v.get<float>();
    }
    int Whole(const json& o, const std::string& where, const std::string& field) const {
        const json& v = o.at(field);
        // Judged by how the number is written: 3 passes, 3.0 is refused.
        if (!v.is_number_integer()) Fail(where, "\"" + field + "\" is not a whole number");
        return v.get<int>();
    }
    std::string Text(const json& o, const std::string& where, const std::string& field) const {
        const json& v = o.at(field);
        if (!v.is_string()) Fail(where, "\"" + field + "\" is not a text");
        return v.get<std::string>();
    }

    engine::PhysicsMaterial2D Material(const json& v, const std::string& where) const {
        const json& o = Object(v, where, {"friction", "bounciness"});
        return {.friction = Number(o, where, "friction"),
                .bounciness = Number(o, where, "bounciness")};
    }
    Picture Sprite(const json& pictures, const std::string& name) const {
        const std::string where = "pictures/" + name;
        const json& o = Object(pictures.at(name), where, {"sprite", "layer", "order"}, {"scale"});
        Picture p{Text(o, where, "sprite"), Text(o, where, "layer"), Whole(o, where, "order")};
        // Without the field, Picture's default scale of 1 stays.
        if (o.contains("scale")) p.scale = Number(o, where, "scale");
        if (!engine::Sprites::Get(p.sprite)) Fail(where, "unknown picture \"" + p.sprite + "\"");
        return p;
    }
    CatKind Cat(const json& v, const std::string& where) const {
        const json& o = Object(v, where, {"scale", "point", "size", "mass", "outline"});
        // Filled by position, in CatKind's member order. Swapping `point` and `size`, both int,
        // would still compile.
        CatKind k{Number(o, where, "scale"),
                  Whole(o, where, "point"),
                  Whole(o, where, "size"),
                  Number(o, where, "mass"),
                  {}};
        // Refuses 0 as well as negative masses.
        if (!(k.mass > 0)) Fail(where, "\"mass\" is not above 0");
        const std::string at = where + "/outline";
        const json& line = Object(o.at("outline"), at, {"a", "b", "degrees", "points"});
        k.outline = {Number(line, at, "a"), Number(line, at, "b"), Number(line, at, "degrees"),
                     Whole(line, at, "points")};
        // Fewer than three points enclose no area.
        if (k.outline.points < 3) Fail(at, "\"points\" is below 3");
        return k;
    }
};

}  // namespace

Field Parse(std::string_view text, const std::string& file) {
    const Reader r{file};
    json doc;
    try {
        doc = json::parse(text, nullptr, true, true);  // comments allowed
    } catch (const json::parse_error& e) {
        // Fail never returns, so `doc` is always parsed below this point.
        r.Fail("", std::string("not JSON: ") + e.what());
    }
    // Must precede the doc["..."] lookups: on a non-const document, [] would insert a null for a
    // missing key.
    r.Object(doc, "", {"box", "cursor", "pictures", "cats", "catMaterial"});
    Field f;
    const json& box =
        r.Object(doc["box"], "box",
                 {"y", "innerHalfWidth", "floorTop", "floorWidth", "floorThickness",
                  "wallThickness", "wallTop", "sensorBottom", "sensorThickness", "material"});
    f.boxY = r.Number(box, "box", "y");
    f.innerHalfWidth = r.Number(box, "box", "innerHalfWidth");
    f.floorTop = r.Number(box, "box", "floorTop");
    f.floorWidth = r.Number(box, "box", "floorWidth");
    f.floorThickness = r.Number(box, "box", "floorThickness");
    f.wallThickness = r.Number(box, "box", "wallThickness");
    f.wallTop = r.Number(box, "box", "wallTop");
    f.sensorBottom = r.Number(box, "box", "sensorBottom");
    f.sensorThickness = r.Number(box, "box", "sensorThickness");
    f.boxMaterial = r.Material(box["material"], "box/material");
    const json& cursor = r.Object(doc["cursor"], "cursor", {"y", "markerHeight"});
    f.cursorY = r.Number(cursor, "cursor", "y");
    f.markerHeight = r.Number(cursor, "cursor", "markerHeight");
    const json& pictures = r.Object(doc["pictures"], "pictures",
                                    {"BoxBack", "BoxFrame", "SensorLine", "GuideLine", "Marker"});
    f.boxBack = r.Sprite(pictures, "BoxBack");
    f.boxFrame = r.Sprite(pictures, "BoxFrame");
    f.sensorLine = r.Sprite(pictures, "SensorLine");
    f.guideLine = r.Sprite(pictures, "GuideLine");
    f.marker = r.Sprite(pictures, "Marker");
    const json& cats = doc["cats"];
    // The list must match the array's length exactly, nine kinds, so the loop below neither
    // overruns it nor leaves a kind at its zero defaults.
    if (!cats.is_array() || cats.size() != f.cats.size())
        r.Fail("cats", "is not a list of " + std::to_string(f.cats.size()) + " kinds");
    for (std::size_t i = 0; i < f.cats.size(); ++i)
        f.cats[i] = r.Cat(cats[i], "cats/" + std::to_string(i + 1));
    f.catMaterial = r.Material(doc["catMaterial"], "catMaterial");
    return f;
}

Field Load(const std::string& file) {
    const std::string path = ui_kit::AssetPath("game/" + file);
    std::ifstream in(path, std::ios::binary);
    // Only a failure to open ends here; an empty file opens and then fails in Parse as "not JSON".
    if (!in) Reader{file}.Fail("", "cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file);
}

}  // namespace play_field
