#pragma once
// Objects, components and scenes.
//
// Ownership: a Scene owns its root objects; an object owns its children and components.
// Objects marked persistent (DontDestroyOnLoad) survive scene loads. Destroy() takes effect at
// the end of the frame; until then the object can still be found and still runs.
// Hold another object across frames only through ObjectRef/ComponentRef, which can tell that it
// has gone.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/math.h"
#include "engine/routine/routine.h"

namespace engine {

class GameObject;
class Component;

// Position, rotation about z (degrees) and scale, relative to the parent.
class Transform {
  public:
    explicit Transform(GameObject& owner) : _owner(owner) {}

    Vector3 localPosition() const { return _localPosition; }
    void SetLocalPosition(Vector3 p) { _localPosition = p; }
    float localRotation() const { return _localRotation; }
    void SetLocalRotation(float degrees) { _localRotation = degrees; }
    Vector3 localScale() const { return _localScale; }
    void SetLocalScale(Vector3 s) { _localScale = s; }

    Vector3 position() const;
    void SetPosition(Vector3 world);
    float rotation() const;  // world rotation, degrees
    void SetRotation(float worldDegrees);
    Vector3 lossyScale() const;  // world scale (product of the chain)

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    GameObject& gameObject() const { return _owner; }
    Transform* parent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t childCount() const;
    Transform& GetChild(std::size_t index) const;
    // Direct child by name, active or not; "a/b" walks down.
    Transform* Find(std::string_view path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);

  private:
    GameObject& _owner;
    Vector3 _localPosition{0, 0, 0};
    float _localRotation = 0;
    Vector3 _localScale{1, 1, 1};
};

// Base of every behaviour attached to an object. Hooks run on the main thread in the engine's
// frame order: Awake (creation), OnEnable, Start (before the first Update), FixedUpdate, Update,
// LateUpdate, OnDisable, OnDestroy.
class Component {
  public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& gameObject() const { return *_object; }
    Transform& transform() const;
    bool enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled and the object is active in the hierarchy.
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;

    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id) { Routines::Stop(id); }
    void StopAllCoroutines() { Routines::StopOwner(this); }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnCollisionEnter2D(GameObject& other) {}
    virtual void OnCollisionExit2D(GameObject& other) {}
    virtual void OnTriggerEnter2D(GameObject& other) {}
    virtual void OnTriggerExit2D(GameObject& other) {}
    virtual void OnBecameVisible() {}

    // Engine bookkeeping.
    bool awoken() const { return _awoken; }
    bool started() const { return _started; }

  protected:
    Component() = default;

  private:
    friend class GameObject;
    friend class Engine;
    friend class EngineAccess;
    friend void Destroy(GameObject&, float);
    GameObject* _object = nullptr;
    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enabledCalled = false;  // OnEnable ran without a matching OnDisable
    std::uint64_t _order = 0;     // creation order, for stable hook order
};

class GameObject {
  public:
    // Creates an object in the active scene (under parent when given).
    static GameObject& Create(std::string name, GameObject* parent = nullptr);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    int layer() const { return _layer; }
    void SetLayer(int layer) { _layer = layer; }

    bool activeSelf() const { return _activeSelf; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    Transform& transform() { return _transform; }
    const Transform& transform() const { return _transform; }
    GameObject* parent() const { return _parent; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return _children; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    const std::vector<std::unique_ptr<Component>>& components() const { return _components; }

    // Unique for the run; never reused.
    int GetInstanceID() const { return _instanceId; }
    // Liveness token: expires when the object is destroyed.
    std::weak_ptr<void> Life() const { return _life; }
    bool destroyed() const { return _destroyPending; }
    bool persistent() const;

    // Active objects only, whole hierarchy of every loaded scene and the persistent objects.
    // A name or tag that finds nothing is a fault in the scene: reported on stderr (whatever
    // Log::SetEnabled says) once per name and scene, and kept in lookupMisses().
    static GameObject* Find(std::string_view name);
    static GameObject* FindWithTag(std::string_view tag);
    // The same for an object that may rightly be absent: a miss is not reported.
    static GameObject* FindOptional(std::string_view name);
    static GameObject* FindOptionalWithTag(std::string_view tag);
    // Every reported miss since the engine was reset, as "name in scene" (tests assert none).
    static const std::vector<std::string>& lookupMisses();
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

  private:
    friend class Transform;
    friend class Engine;
    friend class EngineAccess;
    friend void Destroy(GameObject&, float);
    friend class SceneManager;
    GameObject(std::string name, GameObject* parent);
    void AttachComponent(Component* c);
    void PropagateActive(bool nowActive);

    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _destroyPending = false;
    GameObject* _parent = nullptr;
    std::vector<std::unique_ptr<GameObject>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    Transform _transform;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    int _instanceId;
};

// Removal at the end of the frame (or after `delaySeconds` of game time).
void Destroy(GameObject& object, float delaySeconds = 0);
// Keeps a root object (and its children) across scene loads.
void DontDestroyOnLoad(GameObject& object);

// A template: makes a fresh object tree. The engine creates the root, the builder fills it.
struct Template {
    std::string name;
    std::function<void(GameObject& root)> build;
    explicit operator bool() const { return static_cast<bool>(build); }
};
// Builds a copy now; Awake of its active components runs before this returns.
GameObject& Instantiate(const Template& t, Vector3 position, GameObject* parent = nullptr);

// A handle to an object that may be destroyed meanwhile.
class ObjectRef {
  public:
    ObjectRef() = default;
    ObjectRef(GameObject* o)
        : _object(o), _life(o ? o->Life() : std::weak_ptr<void>{}) {}  // NOLINT
    GameObject* get() const { return _life.expired() ? nullptr : _object; }
    GameObject* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

  private:
    GameObject* _object = nullptr;
    std::weak_ptr<void> _life;
};

template <class T>
class ComponentRef {
  public:
    ComponentRef() = default;
    ComponentRef(T* c)
        : _c(c), _life(c ? c->gameObject().Life() : std::weak_ptr<void>{}) {}  // NOLINT
    T* get() const { return _life.expired() ? nullptr : _c; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

  private:
    T* _c = nullptr;
    std::weak_ptr<void> _life;
};

// Scenes are registered by name with a builder and loaded by name. A load requested during a
// frame happens at the end of that frame, after the frame's removals.
class SceneManager {
  public:
    using Builder = std::function<void()>;
    static void Register(std::string name, Builder builder);
    static bool IsRegistered(std::string_view name);
    static void LoadScene(std::string_view name);
    static std::string activeSceneName();
    // Objects of the loaded scene and the persistent ones, roots only.
    static std::vector<GameObject*> RootObjects();
    // Loads at once (outside a frame): used by the program's start and by tests.
    static void LoadSceneNow(std::string_view name);
    // Removes every object, persistent ones too (tests and shutdown).
    static void UnloadAll();
};

// ---- template implementations ----

template <class T, class... Args>
T& GameObject::AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    _components.push_back(std::move(c));
    AttachComponent(&ref);
    return ref;
}

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& child : _children)
        if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy()) return out;
    for (auto* t : GetComponents<T>()) out.push_back(t);
    for (auto& child : _children) {
        auto sub = child->GetComponentsInChildren<T>(includeInactive);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->_parent)
        if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return _object->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return _object->GetComponentInChildren<T>(includeInactive);
}

}  // namespace engine
