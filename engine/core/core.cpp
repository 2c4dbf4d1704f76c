/*
 * Keeps the tree of game objects, runs their components' hooks and drives the frame loop. The tree
 * owns objects and components; the flat component list and the queues beside it only point at
 * them. An attached component is awoken at once or when the outermost build ends, then waits in
 * startQueue until a frame starts it. Destroy only queues an object; RunFrame frees it after
 * drawing and then performs a requested scene load. None of this shared state is locked, so the
 * calls belong on one thread.
 */
#include "engine/core/core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "engine/core/engine.h"
#include "engine/log/log.h"
#include "engine/time/time.h"

namespace engine {
namespace {

struct World {
    std::vector<std::unique_ptr<GameObject>> sceneRoots;
    std::vector<std::unique_ptr<GameObject>> persistentRoots;
    struct Slot {
        Component* component;  // null where removed
        std::uint64_t order;   // the component's creation order; slots stay sorted by it
    };
    std::vector<Slot> components;
    std::uint64_t nextOrder = 1;
    int buildDepth = 0;
    // Raw pointers, as in startQueue: the GameObject destructor has to take its components out of
    // both.
    std::vector<Component*> awakeQueue;
    std::vector<Component*> startQueue;  // awoken, Start not yet run
    // References, not pointers, because an object can be freed with its parent before its own
    // entry is reached.
    std::vector<ObjectRef> destroyQueue;
    std::vector<std::pair<double, ObjectRef>> delayedDestroys;
    std::map<std::string, SceneManager::Builder, std::less<>> scenes;
    std::string activeScene;
    std::string pendingScene;
    bool hasPendingScene = false;
    GameObject* creatingParent = nullptr;
    std::vector<std::string> lookupMisses;
};

// Built on first use, so it can be called during static initialisation of other files.
World& W() {
    static World w;
    return w;
}

// ResetForTests clears only quit and the accumulator here; options, systems, the hook, startupDone
// and the target rate survive it.
struct EngineState {
    EngineOptions options;
    std::vector<EngineSystem*> systems;
    std::function<void()> startupHook;
    bool startupDone = false;
    bool quit = false;
    int targetFps = 60;
    double fixedAccumulator = 0;
} g_engine;

constexpr float kDegToRad = Mathf::PI / 180.0f;

// Positive angles turn x towards y: (1, 0) by 90 degrees gives (0, 1).
Vector2 Rotate(Vector2 v, float degrees) {
    const float r = degrees * kDegToRad;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Builds run their Awake calls when the outermost build ends, so a tree is complete first.
struct BuildScope {
    BuildScope() { ++W().buildDepth; }
    ~BuildScope();
};

// Parents come before their children. The callback must not add or remove children, since the loop
// holds iterators into the list.
template <class F>
void ForEachInTree(GameObject& o, F&& f) {
    f(o);
    for (auto& child : o.children()) ForEachInTree(*child, f);
}

// Null for a child object and for a root that has already been taken out of its list.
std::vector<std::unique_ptr<GameObject>>* RootListOf(const GameObject& o) {
    auto& w = W();
    for (auto* list : {&w.sceneRoots, &w.persistentRoots})
        for (auto& r : *list)
            if (r.get() == &o) return list;
    return nullptr;
}

// Searches depth first, parent before child, and an inactive object hides its whole subtree. An
// empty tag selects matching by name. With `all` given, matches are collected and the result is
// always null, which is what keeps the recursion from stopping at the first one.
GameObject* FindIn(const std::vector<std::unique_ptr<GameObject>>& list, std::string_view name,
                   std::string_view tag, std::vector<GameObject*>* all) {
    for (auto& o : list) {
        if (!o->activeSelf()) continue;
        const bool match = tag.empty() ? o->name() == name : o->tag() == tag;
        if (match) {
            if (!all) return o.get();
            all->push_back(o.get());
        }
        if (auto* f = FindIn(o->children(), name, tag, all)) return f;
    }
    return nullptr;
}

void CompactComponents() {
    std::erase_if(W().components, [](const World::Slot& s) { return s.component == nullptr; });
}

}  // namespace

// Friend access helpers live in Engine (friend of GameObject and Component).

// ---------------- Transform ----------------

Transform* Transform::parent() const {
    return _owner._parent ? &_owner._parent->_transform : nullptr;
}

// Scales, then rotates, then moves, and repeats that in each parent up to the root. With position
// (10, 0), rotation 90 and scale 2, the local point (1, 0) becomes (2, 0), then (0, 2), then (10,
// 2).
Vector3 Transform::TransformPoint(Vector3 local) const {
    Vector2 p{local.x * _localScale.x, local.y * _localScale.y};
    p = Rotate(p, _localRotation);
    Vector3 inParent{p.x + _localPosition.x, p.y + _localPosition.y,
                     local.z * _localScale.z + _localPosition.z};
    if (auto* par = parent()) return par->TransformPoint(inParent);
    return inParent;
}

// Undoes TransformPoint in the opposite order, outermost parent first: (10, 2) in the same example
// goes to (0, 2), (2, 0) and back to (1, 0).
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 inParent = parent() ? parent()->InverseTransformPoint(world) : world;
    Vector2 p{inParent.x - _localPosition.x, inParent.y - _localPosition.y};
    p = Rotate(p, -_localRotation);
    // An axis scaled to zero has no inverse; 0 keeps infinities and NaN out of the positions.
    auto safeDiv = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {safeDiv(p.x, _localScale.x), safeDiv(p.y, _localScale.y),
            safeDiv(inParent.z - _localPosition.z, _localScale.z)};
}

Vector3 Transform::position() const {
    auto* par = parent();
    return par ? par->TransformPoint(_localPosition) : _localPosition;
}

void Transform::SetPosition(Vector3 world) {
    auto* par = parent();
    _localPosition = par ? par->InverseTransformPoint(world) : world;
}

// Angles are summed up the chain and not wrapped, so 270 under a parent at 180 reads 450.
float Transform::rotation() const {
    auto* par = parent();
    return _localRotation + (par ? par->rotation() : 0.0f);
}

void Transform::SetRotation(float worldDegrees) {
    auto* par = parent();
    _localRotation = worldDegrees - (par ? par->rotation() : 0.0f);
}

// Multiplies axis by axis and ignores rotation, so it is only approximate below a rotated parent
// with uneven scale.
Vector3 Transform::lossyScale() const {
    auto* par = parent();
    if (!par) return _localScale;
    Vector3 ps = par->lossyScale();
    return {ps.x * _localScale.x, ps.y * _localScale.y, ps.z * _localScale.z};
}

std::size_t Transform::childCount() const { return _owner._children.size(); }
Transform& Transform::GetChild(std::size_t index) const {
    // An index out of range throws std::out_of_range.
    return _owner._children.at(index)->_transform;
}

// Matches one path segment per level. If several children share a name, each is tried until one
// holds the rest of the path. Inactive objects are found too, unlike in FindIn.
Transform* Transform::Find(std::string_view path) const {
    const auto slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    for (auto& c : _owner._children) {
        if (c->_name != head) continue;
        if (slash == std::string_view::npos) return &c->_transform;
        if (auto* t = c->_transform.Find(path.substr(slash + 1))) return t;
    }
    return nullptr;
}

int Transform::GetSiblingIndex() const {
    // A root being unloaded is in no list any more.
    const auto* list = _owner._parent ? &_owner._parent->_children : RootListOf(_owner);
    if (!list) return 0;
    for (std::size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].get() == &_owner) return static_cast<int>(i);
    return 0;
}

void Transform::SetSiblingIndex(int index) {
    auto* list = _owner._parent ? &_owner._parent->_children : RootListOf(_owner);
    if (!list) return;
    auto it = std::find_if(list->begin(), list->end(), [&](auto& p) { return p.get() == &_owner; });
    if (it == list->end()) return;
    auto self = std::move(*it);
    list->erase(it);
    // Clamped after the removal, so the index counts the other siblings only: moving A in A, B, C
    // to 2 leaves two entries, appends it and gives B, C, A.
    index = std::clamp(index, 0, static_cast<int>(list->size()));
    list->insert(list->begin() + index, std::move(self));
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject& me = _owner;
    GameObject* target = newParent ? &newParent->_owner : nullptr;
    if (target == me._parent) return;
    for (GameObject* p = target; p; p = p->_parent)
        if (p == &me) return;  // refuse cycles
    // The active state and the world values depend on the old parent chain, so they are read
    // before any link changes.
    const bool wasActive = me.activeInHierarchy();
    const Vector3 worldPos = position();
    const float worldRot = rotation();
    const Vector3 worldScale = lossyScale();

    std::unique_ptr<GameObject> self;
    auto* from = me._parent ? &me._parent->_children : RootListOf(me);
    if (!from) return;
    auto it = std::find_if(from->begin(), from->end(), [&](auto& p) { return p.get() == &me; });
    self = std::move(*it);
    from->erase(it);
    if (target) {
        target->_children.push_back(std::move(self));
    } else {
        // Reads the old parent, which is why _parent is reassigned only below. An object detached
        // from a persistent tree stays persistent.
        auto& roots =
            (me._parent && me._parent->persistent()) ? W().persistentRoots : W().sceneRoots;
        roots.push_back(std::move(self));
    }
    me._parent = target;
    // The setters convert through the new parent, so they must follow the reassignment. A world
    // scale of 2 under a parent scaled by 4 becomes a local 0.5.
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        Vector3 ps = target ? target->_transform.lossyScale() : Vector3::One();
        auto safeDiv = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
        _localScale = {safeDiv(worldScale.x, ps.x), safeDiv(worldScale.y, ps.y),
                       safeDiv(worldScale.z, ps.z)};
    }
    // Hooks run last, when they can see the finished move.
    const bool nowActive = me.activeInHierarchy();
    if (wasActive != nowActive) me.PropagateActive(nowActive);
}

// ---------------- Component ----------------

Component::~Component() { Routines::StopOwner(this); }

Transform& Component::transform() const { return _object->transform(); }

bool Component::isActiveAndEnabled() const { return _enabled && _object->activeInHierarchy(); }

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // Before Awake or in an inactive tree only the flag is stored; the later Awake or Enable acts
    // on it.
    if (!_awoken || !_object->activeInHierarchy()) return;
    // _enabledCalled keeps OnEnable and OnDisable strictly alternating. It changes before the hook
    // runs, so a hook that calls SetEnabled again sees the current state.
    if (enabled && !_enabledCalled) {
        _enabledCalled = true;
        OnEnable();
    } else if (!enabled && _enabledCalled) {
        _enabledCalled = false;
        OnDisable();
    }
}

// An inactive component gets an empty id back and the routine is dropped.
RoutineId Component::StartCoroutine(Routine routine) {
    if (!isActiveAndEnabled()) {
        Log::Warning("routine not started: its component is inactive");
        return {};
    }
    return Routines::Start(this, std::move(routine));
}

// ---------------- Engine internals shared by GameObject ----------------

class EngineAccess {
  public:
    static void Awake(Component* c) {
        // A component in an inactive tree stays unawoken; Enable comes back here when the object
        // is first activated.
        if (c->_awoken || !c->_object->activeInHierarchy()) return;
        c->_awoken = true;
        W().startQueue.push_back(c);
        c->Awake();
        // Checked again because Awake itself may have disabled the component, deactivated the
        // object or already caused OnEnable.
        if (c->_enabled && !c->_enabledCalled && c->_object->activeInHierarchy()) {
            c->_enabledCalled = true;
            c->OnEnable();
        }
    }
    // Leaves _enabled alone, so reactivating the object brings back only those components that
    // were enabled themselves.
    static void Disable(Component* c) {
        if (c->_enabledCalled) {
            c->_enabledCalled = false;
            c->OnDisable();
        }
    }
    static void Enable(Component* c) {
        if (!c->_awoken) return Awake(c);
        if (c->_enabled && !c->_enabledCalled) {
            c->_enabledCalled = true;
            c->OnEnable();
        }
    }
    static void Start(Component* c) {
        // Set before the hook, so NeedsStart is already false while Start runs.
        c->_started = true;
        c->Start();
    }
    static bool NeedsStart(Component* c) {
        return c->_awoken && !c->_started && c->isActiveAndEnabled();
    }
    // OnDisable comes before OnDestroy, and a component that never awoke gets neither. Routines
    // are stopped last, which also catches those started by the hooks.
    static void DestroyHooks(Component* c) {
        Disable(c);
        if (c->_awoken) c->OnDestroy();
        Routines::StopOwner(c);
    }
    static void SetOrder(Component* c, std::uint64_t o) { c->_order = o; }
    static std::uint64_t Order(const Component* c) { return c->_order; }
};

BuildScope::~BuildScope() {
    auto& w = W();
    // An inner build only lowers the depth; its components wait for the outermost scope.
    if (--w.buildDepth > 0) return;
    // Awake of one component may build more; drain until empty.
    while (!w.awakeQueue.empty()) {
        // The batch is moved out before it is walked. An Awake that instantiates something opens
        // and closes its own scope at depth zero and drains the new entries there, without
        // disturbing this loop.
        auto queue = std::move(w.awakeQueue);
        w.awakeQueue.clear();
        for (Component* c : queue) EngineAccess::Awake(c);
    }
}

// ---------------- GameObject ----------------

GameObject::GameObject(std::string name, GameObject* parent)
    : _name(std::move(name)), _parent(parent), _transform(*this) {
    static int nextId = 1;
    _instanceId = nextId++;
}

GameObject::~GameObject() {
    _life.reset();
    auto& w = W();
    for (auto& c : _components) {
        // Sorted by creation order: a binary search, not a scan of every component.
        const std::uint64_t order = EngineAccess::Order(c.get());
        auto slot =
            std::lower_bound(w.components.begin(), w.components.end(), order,
                             [](const World::Slot& s, std::uint64_t o) { return s.order < o; });
        // The slot is emptied, not erased, because a pass over the list may be running and counts
        // on its indices.
        if (slot != w.components.end() && slot->component == c.get()) slot->component = nullptr;
        // A pointer left in either queue would dangle once this destructor frees the component.
        std::erase(w.startQueue, c.get());
        std::erase(w.awakeQueue, c.get());
    }
}

// A new root starts in the scene list and only DontDestroyOnLoad moves it. The returned reference
// survives changes to the lists, since they move the owning pointers and not the object.
GameObject& GameObject::Create(std::string name, GameObject* parent) {
    std::unique_ptr<GameObject> o(new GameObject(std::move(name), parent));
    GameObject& ref = *o;
    if (parent) {
        parent->_children.push_back(std::move(o));
    } else {
        W().sceneRoots.push_back(std::move(o));
    }
    return ref;
}

void GameObject::AttachComponent(Component* c) {
    auto& w = W();
    c->_object = this;
    EngineAccess::SetOrder(c, w.nextOrder++);
    // Orders only grow, so appending keeps the list sorted, which the binary search in the
    // destructor depends on.
    w.components.push_back({c, EngineAccess::Order(c)});
    if (w.buildDepth > 0) {
        w.awakeQueue.push_back(c);
    } else {
        // Outside a build, Awake and possibly OnEnable have run by the time this returns.
        EngineAccess::Awake(c);
    }
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->_parent)
        if (!o->_activeSelf) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    const bool before = activeInHierarchy();
    _activeSelf = active;
    const bool after = activeInHierarchy();
    // Below an inactive parent the effective state does not change, so the flag is stored and no
    // hook runs.
    if (before != after) PropagateActive(after);
}

void GameObject::PropagateActive(bool nowActive) {
    // Visit the part of the tree whose effective state changed: the object itself and, below it,
    // the children that are active themselves.
    std::function<void(GameObject&)> visit = [&](GameObject& o) {
        // Going inactive, a child hidden meanwhile by a hook (SetActive inside OnDisable) still
        // has enabled components to switch off, so only activation skips inactive children.
        if (&o != this && !o._activeSelf && nowActive) return;
        // Counted by index because a hook may attach components while the loop runs.
        for (std::size_t i = 0; i < o._components.size(); ++i) {
            // A hook switched the object back (SetActive inside OnEnable/OnDisable): that nested
            // call has already brought the components it reached up to date.
            if (o.activeInHierarchy() != nowActive) return;
            Component* c = o._components[i].get();
            if (nowActive) {
                EngineAccess::Enable(c);
            } else {
                EngineAccess::Disable(c);
                Routines::StopOwner(c);
            }
        }
        for (std::size_t i = 0; i < o._children.size(); ++i) visit(*o._children[i]);
    };
    visit(*this);
}

bool GameObject::persistent() const {
    const GameObject* root = this;
    while (root->_parent) root = root->_parent;
    for (auto& r : W().persistentRoots)
        if (r.get() == root) return true;
    return false;
}

namespace {
// Each distinct miss is logged once. The scene name is part of the text, so the same name missing
// in another scene is reported again.
GameObject* ReportMiss(GameObject* found, const char* kind, std::string_view what) {
    if (found) return found;
    auto& misses = W().lookupMisses;
    const std::string miss =
        std::string(kind) + " \"" + std::string(what) + "\" in scene \"" + W().activeScene + "\"";
    if (std::find(misses.begin(), misses.end(), miss) == misses.end()) {
        misses.push_back(miss);
        Log::Fault("nothing found by " + miss);
    }
    return nullptr;
}
}  // namespace

GameObject* GameObject::FindOptional(std::string_view name) {
    // Scene objects take precedence over persistent ones of the same name.
    auto& w = W();
    if (auto* o = FindIn(w.sceneRoots, name, {}, nullptr)) return o;
    return FindIn(w.persistentRoots, name, {}, nullptr);
}

GameObject* GameObject::FindOptionalWithTag(std::string_view tag) {
    auto all = FindGameObjectsWithTag(tag);
    return all.empty() ? nullptr : all.front();
}

GameObject* GameObject::Find(std::string_view name) {
    return ReportMiss(FindOptional(name), "name", name);
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
    return ReportMiss(FindOptionalWithTag(tag), "tag", tag);
}

const std::vector<std::string>& GameObject::lookupMisses() { return W().lookupMisses; }

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> out;
    // FindIn would take an empty tag as a search by name.
    if (tag.empty()) return out;
    FindIn(W().sceneRoots, {}, tag, &out);
    FindIn(W().persistentRoots, {}, tag, &out);
    return out;
}

void Destroy(GameObject& object, float delaySeconds) {
    if (delaySeconds > 0) {
        // A delayed request does not mark the object, so a plain Destroy can still remove it
        // sooner. The delay is measured in Time::time().
        W().delayedDestroys.emplace_back(Time::time() + delaySeconds, ObjectRef(&object));
        return;
    }
    if (object._destroyPending) return;
    // Marks the whole tree, so a later Destroy on a child returns early: the child goes with its
    // ancestor.
    ForEachInTree(object, [](GameObject& o) { o._destroyPending = true; });
    W().destroyQueue.emplace_back(&object);
}

void DontDestroyOnLoad(GameObject& object) {
    if (object.parent()) {
        Log::Warning("DontDestroyOnLoad works on root objects only: " + object.name());
        return;
    }
    auto& w = W();
    auto it = std::find_if(w.sceneRoots.begin(), w.sceneRoots.end(),
                           [&](auto& p) { return p.get() == &object; });
    if (it == w.sceneRoots.end()) return;
    // Only ownership moves between the lists; no hook runs. The emptied entry must then be erased,
    // as other code dereferences every root.
    w.persistentRoots.push_back(std::move(*it));
    w.sceneRoots.erase(it);
}

GameObject& Instantiate(const Template& t, Vector3 position, GameObject* parent) {
    // Holds Awake back until the object is built and placed, so Awake already sees the requested
    // world position. Inside a larger build it waits for that one to end.
    BuildScope scope;
    GameObject& root = GameObject::Create(t.name, parent);
    if (t.build) t.build(root);
    root.transform().SetPosition(position);
    return root;
}

// ---------------- removal and scenes ----------------

namespace {
// Indices, not iterators: OnDestroy may add children or components to the tree that is going.
void RunDestroyHooks(GameObject& o) {
    for (std::size_t i = 0; i < o.components().size(); ++i)
        EngineAccess::DestroyHooks(o.components()[i].get());
    for (std::size_t i = 0; i < o.children().size(); ++i) RunDestroyHooks(*o.children()[i]);
}

void RemoveObject(GameObject& o) {
    // Hooks run while the object is still attached, so they can still reach its parent and
    // siblings.
    RunDestroyHooks(o);
    if (GameObject* p = o.parent()) {
        auto& kids = const_cast<std::vector<std::unique_ptr<GameObject>>&>(p->children());
        auto it = std::find_if(kids.begin(), kids.end(), [&](auto& k) { return k.get() == &o; });
        if (it != kids.end()) {
            // Taken out of the list first and freed at the end of the block, so the destructor
            // never runs while the list is being changed.
            auto doomed = std::move(*it);
            kids.erase(it);
        }
    } else if (auto* list = RootListOf(o)) {
        auto it = std::find_if(list->begin(), list->end(), [&](auto& k) { return k.get() == &o; });
        auto doomed = std::move(*it);
        list->erase(it);
    }
}

void ProcessDestroyQueue() {
    auto& w = W();
    const double now = Time::time();
    for (auto it = w.delayedDestroys.begin(); it != w.delayedDestroys.end();) {
        // The small tolerance keeps rounding in the summed time from putting a removal off by a
        // frame.
        if (now + 1e-9 >= it->first) {
            // Called without a delay, so it adds to destroyQueue and leaves the list being walked
            // alone.
            if (auto* o = it->second.get()) Destroy(*o);
            it = w.delayedDestroys.erase(it);
        } else {
            ++it;
        }
    }
    // OnDestroy may destroy more; those go in the same pass.
    while (!w.destroyQueue.empty()) {
        auto queue = std::move(w.destroyQueue);
        w.destroyQueue.clear();
        // An entry is null if its object was freed earlier in this pass, for instance along with a
        // parent.
        for (auto& ref : queue)
            if (auto* o = ref.get()) RemoveObject(*o);
    }
    CompactComponents();
}

// Removes every root of `list` at once. What OnDestroy makes meanwhile lands in the scene's roots
// and belongs to what is going: it goes too. A bound stops hooks that keep making objects.
void RemoveRoots(std::vector<std::unique_ptr<GameObject>>& list) {
    auto& w = W();
    for (int round = 0; round < 8 && !(list.empty() && w.sceneRoots.empty()); ++round) {
        // The first round takes the given list; later rounds take the scene roots, where Create
        // puts whatever the hooks made.
        auto roots = std::move(round == 0 ? list : w.sceneRoots);
        (round == 0 ? list : w.sceneRoots).clear();
        // Hooks of all roots run before the first root is freed, so one may still use objects in
        // another.
        for (auto& r : roots) RunDestroyHooks(*r);
        roots.clear();
    }
    if (!w.sceneRoots.empty()) {
        Log::Warning("objects made while a scene unloads keep making more; dropped");
        // These are freed without OnDisable or OnDestroy, since running their hooks would only
        // make more objects.
        auto rest = std::move(w.sceneRoots);
        w.sceneRoots.clear();
    }
}

void UnloadSceneObjects() {
    // Systems are told while the scene's objects still exist.
    for (auto* s : g_engine.systems) s->SceneUnloading();
    auto& w = W();
    RemoveRoots(w.sceneRoots);
    // Only entries whose object is gone are dropped; a delayed removal of a persistent object
    // carries over to the next scene.
    w.delayedDestroys.erase(std::remove_if(w.delayedDestroys.begin(), w.delayedDestroys.end(),
                                           [](auto& d) { return !d.second; }),
                            w.delayedDestroys.end());
    CompactComponents();
}

void LoadNow(const std::string& name) {
    auto& w = W();
    auto it = w.scenes.find(name);
    // An unknown name leaves the current scene running.
    if (it == w.scenes.end()) {
        Log::Error("no scene named " + name);
        return;
    }
    Engine::RunStartupHookOnce();
    UnloadSceneObjects();
    w.activeScene = name;
    // Opened after the old scene is gone and closed after the builder returns, so every Awake sees
    // the complete new scene.
    BuildScope scope;
    it->second();
}
}  // namespace

void SceneManager::Register(std::string name, Builder builder) {
    W().scenes[std::move(name)] = std::move(builder);
}
bool SceneManager::IsRegistered(std::string_view name) {
    return W().scenes.find(name) != W().scenes.end();
}

void SceneManager::LoadScene(std::string_view name) {
    // Only noted here and carried out at the end of the frame; a second call in the same frame
    // replaces the first.
    W().pendingScene = std::string(name);
    W().hasPendingScene = true;
}

std::string SceneManager::activeSceneName() { return W().activeScene; }

std::vector<GameObject*> SceneManager::RootObjects() {
    std::vector<GameObject*> out;
    for (auto& r : W().sceneRoots) out.push_back(r.get());
    for (auto& r : W().persistentRoots) out.push_back(r.get());
    return out;
}

void SceneManager::LoadSceneNow(std::string_view name) { LoadNow(std::string(name)); }

// Persistent objects go after the scene's, then all queues are emptied. Registered scenes stay
// available.
void SceneManager::UnloadAll() {
    auto& w = W();
    UnloadSceneObjects();
    RemoveRoots(w.persistentRoots);
    w.destroyQueue.clear();
    w.delayedDestroys.clear();
    w.awakeQueue.clear();
    w.startQueue.clear();
    w.hasPendingScene = false;
    w.activeScene.clear();
    CompactComponents();
}

// ---------------- Engine ----------------

void Engine::Configure(const EngineOptions& options) {
    g_engine.options = options;
    Time::Reset(options.virtualClock);
}

const EngineOptions& Engine::options() { return g_engine.options; }

void Engine::AddSystem(EngineSystem* system) {
    auto& s = g_engine.systems;
    // Adding a system twice has no effect. The pointer is not owned, so a system must be removed
    // before it is deleted. Systems are called in the order they were added.
    if (std::find(s.begin(), s.end(), system) == s.end()) s.push_back(system);
}

void Engine::RemoveSystem(EngineSystem* system) { std::erase(g_engine.systems, system); }

void Engine::SetStartupHook(std::function<void()> hook) { g_engine.startupHook = std::move(hook); }

void Engine::RunStartupHookOnce() {
    if (g_engine.startupDone) return;
    // Set before the call, so a hook that loads a scene itself does not run again.
    g_engine.startupDone = true;
    if (g_engine.startupHook) g_engine.startupHook();
}

namespace {
// Objects are freed only at the end of the frame and the list is compacted only then, so indices
// stay put during a pass (no per-pass copy). Components added during the pass wait for the next.
template <class Hook>
void ForEachLiveComponent(Hook&& hook) {
    const auto& list = W().components;
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count && i < list.size(); ++i)
        if (Component* c = list[i].component) hook(c);
}

// Start runs before a component's first Update; Starts may make objects whose Start runs too.
void RunPendingStarts() {
    auto& w = W();
    // At most eight rounds per call; components still waiting then stay queued for the next call.
    for (int guard = 0; guard < 8 && !w.startQueue.empty(); ++guard) {
        std::vector<Component*> ready;
        // The test also sorts entries out: ready ones move to `ready`, ones already started are
        // dropped, and inactive ones stay queued.
        std::erase_if(w.startQueue, [&](Component* c) {
            if (!EngineAccess::NeedsStart(c)) return c->started();
            ready.push_back(c);
            return true;
        });
        if (ready.empty()) return;
        // The queue is in the order of awakening, which differs from creation order when an object
        // was activated late.
        std::sort(ready.begin(), ready.end(), [](Component* a, Component* b) {
            return EngineAccess::Order(a) < EngineAccess::Order(b);
        });
        for (Component* c : ready) {
            // An earlier Start may have deactivated this one: it starts once it is active again.
            if (EngineAccess::NeedsStart(c))
                EngineAccess::Start(c);
            else if (!c->started())
                w.startQueue.push_back(c);
        }
    }
}

double g_lastFrameReal = -1;
}  // namespace

void Engine::RunFrame() {
    // A target of zero or less falls back to 60.
    const int fps = g_engine.targetFps > 0 ? g_engine.targetFps : 60;
    double dt;
    if (Time::IsVirtual()) {
        // A virtual clock advances by exactly one frame period whatever the real time, so runs are
        // repeatable in time.
        dt = 1.0 / fps;
    } else {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        // The first frame has no predecessor and takes the nominal length. A stall of 3 seconds
        // counts as 0.25.
        dt = g_lastFrameReal < 0 ? 1.0 / fps : std::min(now - g_lastFrameReal, 0.25);
        g_lastFrameReal = now;
    }
    Time::BeginFrame(dt);
    auto& systems = g_engine.systems;

    // 1. events and input
    for (std::size_t i = 0; i < systems.size(); ++i) systems[i]->BeginFrame();

    // 2. fixed steps. Objects made since the last frame start first, so that a body set up in
    // Start (a held piece made static) never takes part in a step as it was built.
    RunPendingStarts();
    const double fixedDt = Time::fixedDeltaTime();
    g_engine.fixedAccumulator += Time::deltaTime();
    int steps = 0;
    // Time left over carries to the next frame: with a fixed step of 0.02 and a frame of 0.05, two
    // steps run and 0.01 remains. The tolerance stops rounding from losing a step that is due.
    while (g_engine.fixedAccumulator + 1e-7 >= fixedDt && steps < 5) {
        g_engine.fixedAccumulator -= fixedDt;
        ++steps;
        ForEachLiveComponent([](Component* c) {
            if (c->started() && c->isActiveAndEnabled()) c->FixedUpdate();
        });
        for (std::size_t i = 0; i < systems.size(); ++i) systems[i]->FixedStep();
    }
    if (steps == 5) g_engine.fixedAccumulator = 0;  // too far behind: drop the debt

    // 3. start, update, routines, tweens, late update
    RunPendingStarts();
    ForEachLiveComponent([](Component* c) {
        if (c->started() && c->isActiveAndEnabled()) c->Update();
    });
    Routines::RunUpdatePhase();
    for (std::size_t i = 0; i < systems.size(); ++i) systems[i]->PreLateUpdate();
    // A component made during Update is in the list by now but not started, so it is skipped until
    // the next frame.
    ForEachLiveComponent([](Component* c) {
        if (c->started() && c->isActiveAndEnabled()) c->LateUpdate();
    });

    // 4. drawing
    for (std::size_t i = 0; i < systems.size(); ++i) systems[i]->Render();

    // 5. end of frame
    Routines::RunEndOfFramePhase();
    for (std::size_t i = 0; i < systems.size(); ++i) systems[i]->EndFrame();

    // 6. removals, then a requested scene load
    ProcessDestroyQueue();
    auto& w = W();
    if (w.hasPendingScene) {
        // Cleared before loading, so a LoadScene called while the new scene is built stays pending
        // for the next frame.
        w.hasPendingScene = false;
        LoadNow(w.pendingScene);
    }
}

void Engine::Run(long maxFrames) {
    using clock = std::chrono::steady_clock;
    long frames = 0;
    auto next = clock::now();
    // Quit is tested between frames, so the current frame completes. A limit of zero or less means
    // no limit.
    while (!g_engine.quit && (maxFrames <= 0 || frames < maxFrames)) {
        RunFrame();
        ++frames;
        if (!Time::IsVirtual()) {
            const int fps = g_engine.targetFps > 0 ? g_engine.targetFps : 60;
            // Counts from the previous deadline and not from now, so oversleeping does not add up.
            // At 60 fps the period is 16,666,666 ns. A delay of up to 100 ms is made up by frames
            // without sleep; a longer one restarts the schedule from now.
            next += std::chrono::nanoseconds(1'000'000'000LL / fps);
            const auto now = clock::now();
            if (next > now)
                std::this_thread::sleep_until(next);
            else if (now - next > std::chrono::milliseconds(100))
                next = now;
        }
    }
}

void Engine::Quit() { g_engine.quit = true; }
bool Engine::quitRequested() { return g_engine.quit; }
int Engine::targetFrameRate() { return g_engine.targetFps; }
void Engine::SetTargetFrameRate(int fps) { g_engine.targetFps = fps; }

void Engine::ResetForTests() {
    // Unloading comes first, so the OnDestroy hooks run before routines are cleared and systems
    // reset.
    SceneManager::UnloadAll();
    Routines::Clear();
    for (auto* s : g_engine.systems) s->Reset();
    W().scenes.clear();
    W().lookupMisses.clear();
    g_engine.quit = false;
    g_engine.fixedAccumulator = 0;
    g_lastFrameReal = -1;
    Time::Reset(g_engine.options.virtualClock);
}

}  // namespace engine
