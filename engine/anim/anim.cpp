/*
 * Turns JSON skeleton data into shared, read-only clips and plays them on a tree of sprite parts.
 * Each frame AnimationState::Update moves the clocks, hands over to queued clips and retires
 * finished mixes; Apply then blends the tracks into the Skeleton's pose, BuildMesh turns the pose
 * into skeleton-space parts, and SkeletonRenderer gives each part a child sprite. Update must come
 * before Apply, since a finished mix is dropped on the Update after the Apply that showed it.
 * Parts are known by their index in the data, so state and skeleton should share one SkeletonData.
 * Events are queued while tracks change and delivered by Drain once the change is complete.
 */
#include "engine/anim/anim.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/log/log.h"
#include "engine/time/time.h"

namespace engine {
namespace {

using nlohmann::json;

// Data faults are reported once per key: a broken clip would otherwise repeat every frame.
void ReportOnce(const std::string& key, const std::string& message) {
    // Keys last as long as the process; their prefixes ("anim-file:", "anim-name:" and so on) keep
    // different kinds of report about the same name apart.
    static std::set<std::string> reported;
    if (reported.insert(key).second) Log::UserError(message);
}

// One shared empty skeleton stands in for null, so Skeleton and AnimationState can use their data
// without testing it.
const std::shared_ptr<const SkeletonData>& EmptyData() {
    static const auto empty = std::make_shared<const SkeletonData>();
    return empty;
}

std::shared_ptr<const SkeletonData> OrEmpty(std::shared_ptr<const SkeletonData> data) {
    return data ? std::move(data) : EmptyData();
}

// No timelines and no duration: it keys nothing, so mixing to it fades whatever lies beneath it
// out. Entries hold a plain pointer to their clip, which is why this one is static.
const Animation& EmptyAnimation() {
    static const Animation empty{"<empty>", 0, {}};
    return empty;
}

// std::less<> lets Find look up a string_view without building a string.
std::map<std::string, std::shared_ptr<const SkeletonData>, std::less<>>& Registry() {
    static std::map<std::string, std::shared_ptr<const SkeletonData>, std::less<>> kinds;
    return kinds;
}

std::optional<Ease> EaseByName(const std::string& name) {
    static const std::map<std::string, Ease> eases = {
        {"Linear", Ease::Linear},         {"InSine", Ease::InSine},   {"OutSine", Ease::OutSine},
        {"InOutSine", Ease::InOutSine},   {"InQuad", Ease::InQuad},   {"OutQuad", Ease::OutQuad},
        {"InOutQuad", Ease::InOutQuad},   {"InCubic", Ease::InCubic}, {"OutCubic", Ease::OutCubic},
        {"InOutCubic", Ease::InOutCubic}, {"InExpo", Ease::InExpo},   {"OutExpo", Ease::OutExpo},
        {"InOutExpo", Ease::InOutExpo},   {"InBack", Ease::InBack},   {"OutBack", Ease::OutBack},
        {"OutBounce", Ease::OutBounce},
    };
    auto it = eases.find(name);
    if (it == eases.end()) return std::nullopt;
    return it->second;
}

std::optional<AnimProperty> PropertyByName(const std::string& name) {
    static const std::map<std::string, AnimProperty> props = {
        {"x", AnimProperty::X},
        {"y", AnimProperty::Y},
        {"rotation", AnimProperty::Rotation},
        {"scaleX", AnimProperty::ScaleX},
        {"scaleY", AnimProperty::ScaleY},
        {"alpha", AnimProperty::Alpha},
        {"attachment", AnimProperty::Attachment},
    };
    auto it = props.find(name);
    if (it == props.end()) return std::nullopt;
    return it->second;
}

// Thrown inside Parse only, to leave a half-read document in one place.
struct BadData {
    std::string what;
};

// A missing key gives the fallback, but a key that is present must be a number: an explicit null
// throws as a string would.
float Number(const json& j, const char* key, float fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number()) throw BadData{std::string("\"") + key + "\" is not a number"};
    return j[key].get<float>();
}

// Missing and null both read as "", which stands for no parent or no sprite.
std::string Text(const json& j, const char* key) {
    if (!j.contains(key) || j[key].is_null()) return "";
    if (!j[key].is_string()) throw BadData{std::string("\"") + key + "\" is not a string"};
    return j[key].get<std::string>();
}

// Reads for example [0.5, 10, "InQuad"]. The ease shapes the stretch from this key to the next
// one, so on the last key it has no effect. A null attachment becomes "", which shows no sprite.
AnimKey ReadKey(const json& k, AnimProperty property) {
    if (!k.is_array() || k.size() < 2 || k.size() > 3 || !k[0].is_number())
        throw BadData{"a key is not [time, value, ease?]"};
    AnimKey key;
    key.time = k[0].get<float>();
    if (property == AnimProperty::Attachment) {
        if (!k[1].is_string() && !k[1].is_null()) throw BadData{"an attachment key needs a name"};
        key.attachment = k[1].is_string() ? k[1].get<std::string>() : "";
    } else {
        if (!k[1].is_number()) throw BadData{"a key value is not a number"};
        key.value = k[1].get<float>();
    }
    if (k.size() == 3) {
        if (!k[2].is_string()) throw BadData{"an ease is not a name"};
        auto ease = EaseByName(k[2].get<std::string>());
        if (!ease) throw BadData{"unknown ease \"" + k[2].get<std::string>() + "\""};
        key.ease = *ease;
    }
    return key;
}

// Skeleton-space transform of a part.
struct Placed {
    Vector2 position;
    float rotation = 0;
    Vector2 scale{1, 1};
};

// Counter-clockwise with y pointing up: (1, 0) turned by 90 degrees becomes (0, 1).
Vector2 Rotate(Vector2 v, float degrees) {
    const float r = degrees * Mathf::PI / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The value a timeline gives at clip time t; nullopt for an attachment timeline before its first
// key (it does not key the part yet).
struct Sampled {
    float value = 0;
    std::string attachment;
};
std::optional<Sampled> Sample(const AnimTimeline& tl, float t) {
    const auto& keys = tl.keys;
    if (keys.empty()) return std::nullopt;
    // Finds the first key later than t, which needs keys sorted by time; Parse checks that, data
    // built in code must see to it. Where two keys share a time, the later in the list wins from
    // that moment on, which makes a jump.
    auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                  [](float time, const AnimKey& k) { return time < k.time; });
    if (tl.property == AnimProperty::Attachment) {
        if (after == keys.begin()) return std::nullopt;
        // Names cannot be blended, so the latest key holds until the next one.
        return Sampled{0, std::prev(after)->attachment};
    }
    // Outside its keys a timeline holds the nearest value instead of extrapolating.
    if (after == keys.begin()) return Sampled{keys.front().value, {}};
    if (after == keys.end()) return Sampled{keys.back().value, {}};
    const AnimKey& a = *std::prev(after);
    const AnimKey& b = *after;
    const float span = b.time - a.time;
    const float u = span > 0 ? (t - a.time) / span : 1;
    // Unclamped, so that an ease which overshoots may leave the range of the two keys. With keys
    // 10 at 0 s and 20 at 2 s, t = 0.5 gives u = 0.25 and, for Linear, 12.5.
    return Sampled{Mathf::LerpUnclamped(a.value, b.value, Evaluate(a.ease, u)), {}};
}

// The base the lowest track blends from. Attachments travel as names beside the number, so they
// get 0 here.
float SetupValue(const PartData& p, AnimProperty property) {
    switch (property) {
        case AnimProperty::X:
            return p.position.x;
        case AnimProperty::Y:
            return p.position.y;
        case AnimProperty::Rotation:
            return p.rotation;
        case AnimProperty::ScaleX:
            return p.scale.x;
        case AnimProperty::ScaleY:
            return p.scale.y;
        case AnimProperty::Alpha:
            return p.alpha;
        case AnimProperty::Attachment:
            return 0;
    }
    return 0;
}

// Timeline values are relative to the set-up pose; the pose holds absolute ones.
float Absolute(const PartData& p, AnimProperty property, float value) {
    // Offsets are added and scales multiplied: a part set up at 30 degrees with a key of 15 stands
    // at 45, and a scale of 2 with a key of 1.5 becomes 3. Alpha is the exception, its key
    // replaces the set-up value.
    switch (property) {
        case AnimProperty::X:
        case AnimProperty::Y:
        case AnimProperty::Rotation:
            return SetupValue(p, property) + value;
        case AnimProperty::ScaleX:
        case AnimProperty::ScaleY:
            return SetupValue(p, property) * value;
        case AnimProperty::Alpha:
            return value;
        case AnimProperty::Attachment:
            return 0;
    }
    return value;
}

void Store(Skeleton::Part& part, AnimProperty property, float value) {
    switch (property) {
        case AnimProperty::X:
            part.position.x = value;
            break;
        case AnimProperty::Y:
            part.position.y = value;
            break;
        case AnimProperty::Rotation:
            part.rotation = value;
            break;
        case AnimProperty::ScaleX:
            part.scale.x = value;
            break;
        case AnimProperty::ScaleY:
            part.scale.y = value;
            break;
        case AnimProperty::Alpha:
            part.alpha = value;
            break;
        case AnimProperty::Attachment:
            break;
    }
}

// What one track contributes to one property: over a value `base` beneath it the result is
// lerp(base, value, weight).
struct Contribution {
    // The value is still as keyed, relative to the set-up pose; Apply makes it absolute.
    int part;
    AnimProperty property;
    float value = 0;
    float weight = 0;
    std::string attachment;
};
using Layer = std::vector<Contribution>;

// The pointer is good only until the layer grows.
Contribution* FindIn(Layer& layer, int part, AnimProperty property) {
    for (auto& c : layer)
        if (c.part == part && c.property == property) return &c;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- SkeletonData

int SkeletonData::FindPart(std::string_view name) const {
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].name == name) return static_cast<int>(i);
    return -1;
}

// Points into this object's own list, so it is valid only while the data lives and its list is
// unchanged.
const Animation* SkeletonData::FindAnimation(std::string_view name) const {
    for (const auto& a : animations)
        if (a.name == name) return &a;
    return nullptr;
}

// Gives a whole skeleton or nothing: the first bad entry ends the reading, is reported and yields
// nullopt, so no half-filled data gets out.
std::optional<SkeletonData> SkeletonData::Parse(std::string_view text, std::string spritePrefix) {
    // With exceptions switched off, malformed text comes back as a discarded value, which the next
    // line tests.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        ReportOnce("anim-json:" + std::string(text.substr(0, 64)),
                   "Skeleton data is not a JSON object");
        return std::nullopt;
    }
    SkeletonData data;
    data.spritePrefix = std::move(spritePrefix);
    try {
        data.defaultMix = std::max(0.0f, Number(doc, "defaultMix", 0));
        if (!doc.contains("parts") || !doc["parts"].is_array()) throw BadData{"no \"parts\" list"};
        // Runs parallel to data.parts. Parents are kept as names until all parts are read, because
        // a child may be listed before its parent.
        std::vector<std::string> parentNames;
        for (const json& p : doc["parts"]) {
            if (!p.is_object()) throw BadData{"a part is not an object"};
            PartData part;
            part.name = Text(p, "name");
            if (part.name.empty()) throw BadData{"a part has no name"};
            // Timelines and parents refer to parts by name, so a name must mean one part.
            if (data.FindPart(part.name) >= 0) throw BadData{"part \"" + part.name + "\" twice"};
            part.position = {Number(p, "x", 0), Number(p, "y", 0)};
            part.rotation = Number(p, "rotation", 0);
            part.scale = {Number(p, "scaleX", 1), Number(p, "scaleY", 1)};
            part.attachment = Text(p, "attachment");
            part.alpha = Mathf::Clamp01(Number(p, "alpha", 1));
            if (p.contains("pivot")) {
                const json& v = p["pivot"];
                if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
                    throw BadData{"pivot of \"" + part.name + "\" is not [x, y]"};
                part.pivot = {v[0].get<float>(), v[1].get<float>()};
            }
            parentNames.push_back(Text(p, "parent"));
            data.parts.push_back(std::move(part));
        }
        for (std::size_t i = 0; i < data.parts.size(); ++i) {
            if (parentNames[i].empty()) continue;
            data.parts[i].parent = data.FindPart(parentNames[i]);
            if (data.parts[i].parent < 0)
                throw BadData{"unknown parent \"" + parentNames[i] + "\""};
        }
        // Walks up from each part. Without a loop a walk has fewer steps than there are parts, so
        // a higher count proves one: for two parts that are each other's parent, the third step
        // throws. A part that names itself is caught the same way.
        for (std::size_t i = 0; i < data.parts.size(); ++i) {
            int p = data.parts[i].parent;
            for (std::size_t steps = 0; p >= 0;
                 ++steps, p = data.parts[static_cast<std::size_t>(p)].parent)
                if (steps > data.parts.size())
                    throw BadData{"parents of \"" + data.parts[i].name + "\" loop"};
        }

        // Both the list of animations and an animation's parts may be left out; an empty object
        // then takes their place and the loops below do nothing.
        const json& anims = doc.contains("animations") ? doc["animations"] : json::object();
        if (!anims.is_object()) throw BadData{"\"animations\" is not an object"};
        for (const auto& [name, a] : anims.items()) {
            if (!a.is_object()) throw BadData{"animation \"" + name + "\" is not an object"};
            Animation anim;
            anim.name = name;
            float lastKey = 0;
            const json& parts = a.contains("parts") ? a["parts"] : json::object();
            if (!parts.is_object()) throw BadData{"\"parts\" of \"" + name + "\" is not an object"};
            for (const auto& [partName, props] : parts.items()) {
                const int part = data.FindPart(partName);
                if (part < 0)
                    throw BadData{"animation \"" + name + "\" names no part \"" + partName + "\""};
                if (!props.is_object())
                    throw BadData{"timelines of \"" + partName + "\" are not an object"};
                for (const auto& [propName, keys] : props.items()) {
                    auto property = PropertyByName(propName);
                    if (!property) throw BadData{"unknown property \"" + propName + "\""};
                    if (!keys.is_array() || keys.empty())
                        throw BadData{"\"" + propName + "\" of \"" + partName + "\" has no keys"};
                    AnimTimeline tl{part, *property, {}};
                    for (const json& k : keys) {
                        AnimKey key = ReadKey(k, *property);
                        // Equal times are allowed and make a jump; going back would break the
                        // binary search in Sample.
                        if (!tl.keys.empty() && key.time < tl.keys.back().time)
                            throw BadData{"keys of \"" + propName + "\" in \"" + name +
                                          "\" go back in time"};
                        lastKey = std::max(lastKey, key.time);
                        tl.keys.push_back(std::move(key));
                    }
                    anim.timelines.push_back(std::move(tl));
                }
            }
            // Without a "duration" the clip ends at its latest key in any timeline: keys up to 1.2
            // s give 1.2. A given duration wins even when it is shorter, and a negative one
            // becomes 0.
            anim.duration = std::max(0.0f, Number(a, "duration", lastKey));
            data.animations.push_back(std::move(anim));
        }
    } catch (const BadData& e) {
        ReportOnce("anim-data:" + e.what, "Skeleton data: " + e.what);
        return std::nullopt;
    } catch (const json::exception& e) {
        ReportOnce(std::string("anim-data:") + e.what(), std::string("Skeleton data: ") + e.what());
        return std::nullopt;
    }
    return data;
}

std::optional<SkeletonData> SkeletonData::LoadFile(const std::string& path,
                                                   std::string spritePrefix) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ReportOnce("anim-file:" + path, "Missing skeleton data " + path);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto data = Parse(text.str(), std::move(spritePrefix));
    // Parse has reported what is wrong but does not know the path, so the file is named in a
    // second message.
    if (!data) ReportOnce("anim-file-bad:" + path, "Unreadable skeleton data " + path);
    return data;
}

// Replaces a kind of the same name. Whoever already holds the old data keeps it, since it is
// shared and not changed in place.
void SkeletonData::Register(std::string kind, SkeletonData data) {
    Registry()[std::move(kind)] = std::make_shared<const SkeletonData>(std::move(data));
}

std::shared_ptr<const SkeletonData> SkeletonData::Find(std::string_view kind) {
    auto& r = Registry();
    auto it = r.find(kind);
    return it == r.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- Skeleton

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : _data(OrEmpty(std::move(data))) {
    const auto& parts = _data->parts;
    const int n = static_cast<int>(parts.size());
    _parts.resize(parts.size());
    _sprites.resize(parts.size());
    // Parents first; a part whose parent chain is broken (data built in code) hangs from the root.
    std::vector<int> state(parts.size(), 0);  // 0 new, 1 placed
    for (int i = 0; i < n; ++i) {
        // Collects the part and its ancestors up to the nearest one already placed, to be added in
        // reverse. If part 0 hangs from part 2, the chain is 0, 2 and the order begins 2, 0. The
        // limit on its size ends a walk that loops.
        std::vector<int> chain;
        for (int p = i; p >= 0 && p < n && state[static_cast<std::size_t>(p)] == 0 &&
                        static_cast<int>(chain.size()) <= n;
             p = parts[static_cast<std::size_t>(p)].parent)
            chain.push_back(p);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            // A looping chain holds a part more than once; it may enter the order only once.
            if (state[static_cast<std::size_t>(*it)] != 0) continue;
            state[static_cast<std::size_t>(*it)] = 1;
            _order.push_back(*it);
        }
    }
    SetToSetupPose();
}

Skeleton::Part* Skeleton::FindPart(std::string_view name) {
    const int i = _data->FindPart(name);
    return i < 0 ? nullptr : &_parts[static_cast<std::size_t>(i)];
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

// Resets placement alone; sprite and alpha are left to the slot half, so either can be reset while
// the other keeps what was animated.
void Skeleton::SetBonesToSetupPose() {
    for (std::size_t i = 0; i < _parts.size(); ++i) {
        const PartData& d = _data->parts[i];
        _parts[i].position = d.position;
        _parts[i].rotation = d.rotation;
        _parts[i].scale = d.scale;
    }
}

void Skeleton::SetSlotsToSetupPose() {
    for (std::size_t i = 0; i < _parts.size(); ++i) {
        _parts[i].attachment = _data->parts[i].attachment;
        _parts[i].alpha = _data->parts[i].alpha;
    }
}

// Remembers sprites for each part separately, because the same picture may need another pivot on
// another part. A picture that was not found is remembered as null too and is not asked for again.
SpritePtr Skeleton::SpriteFor(int part, const std::string& attachment) const {
    if (attachment.empty()) return nullptr;
    auto& cache = _sprites[static_cast<std::size_t>(part)];
    for (const auto& [name, sprite] : cache)
        if (name == attachment) return sprite;
    SpritePtr sprite = Sprites::Get(_data->spritePrefix + attachment);
    const Vector2 pivot = _data->parts[static_cast<std::size_t>(part)].pivot;
    // A centred pivot takes the sprite as it comes, without making a copy with a pivot of its own.
    if (sprite && !(pivot == Vector2{0.5f, 0.5f})) sprite = sprite->WithPivot(pivot);
    cache.emplace_back(attachment, sprite);
    return sprite;
}

SkeletonMesh Skeleton::BuildMesh() const {
    const auto& data = _data->parts;
    const int n = static_cast<int>(data.size());
    std::vector<Placed> placed(data.size());
    // Parents come before children in this order, so the parent's final place is ready when it is
    // needed.
    for (int i : _order) {
        const Part& local = _parts[static_cast<std::size_t>(i)];
        Placed& out = placed[static_cast<std::size_t>(i)];
        const int p = data[static_cast<std::size_t>(i)].parent;
        if (p < 0 || p >= n || p == i) {
            out = {local.position, local.rotation, local.scale};
            continue;
        }
        const Placed& parent = placed[static_cast<std::size_t>(p)];
        // The offset is scaled by the parent, then turned, then moved. With a parent at (10, 0),
        // turned by 90 degrees and scaled by 2, a child at (1, 0) goes to (2, 0), then (0, 2), and
        // ends at (10, 2).
        const Vector2 scaled{local.position.x * parent.scale.x, local.position.y * parent.scale.y};
        out.position = parent.position + Rotate(scaled, parent.rotation);
        out.rotation = parent.rotation + local.rotation;
        out.scale = {parent.scale.x * local.scale.x, parent.scale.y * local.scale.y};
    }
    SkeletonMesh mesh;
    mesh.reserve(data.size());
    // Listed in data order and not in parent order: SetMesh pairs entries with child objects by
    // position, so a part's place in the list must stay the same.
    for (int i = 0; i < n; ++i) {
        const auto u = static_cast<std::size_t>(i);
        mesh.push_back({data[u].name, SpriteFor(i, _parts[u].attachment), placed[u].position,
                        placed[u].rotation, placed[u].scale, _parts[u].alpha});
    }
    return mesh;
}

// ---------------------------------------------------------------- events and entries

int AnimationEvent::Add(Listener listener) {
    // Numbers are not reused, so removing a listener twice cannot hit a newer one.
    const int id = _nextId++;
    _listeners.emplace_back(id, std::move(listener));
    return id;
}

void AnimationEvent::Remove(int id) {
    std::erase_if(_listeners, [id](const auto& l) { return l.first == id; });
}

void AnimationEvent::Invoke(TrackEntry& entry) const {
    // Works on a copy, so a listener may add or remove listeners while it runs. One removed during
    // the round is still called in it; one added waits for the next event.
    const auto listeners = _listeners;
    for (const auto& [id, listener] : listeners)
        if (listener) listener(entry);
}

// With a clip of 1 s, track time 2.5 gives 0.5 when looping and 1 when not. At exactly 1 s a
// looping clip is back at 0, while the other holds its end.
float TrackEntry::AnimationTime() const {
    const float d = _animation ? _animation->duration : 0;
    if (d <= 0) return 0;
    if (_loop) return std::fmod(_trackTime, d);
    return std::min(_trackTime, d);
}

// ---------------------------------------------------------------- AnimationState

AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data)
    : _data(OrEmpty(std::move(data))) {}

// Checks the track before the name, so the callers may index and grow _tracks with it once this
// has returned a clip.
const Animation* AnimationState::Lookup(int track, std::string_view name) {
    if (track < 0 || track >= kMaxTracks) {
        ReportOnce("anim-track:" + std::to_string(track),
                   "No animation track " + std::to_string(track));
        return nullptr;
    }
    const Animation* a = _data->FindAnimation(name);
    if (!a)
        ReportOnce("anim-name:" + std::string(name), "No animation \"" + std::string(name) + "\"");
    return a;
}

TrackEntryPtr AnimationState::NewEntry(int track, const Animation& animation, bool loop,
                                       const TrackEntry* last) {
    auto e = std::make_shared<TrackEntry>();
    e->_track = track;
    e->_animation = &animation;
    e->_loop = loop;
    // Mixing needs something to mix from: the first clip on a free track starts at full strength.
    e->_mixDuration = last ? _data->defaultMix : 0;
    return e;
}

// Queues events but does not deliver them. The public callers drain after they have finished
// setting up the entry, so a listener does not meet it half made. Clips waiting behind the current
// one are dropped.
TrackEntryPtr AnimationState::Set(int track, const Animation& animation, bool loop) {
    if (_tracks.size() <= static_cast<std::size_t>(track))
        _tracks.resize(static_cast<std::size_t>(track) + 1);
    bool interrupt = true;
    TrackEntryPtr current = _tracks[static_cast<std::size_t>(track)];
    if (current) {
        DisposeNext(*current);
        // With A on screen, setting B and then C before the next Apply removes B and lets C mix
        // from A. B still gets its interrupt, end and dispose; A was already interrupted when B
        // took over, so it is not told again.
        if (!current->_applied) {
            // Never shown: drop it instead of mixing from a pose nobody saw.
            _tracks[static_cast<std::size_t>(track)] = current->_mixingFrom;
            current->_mixingFrom.reset();
            Queue(EventType::Interrupt, current);
            EndAndDispose(current);
            current = _tracks[static_cast<std::size_t>(track)];
            interrupt = false;
        }
    }
    TrackEntryPtr entry = NewEntry(track, animation, loop, current.get());
    SetCurrent(track, entry, interrupt);
    return entry;
}

// The old entry moves beneath the new one even when the mix lasts 0 s; the next Update then
// removes it. Its interrupt is queued ahead of the new entry's start.
void AnimationState::SetCurrent(int track, TrackEntryPtr entry, bool interrupt) {
    TrackEntryPtr from = std::move(_tracks[static_cast<std::size_t>(track)]);
    _tracks[static_cast<std::size_t>(track)] = entry;
    if (from) {
        if (interrupt) Queue(EventType::Interrupt, from);
        entry->_mixingFrom = std::move(from);
        entry->_mixTime = 0;
    }
    Queue(EventType::Start, entry);
}

TrackEntryPtr AnimationState::SetAnimation(int track, std::string_view name, bool loop) {
    const Animation* a = Lookup(track, name);
    if (!a) return nullptr;
    TrackEntryPtr e = Set(track, *a, loop);
    Drain();
    return e;
}

TrackEntryPtr AnimationState::AddAnimation(int track, std::string_view name, bool loop,
                                           float delay) {
    const Animation* a = Lookup(track, name);
    if (!a) return nullptr;
    if (_tracks.size() <= static_cast<std::size_t>(track))
        _tracks.resize(static_cast<std::size_t>(track) + 1);
    TrackEntry* last = _tracks[static_cast<std::size_t>(track)].get();
    while (last && last->_next) last = last->_next.get();
    // `last` is the end of the waiting chain, or null on a free track; it decides both the mix and
    // what the delay is measured against.
    TrackEntryPtr e = NewEntry(track, *a, loop, last);
    if (!last) {
        SetCurrent(track, e, true);
        // On a free track there is no clip to follow, so the delay is a wait before the first
        // frame: Apply passes the entry over until Update has counted it down.
        e->_delay = std::max(delay, 0.0f);
        Drain();
        return e;
    }
    if (delay <= 0) {
        // The end of the previous clip (its current loop when looping), less the mix.
        const float d = last->_animation->duration;
        float complete = last->_trackTime;
        if (d > 0)
            complete = last->_loop ? d * (std::floor(last->_trackTime / d) + 1)
                                   : std::max(d, last->_trackTime);
        // The delay is in the track time of the clip before. For a clip of 1 s, a mix of 0.2 and a
        // delay of 0: looping at 2.3, the current round ends at 3, giving 2.8; without looping at
        // 0.4 it is 0.8. The mix thus ends as the old clip does.
        delay = std::max(delay + complete - e->_mixDuration, 0.0f);
    }
    e->_delay = delay;
    last->_next = e;
    return e;
}

TrackEntryPtr AnimationState::SetEmptyAnimation(int track, float mixDuration) {
    if (track < 0 || track >= kMaxTracks) {
        // Called only for its report of the bad track number.
        Lookup(track, "<empty>");
        return nullptr;
    }
    // Fades the track out towards what lies beneath it. The track end equals the mix length, so
    // Update clears the track once the fade is done and the faded entries are gone.
    TrackEntryPtr e = Set(track, EmptyAnimation(), false);
    e->SetMixDuration(mixDuration);
    e->_trackEnd = e->_mixDuration;
    Drain();
    return e;
}

TrackEntryPtr AnimationState::GetCurrent(int track) const {
    if (track < 0 || static_cast<std::size_t>(track) >= _tracks.size()) return nullptr;
    return _tracks[static_cast<std::size_t>(track)];
}

void AnimationState::ClearTrack(int track) {
    if (track < 0 || static_cast<std::size_t>(track) >= _tracks.size()) return;
    // The slot is emptied before any event goes out, so a listener that asks for the current entry
    // gets null, or may set a new clip. The skeleton is not touched: its pose keeps the values
    // last applied until something resets it.
    TrackEntryPtr current = std::move(_tracks[static_cast<std::size_t>(track)]);
    if (!current) return;
    DisposeNext(*current);
    for (TrackEntryPtr e = current; e;) {
        EndAndDispose(e);
        TrackEntryPtr from = std::move(e->_mixingFrom);
        e = std::move(from);
    }
    Drain();
}

void AnimationState::ClearTracks() {
    // Remembered because a listener may call this during a delivery; the flag must then stay set,
    // and the running loop delivers the events.
    const bool wasDraining = _draining;
    _draining = true;  // one delivery for all tracks
    for (std::size_t i = 0; i < _tracks.size(); ++i) ClearTrack(static_cast<int>(i));
    _draining = wasDraining;
    Drain();
}

// Waiting entries never started, so they get a dispose without an end.
void AnimationState::DisposeNext(TrackEntry& entry) {
    TrackEntryPtr next = std::move(entry._next);
    while (next) {
        Queue(EventType::Dispose, next);
        next = std::move(next->_next);
    }
}

void AnimationState::EndAndDispose(const TrackEntryPtr& entry) {
    Queue(EventType::End, entry);
    Queue(EventType::Dispose, entry);
}

void AnimationState::Advance(const TrackEntryPtr& entry, float delta) {
    const float before = entry->_trackTime;
    entry->_trackTime += delta;
    const float d = entry->_animation->duration;
    if (entry->_loop) {
        if (d <= 0) return;
        // Counts the multiples of the duration passed in this step: from 0.9 to 2.1 with 1 s it is
        // two, so Complete is queued twice. Time running backwards gives none, and the cap of 1000
        // bounds the work for a very short clip or a huge step.
        const double loops = std::floor(entry->_trackTime / d) - std::floor(before / d);
        for (int i = static_cast<int>(std::clamp(loops, 0.0, 1000.0)); i > 0; --i)
            Queue(EventType::Complete, entry);
    } else if (!entry->_completedOnce && entry->_trackTime >= d) {
        // A clip that does not loop completes once, even though its track time keeps growing. With
        // zero duration that is on its first advance that does not run backwards.
        entry->_completedOnce = true;
        Queue(EventType::Complete, entry);
    }
}

void AnimationState::UpdateMixingFrom(TrackEntry& to, float delta) {
    TrackEntry& from = *to._mixingFrom;
    // Tested before the time is added, so the step that reaches the full mix is still shown by one
    // Apply with the old entries in place.
    if (to._mixTime >= to._mixDuration) {
        // The last Apply showed the mix complete: everything beneath `to` is gone.
        TrackEntryPtr e = std::move(to._mixingFrom);
        while (e) {
            EndAndDispose(e);
            TrackEntryPtr deeper = std::move(e->_mixingFrom);
            e = std::move(deeper);
        }
        return;
    }
    // Entries can be stacked when clips change during a mix; the lower ones go on moving and
    // mixing among themselves.
    if (from._mixingFrom) UpdateMixingFrom(from, delta);
    Advance(to._mixingFrom, delta * from._timeScale);
    // Mix time follows the state's speed only; the entry's own time scale changes the clip, not
    // the length of the fade.
    to._mixTime += delta;
}

void AnimationState::Update(float deltaSeconds) {
    const float delta = deltaSeconds * _timeScale;
    for (std::size_t i = 0; i < _tracks.size(); ++i) {
        TrackEntryPtr current = _tracks[i];
        if (!current) continue;
        float currentDelta = delta * current->_timeScale;
        if (current->_delay > 0) {
            // The wait runs at the state's speed. What is left over goes to the clip: with a delay
            // of 0.1 and a step of 0.25, it starts 0.15 in, times its own time scale.
            current->_delay -= delta;
            if (current->_delay > 0) continue;
            currentDelta = -current->_delay * current->_timeScale;
            current->_delay = 0;
        }
        if (current->_mixingFrom) UpdateMixingFrom(*current, delta);
        Advance(current, currentDelta);
        if (TrackEntryPtr next = current->_next) {
            const float over = current->_trackTime - next->_delay;
            if (over >= 0) {
                current->_next.reset();
                next->_delay = 0;
                // Converts the overrun from the old clip's speed to the new one's, so no time is
                // lost at the change. At double speed and 0.3 past the delay, 0.15 s have really
                // passed, which is then scaled for the new clip. A stopped clip has no speed to
                // divide by, so the next starts at 0.
                next->_trackTime =
                    current->_timeScale > 0 ? over / current->_timeScale * next->_timeScale : 0;
                SetCurrent(static_cast<int>(i), next, true);
            }
        } else if (current->_trackTime >= current->_trackEnd && !current->_mixingFrom) {
            // Reached only with nothing waiting and nothing left to mix from, so the track can be
            // freed without cutting a fade short.
            _tracks[i].reset();
            EndAndDispose(current);
        }
    }
    // Delivered after the loop, because a listener may set or clear tracks and would otherwise
    // change the list being walked.
    Drain();
}

namespace {
// The values of one entry and what it mixes from, as one layer over whatever lies beneath.
Layer Contributions(const TrackEntry& entry) {
    Layer own;
    const float t = entry.AnimationTime();
    for (const AnimTimeline& tl : entry.animation().timelines) {
        auto s = Sample(tl, t);
        if (!s) continue;
        // A clip may hold two timelines for the same property; the later one wins, which keeps one
        // contribution for each property.
        if (Contribution* c = FindIn(own, tl.part, tl.property)) {
            c->value = s->value;
            c->attachment = s->attachment;
        } else {
            own.push_back({tl.part, tl.property, s->value, entry.alpha(), s->attachment});
        }
    }
    // The entry beneath is gathered by the same method, so a stack of interrupted mixes folds into
    // one layer from the bottom up.
    const TrackEntry* fromEntry = entry.mixingFrom();
    if (!fromEntry) return own;
    const float m =
        entry.mixDuration() > 0 ? Mathf::Clamp01(entry.mixTime() / entry.mixDuration()) : 1;
    Layer mixed = Contributions(*fromEntry);
    for (Contribution& f : mixed) {
        // A cross-fade from `from` to `own`, each applied over the same base:
        // lerp(lerp(base, fv, fw), lerp(base, ov, ow), m) = lerp(base, value, weight).
        const Contribution* o = FindIn(own, f.part, f.property);
        // With both entries at alpha 1 and a quarter of the mix done, the weights are 0.75 and
        // 0.25. Values 10 and 20 then give 12.5 at weight 1. A property only the old clip keys
        // keeps 0.75 and so fades towards the base.
        const float fw = f.weight * (1 - m), ow = o ? o->weight * m : 0;
        const float w = fw + ow;
        if (f.property == AnimProperty::Attachment) {
            // A sprite cannot be half changed, so it switches when the new clip weighs at least as
            // much: at the middle of the mix if both have alpha 1.
            if (o && ow >= fw) f.attachment = o->attachment;
        } else if (w > 0) {
            f.value = (f.value * fw + (o ? o->value * ow : 0)) / w;
        }
        f.weight = w;
    }
    // Properties that only the new clip keys fade in from the base with the mix.
    for (const Contribution& o : own) {
        if (FindIn(mixed, o.part, o.property)) continue;
        Contribution c = o;
        c.weight = o.weight * m;
        mixed.push_back(std::move(c));
    }
    return mixed;
}
}  // namespace

void AnimationState::Apply(Skeleton& skeleton) {
    const auto& parts = skeleton.data().parts;
    auto& pose = skeleton.parts();
    // Running result for one property across the tracks. Nothing goes into the pose until all
    // tracks are in, and the start is the set-up value and not the current pose, so repeated calls
    // do not add up. Properties no active track keys are left as they are.
    struct Touched {
        int part;
        AnimProperty property;
        float value;
        std::string attachment;
        bool attachmentSet;
    };
    std::vector<Touched> touched;
    for (const TrackEntryPtr& current : _tracks) {
        if (!current || current->_delay > 0) continue;
        // Marks the whole stack as shown; Set relies on this to tell whether an entry may be
        // dropped or must be mixed from.
        for (TrackEntry* e = current.get(); e; e = e->mixingFrom()) e->_applied = true;
        for (const Contribution& c : Contributions(*current)) {
            // The skeleton handed in may have been built from other data than the state's clips,
            // so an index without a part is passed over.
            if (c.part < 0 || static_cast<std::size_t>(c.part) >= parts.size()) continue;
            const PartData& setup = parts[static_cast<std::size_t>(c.part)];
            auto it = std::find_if(touched.begin(), touched.end(), [&](const Touched& t) {
                return t.part == c.part && t.property == c.property;
            });
            if (it == touched.end()) {
                // The lowest track starts from the set-up pose.
                touched.push_back(
                    {c.part, c.property, SetupValue(setup, c.property), setup.attachment, false});
                // Adding may have moved the list in memory, so the position is taken anew.
                it = touched.end() - 1;
            }
            if (c.property == AnimProperty::Attachment) {
                // Half weight or more takes the sprite. A weaker one does not disturb the choice
                // of a lower track; if there was none, the entry still holds the set-up sprite and
                // that is written.
                if (c.weight >= 0.5f) {
                    it->attachment = c.attachment;
                    it->attachmentSet = true;
                } else if (!it->attachmentSet) {
                    it->attachmentSet = true;  // fading out: back to the set-up sprite
                }
            } else {
                // Higher tracks lie over lower ones: if track 0 has brought the value to 10, a 20
                // from track 1 at weight 0.5 makes it 15.
                it->value =
                    Mathf::LerpUnclamped(it->value, Absolute(setup, c.property, c.value), c.weight);
            }
        }
    }
    for (const Touched& t : touched) {
        Skeleton::Part& p = pose[static_cast<std::size_t>(t.part)];
        if (t.property == AnimProperty::Attachment) {
            if (t.attachmentSet) p.attachment = t.attachment;
        } else {
            Store(p, t.property, t.value);
        }
    }
}

// The queue shares ownership, so an entry already taken off its track lives until its events are
// delivered.
void AnimationState::Queue(EventType type, TrackEntryPtr entry) {
    _events.emplace_back(type, std::move(entry));
}

void AnimationState::Drain() {
    // A call from inside a listener returns here; the outer loop tests the size anew each time and
    // reaches what was added.
    if (_draining) return;
    _draining = true;
    // Listeners may call back in and queue more; they are delivered in this same loop.
    for (std::size_t i = 0; i < _events.size(); ++i) {
        // Copied out, because a listener may queue more and move the list while this entry is in
        // use.
        const auto [type, entry] = _events[i];
        if (!entry) continue;
        switch (type) {
            case EventType::Start:
                entry->start.Invoke(*entry);
                start.Invoke(*entry);
                break;
            case EventType::Interrupt:
                entry->interrupt.Invoke(*entry);
                interrupt.Invoke(*entry);
                break;
            case EventType::End:
                entry->end.Invoke(*entry);
                end.Invoke(*entry);
                break;
            case EventType::Dispose:
                // Set before the listeners run, so they already see the entry as disposed. As for
                // the other events, the entry's own listeners come before the state's.
                entry->_disposed = true;
                entry->dispose.Invoke(*entry);
                dispose.Invoke(*entry);
                break;
            case EventType::Complete:
                entry->complete.Invoke(*entry);
                complete.Invoke(*entry);
                break;
        }
    }
    _events.clear();
    _draining = false;
}

// ---------------------------------------------------------------- components

void SkeletonRenderer::SetMesh(SkeletonMesh mesh) {
    // The list of children only grows. A child is created when a place has none, and is otherwise
    // reused under the part's current name.
    if (_parts.size() < mesh.size()) _parts.resize(mesh.size());
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        const MeshPart& part = mesh[i];
        SpriteRenderer* r = _parts[i].get();
        if (!r) {
            GameObject& o = GameObject::Create(part.name, &gameObject());
            r = &o.AddComponent<SpriteRenderer>();
            // The setters below reach existing children only, so a new one needs the current
            // layer, order and material here.
            ApplyLook(*r);
            _parts[i] = r;
        } else if (r->gameObject().name() != part.name) {
            r->gameObject().SetName(part.name);
        }
        Transform& t = r->transform();
        t.SetLocalPosition({part.position.x, part.position.y, 0});
        t.SetLocalRotation(part.rotation);
        t.SetLocalScale({part.scale.x, part.scale.y, 1});
        r->SetSprite(part.sprite);
        r->SetColor({1, 1, 1, part.alpha});
    }
    // Children beyond the mesh are kept for later but show nothing: going from five parts to three
    // takes the sprites off the last two.
    for (std::size_t i = mesh.size(); i < _parts.size(); ++i)
        if (SpriteRenderer* r = _parts[i].get()) r->SetSprite(nullptr);
    _mesh = std::move(mesh);
}

void SkeletonRenderer::ApplyLook(SpriteRenderer& r) const {
    r.SetSortingLayerName(_sortingLayerName);
    r.SetSortingOrder(_sortingOrder);
    r.SetSharedMaterial(_material);
}

void SkeletonRenderer::SetSortingLayerName(std::string name) {
    _sortingLayerName = std::move(name);
    for (auto& p : _parts)
        if (SpriteRenderer* r = p.get()) r->SetSortingLayerName(_sortingLayerName);
}

void SkeletonRenderer::SetSortingOrder(int order) {
    _sortingOrder = order;
    for (auto& p : _parts)
        if (SpriteRenderer* r = p.get()) r->SetSortingOrder(order);
}

void SkeletonRenderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    _material = std::move(material);
    // The material now belongs to the caller too, so the next material() must make a copy again.
    _ownCopy = false;
    for (auto& p : _parts)
        if (SpriteRenderer* r = p.get()) r->SetSharedMaterial(_material);
}

// Copies on first use, so changes made through the result do not reach others who share the
// material. Later calls give back the same copy until SetSharedMaterial is called.
Material& SkeletonRenderer::material() {
    if (!_ownCopy) {
        auto copy = _material ? _material->Clone() : Material::Create("Skeleton");
        SetSharedMaterial(std::move(copy));
        // Must follow SetSharedMaterial, which clears the flag.
        _ownCopy = true;
    }
    return *_material;
}

SpriteRenderer* SkeletonRenderer::PartRenderer(std::string_view part) const {
    // Bounded by the mesh as well, since _parts may still hold children of a larger one.
    for (std::size_t i = 0; i < _mesh.size() && i < _parts.size(); ++i)
        if (_mesh[i].name == part) return _parts[i].get();
    return nullptr;
}

namespace {
// Null is passed on after the report; the constructor replaces it with the empty skeleton, so an
// unknown kind shows nothing.
std::shared_ptr<const SkeletonData> KindOrReport(std::string_view kind) {
    auto data = SkeletonData::Find(kind);
    if (!data)
        ReportOnce("anim-kind:" + std::string(kind),
                   "No skeleton kind \"" + std::string(kind) + "\"");
    return data;
}
}  // namespace

// Skeleton and state are given the same data, so the part indices in its clips fit the pose.
SkeletonAnimation::SkeletonAnimation(std::shared_ptr<const SkeletonData> data)
    : _skeleton(OrEmpty(data)), _state(std::make_unique<AnimationState>(OrEmpty(data))) {}

SkeletonAnimation::SkeletonAnimation(std::string_view kind)
    : SkeletonAnimation(KindOrReport(kind)) {}

void SkeletonAnimation::Awake() {
    _renderer = GetComponent<SkeletonRenderer>();
    if (!_renderer) _renderer = &gameObject().AddComponent<SkeletonRenderer>();
    // Shows the set-up pose from the start, before the first Update has applied a clip.
    _renderer->SetMesh(_skeleton.BuildMesh());
}

// Clocks first, then pose, then sprites, so the picture shows this frame's time. The renderer
// comes from Awake, which must have run.
void SkeletonAnimation::Update() {
    _state->Update(Time::deltaTime());
    _state->Apply(_skeleton);
    _renderer->SetMesh(_skeleton.BuildMesh());
}

}  // namespace engine
