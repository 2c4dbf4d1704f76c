/*
 * Mirrors enabled colliders and rigid bodies into a Box2D world and carries poses both ways
 * between that world and the transforms. Component hooks and setters reach Impl, which holds one
 * BodySlot per object; a setter called without a slot only stores its value, and attaching applies
 * it later. Step first brings scale and code-made moves into Box2D, then runs the sub-steps,
 * writes poses back and lastly reports contacts. Box2D's contact callbacks only adjust counts in
 * `pairs` and list keys in `changed`; Dispatch turns these into component calls. Fixtures point
 * back at their ColliderSlot, so a slot must outlive its fixtures.
 */
#include "engine/physics/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>

#include "engine/log/log.h"
#include "engine/physics/convex_split.h"
#include "engine/time/time.h"

namespace engine {
namespace {

// These counts apply to each sub-step, so a step split into 8 runs 64 velocity and 24 position
// iterations.
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
constexpr float kDegToRad = Mathf::PI / 180.0f;
// Box2D welds points closer than half a slop and turns a polygon it cannot build into a unit
// box; pieces are checked well clear of that first.
constexpr float kWeld = 2.0f * b2_linearSlop;
// With Box2D's default slop of 0.005 this is 0.000025 square units.
constexpr float kMinPieceArea = b2_linearSlop * b2_linearSlop;
// A body with shapes that code moves by more than this in one step is moved in that many
// sub-steps, so that what it pushes is always pushed out on the near side.
constexpr float kMaxMovePerSubstep = 0.15f;
// Together with kMaxMovePerSubstep this covers moves up to 1.2 units; a longer one takes 8 larger
// strides.
constexpr int kMaxSubsteps = 8;

// True when at least one bit is shared, so FreezePosition (3) answers yes to FreezePositionX (1).
// A combined `flag` would match on just one of its bits.
bool Has(RigidbodyConstraints2D set, RigidbodyConstraints2D flag) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// Compared exactly, without a tolerance: any difference from BodySlot::lastPose counts as a move
// made by code.
struct Pose {
    float x = 0, y = 0, degrees = 0;
    bool operator==(const Pose&) const = default;
};

Pose PoseOf(const Transform& t) {
    const Vector3 p = t.position();
    return {p.x, p.y, t.rotation()};
}

// The polygon Box2D gets for one convex piece at `scale`; empty when too small to simulate.
std::vector<b2Vec2> ScaledPiece(const std::vector<Vector2>& piece, Vector3 scale) {
    // A negative scale mirrors the piece and reverses its winding; taking the hull again restores
    // counter-clockwise order. A scale of 0 on one axis flattens the piece, so it comes back
    // empty.
    std::vector<Vector2> points;
    for (Vector2 p : piece) points.push_back({p.x * scale.x, p.y * scale.y});
    const auto hull = physics_detail::ConvexHull(std::move(points), kWeld);
    if (hull.size() < 3 || physics_detail::SignedArea(hull) < kMinPieceArea) return {};
    std::vector<b2Vec2> out;
    for (Vector2 p : hull) out.emplace_back(p.x, p.y);
    return out;
}

// Held through unique_ptr so that its address stays put when the vector of colliders grows; the
// fixtures' user data depends on that.
struct ColliderSlot {
    Collider2D* collider;
    GameObject* object;
    std::vector<b2Fixture*> fixtures;  // user data points back at this slot
    // The world scale the fixtures were made with. Prepare compares it with the current one to
    // decide whether to reshape.
    Vector3 builtScale{};
};

// Links an object to its body. `object` tells whether the object still exists, while `raw` remains
// usable as the key for byObject after it is gone.
struct BodySlot {
    ObjectRef object;
    GameObject* raw = nullptr;
    b2Body* body = nullptr;
    Rigidbody2D* rigidbody = nullptr;
    std::vector<std::unique_ptr<ColliderSlot>> colliders;
    Pose lastPose;         // the transform's pose as last synced
    bool stepped = false;  // moves by code before the first step are placed at once
    // Position just before the step, put back by Finish on frozen axes.
    b2Vec2 frozenAt{0, 0};

    // A collider may be present with no fixtures, when its outline is empty or its pieces are too
    // small, so counting colliders would not do.
    bool HasFixtures() const {
        return std::any_of(colliders.begin(), colliders.end(),
                           [](const auto& c) { return !c->fixtures.empty(); });
    }
};

// `a` is the lower address, so both orders of a contact find the same entry. Because `trigger` is
// part of the key, two objects can have a collision and a trigger overlap at once, counted and
// reported separately.
struct PairKey {
    GameObject* a;
    GameObject* b;
    bool trigger;
    auto operator<=>(const PairKey&) const = default;
};

// `touching` follows Box2D at once, while `reported` holds what the handlers were last told;
// Dispatch compares the two.
struct PairState {
    ObjectRef a, b;
    int touching = 0;  // fixture contacts now touching
    bool reported = false;
    // True while the key waits in `changed`, which keeps it from being listed twice.
    bool queued = false;
};

}  // namespace

// Box2D only tells us about fixture contacts; pairs of objects are counted here and reported
// after the step, outside Box2D's callbacks, so handlers may change the world.
struct PhysicsWorld::Impl : b2ContactListener {
    b2Vec2 gravity{0, -9.81f};
    std::unique_ptr<b2World> world;
    std::vector<std::unique_ptr<BodySlot>> slots;  // creation order
    std::unordered_map<GameObject*, BodySlot*> byObject;
    std::map<PairKey, PairState> pairs;
    std::vector<PairKey> changed;  // pairs whose count changed since the last report
    bool unloading = false;
    bool dispatching = false;

    Impl() { MakeWorld(); }

    // The listener belongs to the world object, so it has to be set again for each new world.
    void MakeWorld() {
        world = std::make_unique<b2World>(gravity);
        world->SetContactListener(this);
    }

    void BeginContact(b2Contact* contact) override { Count(contact, +1); }
    void EndContact(b2Contact* contact) override { Count(contact, -1); }

    // Runs inside Box2D's callbacks, during a step or while fixtures are destroyed, and so only
    // records. If a box touches two pieces of one polygon, the count goes 0, 1, 2; leaving one
    // piece gives 1 and the pair still touches, and only 0 ends it.
    void Count(b2Contact* contact, int delta) {
        const auto* sa =
            reinterpret_cast<ColliderSlot*>(contact->GetFixtureA()->GetUserData().pointer);
        const auto* sb =
            reinterpret_cast<ColliderSlot*>(contact->GetFixtureB()->GetUserData().pointer);
        if (!sa || !sb || sa->object == sb->object) return;
        const bool trigger =
            contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
        // std::less gives a total order even for pointers to unrelated objects.
        const bool aFirst = std::less<GameObject*>()(sa->object, sb->object);
        const PairKey key{aFirst ? sa->object : sb->object, aFirst ? sb->object : sa->object,
                          trigger};
        PairState& p = pairs[key];
        if (!p.a || !p.b) {  // new, or an address reused after its object was freed
            // The flag survives the restart because the key may already be in `changed`; losing it
            // would list the key a second time.
            const bool queued = p.queued;
            p = PairState{};
            p.a = sa->object;
            p.b = sb->object;
            p.queued = queued;
        }
        // An end that arrives on a fresh entry would give -1 and swallow the next begin, so the
        // count stops at 0.
        p.touching = std::max(0, p.touching + delta);
        if (!p.queued) {
            p.queued = true;
            changed.push_back(key);
        }
    }

    // Called once for each side. The checks on `self` run just before its own handlers, so an
    // object that the first side's handlers destroyed or deactivated gets no call. `other` may
    // already be marked destroyed, which is how a survivor hears of the end.
    static void Deliver(GameObject* self, GameObject* other, bool began, bool trigger) {
        if (!self || !other || self->destroyed() || !self->activeInHierarchy()) return;
        // Handlers may add components and so reallocate the object's list; looping over a copy
        // keeps the iteration valid.
        std::vector<Component*> receivers;
        for (const auto& c : self->components()) receivers.push_back(c.get());
        for (Component* c : receivers) {
            if (trigger) {
                began ? c->OnTriggerEnter2D(*other) : c->OnTriggerExit2D(*other);
            } else {
                began ? c->OnCollisionEnter2D(*other) : c->OnCollisionExit2D(*other);
            }
        }
    }

    // Reports the pairs whose touching state differs from what was last reported. A pair that
    // stopped and started again in between (a shape rebuilt, a body type changed) reports nothing.
    void Dispatch() {
        // A handler can get here again by way of Leaving. Returning leaves its changes in
        // `changed` for a later call. The same holds during unloading; keys still listed
        // afterwards are dropped without a report if either object is gone by then.
        if (dispatching || unloading) return;
        dispatching = true;
        // Taken out as a whole so that handlers can append to `changed` during the loop.
        const std::vector<PairKey> batch = std::move(changed);
        changed.clear();
        for (const PairKey& key : batch) {
            auto it = pairs.find(key);
            // A handler that led to Clear would have emptied the map.
            if (it == pairs.end()) continue;
            PairState& p = it->second;
            // Reset before the handlers run, so that a change they cause lists the key again.
            p.queued = false;
            const bool touching = p.touching > 0;
            // Copied because the entry may be erased below, and handlers may alter the map; `p`
            // must not be used after the first Deliver.
            const ObjectRef a = p.a, b = p.b;
            // From reported = true, a -1 then +1 ends at touching = true: no difference, no call.
            // From reported = false, a +1 then -1 is equally silent, and the entry is erased.
            const bool report = touching != p.reported && a && b;
            p.reported = touching;
            if (!touching) pairs.erase(it);
            if (!report) continue;
            Deliver(a.get(), b.get(), touching, key.trigger);
            Deliver(b.get(), a.get(), touching, key.trigger);
        }
        dispatching = false;
    }

    BodySlot* Find(const GameObject& o) {
        auto it = byObject.find(const_cast<GameObject*>(&o));
        return it == byObject.end() ? nullptr : it->second;
    }

    // New bodies start static at the transform's current pose; AttachRigidbody then changes the
    // type through ApplyBody.
    BodySlot& Obtain(GameObject& o) {
        if (BodySlot* s = Find(o)) return *s;
        auto slot = std::make_unique<BodySlot>();
        slot->object = &o;
        slot->raw = &o;
        slot->lastPose = PoseOf(o.transform());
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position.Set(slot->lastPose.x, slot->lastPose.y);
        def.angle = slot->lastPose.degrees * kDegToRad;
        slot->body = world->CreateBody(&def);
        BodySlot& ref = *slot;
        byObject[&o] = &ref;
        slots.push_back(std::move(slot));
        return ref;
    }

    // Destroying fixtures ends their contacts, and EndContact reads the ColliderSlot through user
    // data, so the slot itself goes last. `slot` dangles once this returns, and callers must not
    // touch it again.
    void Drop(BodySlot& slot) {
        for (auto& c : slot.colliders) DestroyFixtures(slot, *c);
        world->DestroyBody(slot.body);
        byObject.erase(slot.raw);
        std::erase_if(slots, [&](const auto& s) { return s.get() == &slot; });
    }

    void DropIfUnused(BodySlot& slot) {
        if (!slot.rigidbody && slot.colliders.empty()) Drop(slot);
    }

    static RigidbodyType2D TypeOf(const BodySlot& slot) {
        return slot.rigidbody ? slot.rigidbody->_bodyType : RigidbodyType2D::Static;
    }

    // A dynamic body keeps the mass its Rigidbody2D names; the shapes give only the centre and
    // the spread of that mass.
    static void ApplyMass(BodySlot& slot) {
        b2Body* b = slot.body;
        if (b->GetType() != b2_dynamicBody) return;
        // Starts again from the fixtures. Their density is 1, so md.mass is the total area of the
        // shapes, and md.I is taken about the body's origin.
        b->ResetMassData();
        b2MassData md;
        b->GetMassData(&md);
        const float mass = slot.rigidbody ? slot.rigidbody->_mass : md.mass;
        const float spread = b2Dot(md.center, md.center);
        float central = md.I - md.mass * spread;
        if (md.mass > 0) central *= mass / md.mass;
        // Rounding can leave `central` slightly below 0, hence the lower bound. With fixed
        // rotation it is about 0 to begin with.
        md.I = std::max(central, 0.0f) + mass * spread;
        md.mass = mass;
        b->SetMassData(&md);
    }

    // Pushes the whole stored state to the body, so callers may use it after any change of type,
    // constraints or owner.
    static void ApplyBody(BodySlot& slot) {
        b2Body* b = slot.body;
        const RigidbodyType2D type = TypeOf(slot);
        const b2BodyType want = type == RigidbodyType2D::Dynamic     ? b2_dynamicBody
                                : type == RigidbodyType2D::Kinematic ? b2_kinematicBody
                                                                     : b2_staticBody;
        if (b->GetType() != want) {
            b->SetType(want);
            // Box2D drops the body's contacts; finding them again in the very next step keeps
            // a pair that still touches from reporting an end and a new start.
            b->SetTransform(b->GetPosition(), b->GetAngle());
        }
        const Rigidbody2D* rb = slot.rigidbody;
        b->SetGravityScale(rb ? rb->_gravityScale : 1.0f);
        b->SetFixedRotation(rb && Has(rb->_constraints, RigidbodyConstraints2D::FreezeRotation));
        if (type == RigidbodyType2D::Static) {
            b->SetLinearVelocity({0, 0});
            b->SetAngularVelocity(0);
        }
        // Must follow SetType and SetFixedRotation, since both make Box2D recompute the mass from
        // the shapes and would discard the one set here.
        ApplyMass(slot);
        b->SetAwake(true);
    }

    // Touching contacts end right here, through EndContact, even outside a step; the handlers hear
    // of it only at the next Dispatch.
    static void DestroyFixtures(BodySlot& slot, ColliderSlot& c) {
        for (b2Fixture* f : c.fixtures) slot.body->DestroyFixture(f);
        c.fixtures.clear();
    }

    // Leaves out pieces that are too small at this scale, so the number returned can change with
    // the scale. The order is that of LocalPieces, which lets Rescale match pieces to fixtures by
    // index.
    static std::vector<std::vector<b2Vec2>> ScaledPieces(const ColliderSlot& c, Vector3 scale) {
        std::vector<std::vector<b2Vec2>> out;
        for (const auto& piece : c.collider->LocalPieces()) {
            auto scaled = ScaledPiece(piece, scale);
            if (!scaled.empty()) out.push_back(std::move(scaled));
        }
        return out;
    }

    // Appends to `c.fixtures`, so the list must be empty on entry. The caller follows up with
    // Refresh, because the mass is not set here.
    static void BuildFixtures(BodySlot& slot, ColliderSlot& c) {
        c.builtScale = c.object->transform().lossyScale();
        const Collider2D& collider = *c.collider;
        for (const auto& points : ScaledPieces(c, c.builtScale)) {
            b2PolygonShape shape;
            shape.Set(points.data(), static_cast<int>(points.size()));
            b2FixtureDef def;
            // CreateFixture clones the shape, so a local variable is enough.
            def.shape = &shape;
            // Any equal density would do for finding the centre and spread; ApplyMass puts in the
            // real mass.
            def.density = 1;
            def.friction = collider.sharedMaterial().friction;
            def.restitution = collider.sharedMaterial().bounciness;
            def.isSensor = collider.isTrigger();
            def.userData.pointer = reinterpret_cast<uintptr_t>(&c);
            c.fixtures.push_back(slot.body->CreateFixture(&def));
        }
    }

    // Keeps the fixtures (and so their contacts) when only the size changed.
    static void Rescale(BodySlot& slot, ColliderSlot& c, Vector3 scale) {
        const auto pieces = ScaledPieces(c, scale);
        // When shrinking makes a piece too small, or growing brings one back, indexes no longer
        // match and the fixtures are made anew. BuildFixtures then reads the scale itself.
        if (pieces.size() != c.fixtures.size()) {
            DestroyFixtures(slot, c);
            BuildFixtures(slot, c);
            return;
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The cast holds because BuildFixtures creates polygon shapes only. Box2D's
            // broad-phase does not notice the edit until Refresh sets the transform again.
            auto* shape = static_cast<b2PolygonShape*>(c.fixtures[i]->GetShape());
            shape->Set(pieces[i].data(), static_cast<int>(pieces[i].size()));
        }
        c.builtScale = scale;
    }

    // After shapes changed: mass, broad-phase boxes and contacts follow at the next step.
    static void Refresh(BodySlot& slot) {
        ApplyMass(slot);
        slot.body->SetTransform(slot.body->GetPosition(), slot.body->GetAngle());
        slot.body->SetAwake(true);
    }

    // Jumps without sweeping. Recording the pose keeps Prepare from taking the same change for a
    // new move.
    static void Place(BodySlot& slot, const Pose& pose) {
        slot.body->SetTransform({pose.x, pose.y}, pose.degrees * kDegToRad);
        slot.body->SetAwake(true);
        slot.lastPose = pose;
    }

    ColliderSlot* FindCollider(BodySlot& slot, const Collider2D& c) {
        for (auto& s : slot.colliders)
            if (s->collider == &c) return s.get();
        return nullptr;
    }

    void AddCollider(Collider2D& collider) {
        GameObject& o = collider.gameObject();
        BodySlot& slot = Obtain(o);
        if (FindCollider(slot, collider)) return;
        // While it had no shapes, the body may have lagged behind its transform. Catching up now
        // makes the new shapes appear in place; otherwise a body that was already stepped would
        // sweep them from the old pose.
        if (!slot.HasFixtures()) Place(slot, PoseOf(o.transform()));
        auto c = std::make_unique<ColliderSlot>();
        c->collider = &collider;
        c->object = &o;
        BuildFixtures(slot, *c);
        slot.colliders.push_back(std::move(c));
        Refresh(slot);
    }

    void RemoveCollider(const Collider2D& collider) {
        BodySlot* slot = Find(collider.gameObject());
        if (!slot) return;
        ColliderSlot* c = FindCollider(*slot, collider);
        if (!c) return;
        // Has to come before the ColliderSlot is erased, because ending the contacts reads it.
        DestroyFixtures(*slot, *c);
        std::erase_if(slot->colliders, [&](const auto& s) { return s.get() == c; });
        if (slot->rigidbody || !slot->colliders.empty()) {
            Refresh(*slot);
        } else {
            Drop(*slot);
        }
    }

    // The contacts are lost here, but if the new shape touches again in the next step, Dispatch
    // sees no difference and the handlers hear nothing. For a disabled collider there is no slot
    // and nothing happens.
    void RebuildCollider(const Collider2D& collider) {
        BodySlot* slot = Find(collider.gameObject());
        ColliderSlot* c = slot ? FindCollider(*slot, collider) : nullptr;
        if (!c) return;
        DestroyFixtures(*slot, *c);
        BuildFixtures(*slot, *c);
        Refresh(*slot);
    }

    // Null when this component is not the one attached, for instance while it is disabled; setters
    // then keep to their stored fields.
    BodySlot* SlotOf(const Rigidbody2D& rb) {
        BodySlot* slot = Find(rb.gameObject());
        return slot && slot->rigidbody == &rb ? slot : nullptr;
    }

    void AttachRigidbody(Rigidbody2D& rb) {
        BodySlot& slot = Obtain(rb.gameObject());
        // Set before the rest: ApplyBody reads its settings, and SetVelocity finds the body only
        // through SlotOf. ApplyBody in turn comes before the velocities, since Box2D ignores them
        // on a static body.
        slot.rigidbody = &rb;
        ApplyBody(slot);
        rb.SetVelocity(rb._velocity);
        rb.SetAngularVelocity(rb._angularVelocity);
    }

    void DetachRigidbody(Rigidbody2D& rb) {
        BodySlot* slot = SlotOf(rb);
        if (!slot) return;
        // Saved before the body is dropped or turned static, either of which loses the speed;
        // AttachRigidbody gives it back.
        const b2Vec2 v = slot->body->GetLinearVelocity();
        rb._velocity = {v.x, v.y};
        rb._angularVelocity = slot->body->GetAngularVelocity() / kDegToRad;
        slot->rigidbody = nullptr;
        if (slot->colliders.empty()) return Drop(*slot);
        ApplyBody(*slot);
    }

    // An object being destroyed is freed at the end of this frame: report its ended contacts
    // now, while the other side can still be told which object it was.
    void Leaving(const GameObject& o) {
        // Reports the ends that removing the colliders has already recorded. If the object lives
        // on, they wait for the next step.
        if (o.destroyed()) Dispatch();
    }

    // A move by code of a non-dynamic body with shapes, spread over the sub-steps.
    struct Move {
        // Valid only within one Step, as no slot is added or dropped between Prepare and the last
        // sub-step.
        BodySlot* slot;
        b2Vec2 from, to;
        float fromAngle, toAngle;
    };

    // Bodies asleep do not see a static body come at them; wake those it may reach.
    void WakeAround(const BodySlot& slot) {
        struct Waker : b2QueryCallback {
            bool ReportFixture(b2Fixture* f) override {
                // Runs after the body was set to its new pose, so the queried boxes are those of
                // the current sub-step.
                if (f->GetBody()->GetType() == b2_dynamicBody) f->GetBody()->SetAwake(true);
                return true;
            }
        } waker;
        for (const auto& c : slot.colliders)
            for (b2Fixture* f : c->fixtures) world->QueryAABB(&waker, f->GetAABB(0));
    }

    // Estimates how far the shapes extend from the body's origin, using two opposite corners of
    // each fixture's box. SubstepsFor multiplies it by the turn to get an arc length.
    static float Reach(const BodySlot& slot) {
        float reach = 0;
        for (const auto& c : slot.colliders)
            for (b2Fixture* f : c->fixtures) {
                const b2AABB box = f->GetAABB(0);
                const b2Vec2 p = slot.body->GetPosition();
                reach =
                    std::max({reach, (box.lowerBound - p).Length(), (box.upperBound - p).Length()});
            }
        return reach;
    }

    // Shapes follow the transform's scale; poses moved by code go to the body.
    void Prepare(BodySlot& slot, std::vector<Move>& moves) {
        Transform& t = slot.raw->transform();
        const Vector3 scale = t.lossyScale();
        bool reshaped = false;
        for (auto& c : slot.colliders) {
            if (c->builtScale == scale) continue;
            Rescale(slot, *c, scale);
            reshaped = true;
        }
        if (reshaped) Refresh(slot);

        b2Body* b = slot.body;
        const Pose pose = PoseOf(t);
        if (pose != slot.lastPose) {
            // A sweep needs a body that has been through a step, is not dynamic and has shapes to
            // push with; anything else jumps.
            if (!slot.stepped || b->GetType() == b2_dynamicBody || !slot.HasFixtures()) {
                Place(slot, pose);
            } else {
                moves.push_back({&slot,
                                 b->GetPosition(),
                                 {pose.x, pose.y},
                                 b->GetAngle(),
                                 pose.degrees * kDegToRad});
                // Recorded ahead of time: the body reaches this pose in the last sub-step, where
                // the fraction is 1.
                slot.lastPose = pose;
            }
        }
        // Read after Place, so code can still move a body along a frozen axis; only what the
        // simulation adds is undone.
        slot.frozenAt = b->GetPosition();
    }

    // The longest move decides for the whole world. A move of 0.5 gives ceil(3.33) = 4. A unit box
    // turned by 90 degrees has a reach of about 0.72, an arc of about 1.13 and so 8. With no moves
    // the result 0 is raised to 1, so the world still steps.
    static int SubstepsFor(const std::vector<Move>& moves) {
        float longest = 0;
        for (const Move& m : moves)
            longest = std::max(longest, (m.to - m.from).Length() +
                                            std::abs(m.toAngle - m.fromAngle) * Reach(*m.slot));
        return std::clamp(static_cast<int>(std::ceil(longest / kMaxMovePerSubstep)), 1,
                          kMaxSubsteps);
    }

    static void Finish(BodySlot& slot) {
        b2Body* b = slot.body;
        // From now on, moves by code of a non-dynamic body with shapes are swept.
        slot.stepped = true;
        const bool moves =
            b->GetType() == b2_dynamicBody ||
            (b->GetType() == b2_kinematicBody &&
             (b->GetLinearVelocity().LengthSquared() > 0 || b->GetAngularVelocity() != 0));
        // A sleeping or unmoved body leaves its transform alone, so what code wrote there stays as
        // it is.
        if (!moves || !b->IsAwake()) return;
        if (b->GetType() == b2_dynamicBody && slot.rigidbody) {
            const auto freeze = slot.rigidbody->_constraints;
            b2Vec2 p = b->GetPosition(), v = b->GetLinearVelocity();
            const bool fx = Has(freeze, RigidbodyConstraints2D::FreezePositionX);
            const bool fy = Has(freeze, RigidbodyConstraints2D::FreezePositionY);
            // Box2D has no per-axis lock, so the body drifts during the step and is put back here.
            // Clearing the speed keeps gravity from building it up step after step.
            if (fx) p.x = slot.frozenAt.x, v.x = 0;
            if (fy) p.y = slot.frozenAt.y, v.y = 0;
            if (fx || fy) {
                b->SetTransform(p, b->GetAngle());
                b->SetLinearVelocity(v);
            }
        }
        Transform& t = slot.raw->transform();
        const b2Vec2 p = b->GetPosition();
        // The simulation is flat; z keeps the value the transform had.
        t.SetPosition({p.x, p.y, t.position().z});
        t.SetRotation(b->GetAngle() / kDegToRad);
        // Read back from the transform instead of taken from the body: the conversion from radians
        // may round, and a tiny mismatch would look like a move by code in the next Prepare.
        slot.lastPose = PoseOf(t);
    }

    // Dropping runs from the back because Drop erases from `slots`, which shifts the later
    // entries.
    void Step() {
        // Objects freed without their hooks (program exit paths) leave quietly.
        for (std::size_t i = slots.size(); i-- > 0;)
            if (!slots[i]->object) Drop(*slots[i]);
        std::vector<Move> moves;
        for (auto& s : slots) Prepare(*s, moves);
        const int substeps = SubstepsFor(moves);
        // The sub-steps share one fixed step, so the simulated time stays the same: 1/60 s in 4
        // parts is 1/240 s each.
        const float dt = Time::fixedDeltaTime() / static_cast<float>(substeps);
        for (int k = 1; k <= substeps; ++k) {
            const float f = static_cast<float>(k) / static_cast<float>(substeps);
            for (const Move& m : moves) {
                // Interpolated from the start pose each time, so rounding does not add up over the
                // sub-steps.
                m.slot->body->SetTransform(m.from + f * (m.to - m.from),
                                           m.fromAngle + f * (m.toAngle - m.fromAngle));
                WakeAround(*m.slot);
            }
            world->Step(dt, kVelocityIterations, kPositionIterations);
        }
        for (auto& s : slots) Finish(*s);
        // Comes after each body has been through Finish, so handlers see transforms that match the
        // reported contacts.
        Dispatch();
    }

    // Forgets everything without reporting. The bodies are freed along with the world, so the
    // slots holding pointers to them are cleared rather than dropped one by one.
    void Clear() {
        pairs.clear();
        changed.clear();
        byObject.clear();
        slots.clear();
        world.reset();
        // Has to precede MakeWorld, which hands this value to the new world.
        gravity = {0, -9.81f};
        unloading = false;
        dispatching = false;
        MakeWorld();
    }
};

// ---------------- PhysicsWorld ----------------

PhysicsWorld::PhysicsWorld() : _impl(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Instance() {
    static PhysicsWorld world;
    // A second static makes the registration happen once, after the world has been constructed.
    static const bool registered = (Engine::AddSystem(&world), true);
    (void)registered;
    return world;
}

Vector2 PhysicsWorld::gravity() const { return {_impl->gravity.x, _impl->gravity.y}; }

void PhysicsWorld::SetGravity(Vector2 gravity) {
    _impl->gravity = {gravity.x, gravity.y};
    _impl->world->SetGravity(_impl->gravity);
    // Resting bodies sleep and would not notice the change.
    for (b2Body* b = _impl->world->GetBodyList(); b; b = b->GetNext()) b->SetAwake(true);
}

void PhysicsWorld::BeginFrame() { _impl->unloading = false; }
void PhysicsWorld::FixedStep() { _impl->Step(); }
void PhysicsWorld::SceneUnloading() { _impl->unloading = true; }
void PhysicsWorld::Reset() { _impl->Clear(); }

// ---------------- Rigidbody2D ----------------

void Rigidbody2D::OnEnable() { PhysicsWorld::Instance()._impl->AttachRigidbody(*this); }
void Rigidbody2D::OnDisable() { PhysicsWorld::Instance()._impl->DetachRigidbody(*this); }
void Rigidbody2D::OnDestroy() { PhysicsWorld::Instance()._impl->Leaving(gameObject()); }

void Rigidbody2D::SetBodyType(RigidbodyType2D type) {
    _bodyType = type;
    auto& impl = *PhysicsWorld::Instance()._impl;
    if (BodySlot* slot = impl.SlotOf(*this)) impl.ApplyBody(*slot);
}

void Rigidbody2D::SetMass(float kilograms) {
    // A caller's fault: stop a debug build; a release build keeps the old mass.
    assert(kilograms > 0 && "Rigidbody2D mass must be above 0");
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(kilograms > 0)) {
        Log::Error("Rigidbody2D mass must be above 0; kept " + std::to_string(_mass));
        return;
    }
    _mass = kilograms;
    auto& impl = *PhysicsWorld::Instance()._impl;
    if (BodySlot* slot = impl.SlotOf(*this)) impl.ApplyMass(*slot);
}

void Rigidbody2D::SetGravityScale(float scale) {
    _gravityScale = scale;
    if (BodySlot* slot = PhysicsWorld::Instance()._impl->SlotOf(*this)) {
        slot->body->SetGravityScale(scale);
        slot->body->SetAwake(true);
    }
}

Vector2 Rigidbody2D::velocity() const {
    const BodySlot* slot = PhysicsWorld::Instance()._impl->SlotOf(*this);
    // With a body, Box2D holds the true speed and the field may be out of date.
    if (!slot) return _velocity;
    const b2Vec2 v = slot->body->GetLinearVelocity();
    return {v.x, v.y};
}

void Rigidbody2D::SetVelocity(Vector2 velocity) {
    // The field keeps the requested value in full; only the body gets the one with frozen axes set
    // to 0.
    _velocity = velocity;
    if (Has(_constraints, RigidbodyConstraints2D::FreezePositionX)) velocity.x = 0;
    if (Has(_constraints, RigidbodyConstraints2D::FreezePositionY)) velocity.y = 0;
    BodySlot* slot = PhysicsWorld::Instance()._impl->SlotOf(*this);
    if (slot && _bodyType != RigidbodyType2D::Static)
        slot->body->SetLinearVelocity({velocity.x, velocity.y});
}

float Rigidbody2D::angularVelocity() const {
    const BodySlot* slot = PhysicsWorld::Instance()._impl->SlotOf(*this);
    return slot ? slot->body->GetAngularVelocity() / kDegToRad : _angularVelocity;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
    _angularVelocity = degreesPerSecond;
    // Box2D keeps turning a body of fixed rotation at the speed it is given.
    if (Has(_constraints, RigidbodyConstraints2D::FreezeRotation)) degreesPerSecond = 0;
    BodySlot* slot = PhysicsWorld::Instance()._impl->SlotOf(*this);
    if (slot && _bodyType != RigidbodyType2D::Static)
        slot->body->SetAngularVelocity(degreesPerSecond * kDegToRad);
}

void Rigidbody2D::SetConstraints(RigidbodyConstraints2D constraints) {
    _constraints = constraints;
    auto& impl = *PhysicsWorld::Instance()._impl;
    // FreezeRotation takes effect through ApplyBody; the position flags are read by Finish after
    // each step.
    if (BodySlot* slot = impl.SlotOf(*this)) impl.ApplyBody(*slot);
}

// ---------------- colliders ----------------

void Collider2D::OnEnable() { PhysicsWorld::Instance()._impl->AddCollider(*this); }
void Collider2D::OnDisable() { PhysicsWorld::Instance()._impl->RemoveCollider(*this); }
void Collider2D::OnDestroy() { PhysicsWorld::Instance()._impl->Leaving(gameObject()); }
void Collider2D::ShapeChanged() {
    // The cache must be marked stale first, since rebuilding asks LocalPieces for the shape.
    _piecesValid = false;
    PhysicsWorld::Instance()._impl->RebuildCollider(*this);
}

// Computes on demand, so changing a disabled collider several times costs one split. The reference
// holds until the shape changes. World scale is not included, so rescaling needs no new split.
const std::vector<std::vector<Vector2>>& Collider2D::LocalPieces() const {
    if (!_piecesValid) {
        _pieces = MakePieces();
        _piecesValid = true;
    }
    return _pieces;
}

void Collider2D::SetIsTrigger(bool trigger) {
    // Skipping equal values matters, as a rebuild throws away the contacts.
    if (_isTrigger == trigger) return;
    _isTrigger = trigger;
    // The flag is fixed into the fixtures and into PairKey, so an overlapping pair is told that
    // its collision ended and that a trigger overlap began, or the reverse.
    ShapeChanged();
}

void Collider2D::SetSharedMaterial(const PhysicsMaterial2D& material) {
    if (_material == material) return;
    _material = material;
    ShapeChanged();
}

void Collider2D::SetOffset(Vector2 offset) {
    if (_offset == offset) return;
    _offset = offset;
    ShapeChanged();
}

void BoxCollider2D::SetSize(Vector2 size) {
    if (_size == size) return;
    _size = size;
    ShapeChanged();
}

std::vector<std::vector<Vector2>> BoxCollider2D::MakePieces() const {
    // Taking absolute values keeps the corners counter-clockwise for a negative size. Size (2, 1)
    // with offset (1, 0) gives (0, -0.5), (2, -0.5), (2, 0.5), (0, 0.5).
    const Vector2 h{std::abs(_size.x) / 2, std::abs(_size.y) / 2};
    const Vector2 c = offset();
    return {{{c.x - h.x, c.y - h.y},
             {c.x + h.x, c.y - h.y},
             {c.x + h.x, c.y + h.y},
             {c.x - h.x, c.y + h.y}}};
}

void PolygonCollider2D::SetPath(int index, std::vector<Vector2> points) {
    assert(index >= 0 && "PolygonCollider2D path index below 0");
    if (index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    // Setting index 2 when there is one path makes three; the empty one at index 1 yields no
    // pieces.
    if (i >= _paths.size()) _paths.resize(i + 1);
    _paths[i] = std::move(points);
    ShapeChanged();
}

void PolygonCollider2D::SetPoints(std::vector<Vector2> points) {
    _paths = {std::move(points)};
    ShapeChanged();
}

// Paths are split independently, and the pieces end up in one flat list. Overlapping paths give
// overlapping fixtures, which still count as one pair of objects.
std::vector<std::vector<Vector2>> PolygonCollider2D::MakePieces() const {
    std::vector<std::vector<Vector2>> pieces;
    for (const auto& path : _paths) {
        std::vector<Vector2> moved;
        for (Vector2 p : path) moved.push_back(p + offset());
        for (auto& piece : physics_detail::ConvexPieces(moved)) pieces.push_back(std::move(piece));
    }
    return pieces;
}

}  // namespace engine
