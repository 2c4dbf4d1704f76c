#pragma once
// 2D physics on Box2D: rigid bodies, box and polygon colliders, contacts per pair of objects.
//
// Units: world units (Box2D metres), seconds, kilograms; rotations in degrees as in Transform.
// Each object that has an enabled Rigidbody2D or an enabled collider, and is active, has one
// body. A collider belongs to the body of its own object (not a parent's); an object with
// colliders and no Rigidbody2D has a static body. A body without an active collider touches
// nothing (a dynamic one still falls).
//
// The world steps once per fixed step (1/60 s). Before the step, transforms moved by code move
// their bodies: a dynamic body jumps there; a static or kinematic body with colliders is moved
// there in sub-steps short enough that what it pushes (a box shaken quickly) is pushed out on
// the near side, never through it. After the step, dynamic and kinematic bodies write their
// pose back to their transforms and contact changes are reported, once per pair of objects
// however many shapes touch: both objects' components get OnCollisionEnter2D/Exit2D
// (OnTriggerEnter2D/Exit2D when one of the colliders is a trigger) naming the other object.
// Handlers may change bodies and colliders freely; changes they cause are reported after the
// next step. Two static bodies never touch. Switching a collider off, deactivating or
// destroying its object reports the contact as ended to the other object (for a destroyed one
// when it is removed); nothing is reported while a scene unloads. Main thread only.
#include <memory>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/core/math.h"

namespace engine {

enum class RigidbodyType2D { Dynamic, Kinematic, Static };

// Axes on which a dynamic body does not move or turn.
enum class RigidbodyConstraints2D : unsigned {
    None = 0,
    FreezePositionX = 1,
    FreezePositionY = 2,
    FreezePosition = 3,
    FreezeRotation = 4,
    FreezeAll = 7,
};

struct PhysicsMaterial2D {
    float friction = 0.4f;
    float bounciness = 0.0f;  // restitution, 0..1
    constexpr bool operator==(const PhysicsMaterial2D&) const = default;
};

class Rigidbody2D : public Component {
  public:
    RigidbodyType2D bodyType() const { return _bodyType; }
    // Allowed at any time, contact handlers included. Static stops the body at once.
    void SetBodyType(RigidbodyType2D type);
    float mass() const { return _mass; }
    void SetMass(float kilograms);  // kept whatever the colliders' size; must be > 0
    float gravityScale() const { return _gravityScale; }
    void SetGravityScale(float scale);
    Vector2 velocity() const;  // world units per second
    void SetVelocity(Vector2 velocity);
    float angularVelocity() const;  // degrees per second
    void SetAngularVelocity(float degreesPerSecond);
    RigidbodyConstraints2D constraints() const { return _constraints; }
    void SetConstraints(RigidbodyConstraints2D constraints);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class PhysicsWorld;
    RigidbodyType2D _bodyType = RigidbodyType2D::Dynamic;
    float _mass = 1;
    float _gravityScale = 1;
    Vector2 _velocity{};         // while there is no body
    float _angularVelocity = 0;  // degrees per second, while there is no body
    RigidbodyConstraints2D _constraints = RigidbodyConstraints2D::None;
};

// Base of the colliders. Switch one off and on with SetEnabled; shape, offset and material
// are in the object's local units, scaled by the transform's world scale (lossyScale), and
// rebuilt when that scale changes.
class Collider2D : public Component {
  public:
    bool isTrigger() const { return _isTrigger; }
    void SetIsTrigger(bool trigger);
    const PhysicsMaterial2D& sharedMaterial() const { return _material; }
    void SetSharedMaterial(const PhysicsMaterial2D& material);
    Vector2 offset() const { return _offset; }
    void SetOffset(Vector2 offset);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Convex pieces (at most 8 vertices, counter-clockwise) in local units, offset applied.
    const std::vector<std::vector<Vector2>>& LocalPieces() const;

  protected:
    // The pieces of the current shape; asked again after ShapeChanged.
    virtual std::vector<std::vector<Vector2>> MakePieces() const = 0;
    // A subclass calls this after its shape changed.
    void ShapeChanged();

  private:
    bool _isTrigger = false;
    PhysicsMaterial2D _material;
    Vector2 _offset{};
    mutable std::vector<std::vector<Vector2>> _pieces;
    mutable bool _piecesValid = false;
};

class BoxCollider2D : public Collider2D {
  public:
    Vector2 size() const { return _size; }
    void SetSize(Vector2 size);

  protected:
    std::vector<std::vector<Vector2>> MakePieces() const override;

  private:
    Vector2 _size{1, 1};
};

// One or more closed outlines (paths); each may be concave and is split into convex pieces.
// Self-crossing outlines collide as their convex hull. Empty until a path is set.
class PolygonCollider2D : public Collider2D {
  public:
    int pathCount() const { return static_cast<int>(_paths.size()); }
    const std::vector<Vector2>& GetPath(int index) const { return _paths.at(index); }
    // Sets path `index`, adding empty paths up to it when needed.
    void SetPath(int index, std::vector<Vector2> points);
    // One path only.
    void SetPoints(std::vector<Vector2> points);

  protected:
    std::vector<std::vector<Vector2>> MakePieces() const override;

  private:
    std::vector<std::vector<Vector2>> _paths;
};

// The world: an engine system, made and added to the engine on first use (any physics
// component's OnEnable uses it), alive until the program ends.
class PhysicsWorld final : public EngineSystem {
  public:
    static PhysicsWorld& Instance();

    Vector2 gravity() const;
    void SetGravity(Vector2 gravity);  // default (0, -9.81)

    void BeginFrame() override;
    void FixedStep() override;
    void SceneUnloading() override;
    void Reset() override;

    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    ~PhysicsWorld() override;

  private:
    struct Impl;
    PhysicsWorld();
    friend class Rigidbody2D;
    friend class Collider2D;
    std::unique_ptr<Impl> _impl;
};

}  // namespace engine
