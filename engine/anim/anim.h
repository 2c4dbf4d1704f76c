#pragma once
// Skeletal animation for characters made of sprite parts.
//
// A character kind is a SkeletonData: its parts (name, parent part, set-up pose, sprite
// attachment, pivot) in draw order, and its animations: named clips of keyframe timelines over
// the parts. Kinds are built in code or read from JSON and registered by name.
//
// On an object, SkeletonAnimation holds the live pose (Skeleton) and an AnimationState with
// numbered tracks. Every Update it advances the state by the frame's game time (Time::deltaTime)
// times the state's time scale, applies the tracks to the skeleton and hands the posed parts
// (the character's "mesh") to the SkeletonRenderer on the same object, which shows them through
// one child object with a sprite renderer per part. A SkeletonRenderer fed by hand (SetMesh)
// shows any mesh, which is how one character copies another's pose.
//
// Tracks and entries.
//   - SetAnimation replaces a track's entry. The old entry gets "interrupt" and mixes out over
//     the new entry's mix duration (SkeletonData::defaultMix unless changed on the entry); when
//     the mix is over it gets "end" and then "dispose". An entry replaced before it was ever
//     applied gets interrupt, end and dispose at once and is not mixed from.
//   - "start" fires when an entry becomes current; "complete" every time a looping entry reaches
//     the end of its clip (once per loop), and once when a non-looping one reaches its end (it
//     then holds its last frame until replaced).
//   - AddAnimation queues an entry after the last one of a track; it starts when the previous
//     entry's track time reaches its delay (delay <= 0: the end of the previous clip, less the
//     mix, plus the delay), or at once after `delay` seconds on an empty track.
//   - SetEmptyAnimation mixes the track out to nothing over mixDuration and then clears it.
//   - Higher tracks are applied over lower ones. A property that no entry keys keeps whatever
//     value it has; SetToSetupPose / SetSlotsToSetupPose put it back.
// Events are delivered after the call that caused them (Update, SetAnimation, ...) has done its
// work, entry listeners before the state's. Listeners may call back into the state.
// Everything here is main-thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/math.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"

namespace engine {

// ---------------------------------------------------------------- data

// What a timeline drives. X and Y are offsets from the set-up position (parent part's units),
// Rotation degrees added to the set-up rotation, ScaleX and ScaleY factors on the set-up scale,
// Alpha the part's opacity (0..1), Attachment the part's sprite ("" hides it).
enum class AnimProperty { X, Y, Rotation, ScaleX, ScaleY, Alpha, Attachment };

struct AnimKey {
    float time = 0;  // seconds into the clip
    float value = 0;
    std::string attachment;    // Attachment keys only; holds until the next key
    Ease ease = Ease::Linear;  // curve from this key to the next one
};

struct AnimTimeline {
    int part = 0;  // index into SkeletonData::parts
    AnimProperty property = AnimProperty::X;
    std::vector<AnimKey> keys;  // by time, at least one
};

struct Animation {
    std::string name;
    float duration = 0;  // seconds; a loop restarts here
    std::vector<AnimTimeline> timelines;
};

struct PartData {
    std::string name;
    int parent = -1;  // index of the parent part, -1: the character's own object
    // Set-up pose relative to the parent part; positions in world units at scale 1.
    Vector2 position;
    float rotation = 0;  // degrees
    Vector2 scale{1, 1};
    std::string attachment;  // set-up sprite, "" for none
    float alpha = 1;
    Vector2 pivot{0.5f, 0.5f};  // of the part's sprites, 0..1 from their lower-left corner
};

// One character kind. An attachment "head" draws the named sprite spritePrefix + "head"
// (Sprites::Get) with the part's pivot.
struct SkeletonData {
    std::string spritePrefix;
    std::vector<PartData> parts;  // draw order, first at the bottom
    std::vector<Animation> animations;
    float defaultMix = 0;  // seconds of mixing when an entry replaces another

    int FindPart(std::string_view name) const;  // -1 when absent
    const Animation* FindAnimation(std::string_view name) const;

    // Reads the JSON form:
    //   { "defaultMix": 0.2,
    //     "parts": [ { "name": "body", "parent": "", "attachment": "body", "x": 0, "y": 0,
    //                  "rotation": 0, "scaleX": 1, "scaleY": 1, "alpha": 1,
    //                  "pivot": [0.5, 0.0] }, ... ],
    //     "animations": { "idle": { "duration": 2, "parts": { "body": {
    //         "scaleY": [[0, 1, "InOutSine"], [1, 1.04, "InOutSine"], [2, 1]],
    //         "attachment": [[0, "eyes_open"], [1.9, "eyes_closed"]] } } } } }
    // Keys are [time, value, ease?]; eases by their Ease names (default Linear); a clip's
    // duration defaults to its last key. Empty optional (reported once) on malformed data: bad
    // JSON, an unknown part, property or ease, a parent cycle, keys out of time order.
    static std::optional<SkeletonData> Parse(std::string_view json, std::string spritePrefix = "");
    static std::optional<SkeletonData> LoadFile(const std::string& path,
                                                std::string spritePrefix = "");

    // Process-wide registry of kinds; registering a name again replaces it.
    static void Register(std::string kind, SkeletonData data);
    // Null when the kind was never registered.
    static std::shared_ptr<const SkeletonData> Find(std::string_view kind);
};

// ---------------------------------------------------------------- pose

// One drawn part of a posed character, in the character object's local space.
struct MeshPart {
    std::string name;
    SpritePtr sprite;  // null: nothing drawn
    Vector2 position;
    float rotation = 0;  // degrees
    Vector2 scale{1, 1};
    float alpha = 1;
};
// The posed parts in draw order: what the screen shows of a character in one frame.
using SkeletonMesh = std::vector<MeshPart>;

// The live pose of one character: each part's local transform, attachment and alpha.
class Skeleton {
  public:
    struct Part {
        Vector2 position;
        float rotation = 0;
        Vector2 scale{1, 1};
        std::string attachment;
        float alpha = 1;
    };

    explicit Skeleton(std::shared_ptr<const SkeletonData> data);

    const SkeletonData& data() const { return *_data; }
    std::vector<Part>& parts() { return _parts; }
    const std::vector<Part>& parts() const { return _parts; }
    // Null when the character has no such part.
    Part* FindPart(std::string_view name);

    void SetToSetupPose();
    // Transforms (position, rotation, scale) back to the set-up pose.
    void SetBonesToSetupPose();
    // Attachments and alpha back to the set-up pose.
    void SetSlotsToSetupPose();

    // The pose composed through the parent chain, with each attachment's sprite.
    SkeletonMesh BuildMesh() const;

  private:
    SpritePtr SpriteFor(int part, const std::string& attachment) const;

    std::shared_ptr<const SkeletonData> _data;
    std::vector<Part> _parts;
    std::vector<int> _order;  // parents before children
    mutable std::vector<std::vector<std::pair<std::string, SpritePtr>>> _sprites;  // per part
};

// ---------------------------------------------------------------- tracks

class TrackEntry;

// A list of listeners. Add returns an id for Remove; listeners added or removed while the event
// is being delivered take effect from the next delivery.
class AnimationEvent {
  public:
    using Listener = std::function<void(TrackEntry&)>;
    int Add(Listener listener);
    void Remove(int id);
    void Invoke(TrackEntry& entry) const;

  private:
    std::vector<std::pair<int, Listener>> _listeners;
    int _nextId = 1;
};

// One animation playing on a track. Held by the state while it is current, queued or mixing
// out; a caller's handle stays readable after it has been disposed.
class TrackEntry {
  public:
    int trackIndex() const { return _track; }
    // The clip; the empty animation is a clip named "<empty>" without timelines.
    const Animation& animation() const { return *_animation; }
    bool loop() const { return _loop; }
    void SetLoop(bool loop) { _loop = loop; }
    // Multiplies the state's time scale for this entry's clock (not for its mixing).
    float timeScale() const { return _timeScale; }
    void SetTimeScale(float scale) { _timeScale = scale < 0 ? 0 : scale; }
    // Seconds over which this entry mixes in from the one it replaced. Set it right after
    // SetAnimation / AddAnimation.
    float mixDuration() const { return _mixDuration; }
    void SetMixDuration(float seconds) { _mixDuration = seconds < 0 ? 0 : seconds; }
    float mixTime() const { return _mixTime; }
    // Seconds this entry has played, in its own clock.
    float trackTime() const { return _trackTime; }
    // The track is cleared once trackTime reaches this (default: never).
    float trackEnd() const { return _trackEnd; }
    void SetTrackEnd(float seconds) { _trackEnd = seconds; }
    // Seconds before a current entry starts playing; for a queued one, the previous entry's
    // track time at which it takes over.
    float delay() const { return _delay; }
    // Weight of the whole entry over the tracks beneath (0..1).
    float alpha() const { return _alpha; }
    void SetAlpha(float alpha) { _alpha = Mathf::Clamp01(alpha); }
    // The clip time shown now: looped, or held at the clip's end.
    float AnimationTime() const;
    // The entry this one is mixing from, and the one queued after it (or null).
    TrackEntry* mixingFrom() const { return _mixingFrom.get(); }
    TrackEntry* next() const { return _next.get(); }
    bool disposed() const { return _disposed; }

    AnimationEvent start, interrupt, end, dispose, complete;

  private:
    friend class AnimationState;
    int _track = 0;
    const Animation* _animation = nullptr;
    bool _loop = false;
    float _timeScale = 1;
    float _mixDuration = 0;
    float _mixTime = 0;
    float _trackTime = 0;
    float _trackEnd = 3.4e38f;
    float _delay = 0;
    float _alpha = 1;
    bool _applied = false;
    bool _completedOnce = false;
    bool _disposed = false;
    std::shared_ptr<TrackEntry> _mixingFrom;
    std::shared_ptr<TrackEntry> _next;
};
using TrackEntryPtr = std::shared_ptr<TrackEntry>;

// Numbered tracks of animation entries for one character kind.
class AnimationState {
  public:
    static constexpr int kMaxTracks = 32;

    explicit AnimationState(std::shared_ptr<const SkeletonData> data);
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    // Multiplies every entry's clock and every mix.
    float timeScale() const { return _timeScale; }
    void SetTimeScale(float scale) { _timeScale = scale < 0 ? 0 : scale; }

    // Null (reported once per name) for an unknown animation or a track outside 0..kMaxTracks-1.
    TrackEntryPtr SetAnimation(int track, std::string_view name, bool loop);
    TrackEntryPtr AddAnimation(int track, std::string_view name, bool loop, float delay);
    TrackEntryPtr SetEmptyAnimation(int track, float mixDuration);
    // The current entry of a track, or null.
    TrackEntryPtr GetCurrent(int track) const;
    // Ends the track's entries at once (current, mixing and queued ones); the pose stays.
    void ClearTrack(int track);
    void ClearTracks();

    // Advances every track by deltaSeconds x timeScale.
    void Update(float deltaSeconds);
    // Poses the skeleton from the tracks.
    void Apply(Skeleton& skeleton);

    AnimationEvent start, interrupt, end, dispose, complete;

  private:
    enum class EventType { Start, Interrupt, End, Dispose, Complete };
    TrackEntryPtr NewEntry(int track, const Animation& animation, bool loop,
                           const TrackEntry* last);
    TrackEntryPtr Set(int track, const Animation& animation, bool loop);
    void SetCurrent(int track, TrackEntryPtr entry, bool interrupt);
    void Advance(const TrackEntryPtr& entry, float delta);
    void UpdateMixingFrom(TrackEntry& to, float delta);
    void EndAndDispose(const TrackEntryPtr& entry);
    void DisposeNext(TrackEntry& entry);
    void Queue(EventType type, TrackEntryPtr entry);
    void Drain();
    const Animation* Lookup(int track, std::string_view name);

    std::shared_ptr<const SkeletonData> _data;
    std::vector<TrackEntryPtr> _tracks;
    float _timeScale = 1;
    std::vector<std::pair<EventType, TrackEntryPtr>> _events;
    bool _draining = false;
};

// ---------------------------------------------------------------- components

// Shows a SkeletonMesh: one child object per part (named after the part, with a sprite renderer,
// made when first needed and in mesh order, so parts draw in that order). Stands for the
// character's mesh and its renderer: sorting and material apply to every part.
class SkeletonRenderer : public Component {
  public:
    const SkeletonMesh& mesh() const { return _mesh; }
    // Shows `mesh` from now on.
    void SetMesh(SkeletonMesh mesh);

    const std::string& sortingLayerName() const { return _sortingLayerName; }
    void SetSortingLayerName(std::string name);
    int sortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order);

    // Shared by every part; null: none. Setting it drops a per-object copy.
    const std::shared_ptr<Material>& sharedMaterial() const { return _material; }
    void SetSharedMaterial(std::shared_ptr<Material> material);
    // This object's own copy (made on first use), so changes touch no other character.
    Material& material();

    // The sprite renderer showing the named part, or null.
    SpriteRenderer* PartRenderer(std::string_view part) const;

  private:
    void ApplyLook(SpriteRenderer& r) const;

    SkeletonMesh _mesh;
    std::vector<ComponentRef<SpriteRenderer>> _parts;
    std::string _sortingLayerName = "Default";
    int _sortingOrder = 0;
    std::shared_ptr<Material> _material;
    bool _ownCopy = false;
};

// The animated character: skeleton and animation state, played on game time. Its Awake finds
// the SkeletonRenderer on the same object (adding one when there is none) and shows the set-up
// pose.
class SkeletonAnimation : public Component {
  public:
    explicit SkeletonAnimation(std::shared_ptr<const SkeletonData> data);
    // A registered kind; an unknown kind (reported once) gives a character without parts.
    explicit SkeletonAnimation(std::string_view kind);

    Skeleton& skeleton() { return _skeleton; }
    AnimationState& animationState() { return *_state; }
    SkeletonRenderer* renderer() const { return _renderer; }

    void Awake() override;
    void Update() override;

  private:
    Skeleton _skeleton;
    std::unique_ptr<AnimationState> _state;
    SkeletonRenderer* _renderer = nullptr;  // on the same object
};

}  // namespace engine
