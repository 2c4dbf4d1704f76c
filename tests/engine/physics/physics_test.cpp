#include "engine/physics/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

using namespace engine;

namespace {

using Events = std::vector<std::string>;

// Writes down every contact report its object receives.
struct Recorder : Component {
    Events events;
    void OnCollisionEnter2D(GameObject& o) override { events.push_back("enter:" + o.name()); }
    void OnCollisionExit2D(GameObject& o) override { events.push_back("exit:" + o.name()); }
    void OnTriggerEnter2D(GameObject& o) override { events.push_back("trigger-enter:" + o.name()); }
    void OnTriggerExit2D(GameObject& o) override { events.push_back("trigger-exit:" + o.name()); }
};

Events& EventsOf(GameObject& o) { return o.GetComponent<Recorder>()->events; }

GameObject& Box(const std::string& name, Vector2 position, Vector2 size,
                std::optional<RigidbodyType2D> body = RigidbodyType2D::Dynamic,
                GameObject* parent = nullptr) {
    GameObject& o = GameObject::Create(name, parent);
    o.transform().SetPosition({position.x, position.y, 0});
    if (body) o.AddComponent<Rigidbody2D>().SetBodyType(*body);
    o.AddComponent<BoxCollider2D>().SetSize(size);
    o.AddComponent<Recorder>();
    return o;
}

// A floor whose top is at y = 0, tagged as the game's box floor is.
GameObject& Floor(GameObject* parent = nullptr, float width = 20) {
    GameObject& floor = Box("Floor", {0, -0.5f}, {width, 1}, std::nullopt, parent);
    floor.SetTag("Ground");
    return floor;
}

float Y(GameObject& o) { return o.transform().position().y; }
float X(GameObject& o) { return o.transform().position().x; }
float Speed(GameObject& o) { return o.GetComponent<Rigidbody2D>()->velocity().Magnitude(); }

class PhysicsTest : public EngineFixture {};

TEST_F(PhysicsTest, BodiesFallOntoTheFloorAndStackWithoutJitter) {
    Floor();
    GameObject& single = Box("Single", {-5, 5}, {1, 1});
    std::vector<GameObject*> stack;
    for (int i = 0; i < 5; ++i)
        stack.push_back(&Box("Stack" + std::to_string(i), {3, 0.6f + 1.05f * i}, {1, 1}));

    Frames(240);
    EXPECT_NEAR(Y(single), 0.5f, 0.03f);
    EXPECT_NEAR(X(single), -5.0f, 1e-3f);
    EXPECT_LT(Speed(single), 1e-3f);
    EXPECT_EQ(EventsOf(single), (Events{"enter:Floor"}));

    std::vector<float> settled;
    for (auto* o : stack) settled.push_back(Y(*o));
    Frames(120);
    for (std::size_t i = 0; i < stack.size(); ++i) {
        SCOPED_TRACE(stack[i]->name());
        EXPECT_NEAR(Y(*stack[i]), 0.5f + static_cast<float>(i), 0.1f);
        EXPECT_NEAR(Y(*stack[i]), settled[i], 1e-4f);
        EXPECT_NEAR(X(*stack[i]), 3.0f, 0.01f);
        EXPECT_LT(Speed(*stack[i]), 1e-3f);
    }
}

TEST_F(PhysicsTest, ContactBeginsOncePerPairOfObjectsOnBothSides) {
    GameObject& floor = Floor();
    // Two separate squares in one collider: two shapes touch the floor at the same time.
    GameObject& twin = GameObject::Create("Twin");
    twin.transform().SetPosition({0, 3, 0});
    twin.transform().SetRotation(8);  // one square lands before the other
    twin.AddComponent<Rigidbody2D>();
    auto& poly = twin.AddComponent<PolygonCollider2D>();
    poly.SetPath(0, {{-2, -0.5f}, {-1, -0.5f}, {-1, 0.5f}, {-2, 0.5f}});
    poly.SetPath(1, {{1, -0.5f}, {2, -0.5f}, {2, 0.5f}, {1, 0.5f}});
    twin.AddComponent<Recorder>();
    // A concave outline is split into several convex shapes: still one pair.
    GameObject& ell = GameObject::Create("Ell");
    ell.transform().SetPosition({6, 3, 0});
    ell.transform().SetRotation(-8);
    ell.AddComponent<Rigidbody2D>();
    ell.AddComponent<PolygonCollider2D>().SetPoints(
        {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}});
    ell.AddComponent<Recorder>();
    ASSERT_GE(ell.GetComponent<PolygonCollider2D>()->LocalPieces().size(), 2u);

    Frames(180);
    EXPECT_EQ(EventsOf(twin), (Events{"enter:Floor"}));
    EXPECT_EQ(EventsOf(ell), (Events{"enter:Floor"}));
    EXPECT_EQ(EventsOf(floor), (Events{"enter:Twin", "enter:Ell"}));
    EXPECT_NEAR(Y(twin), 0.5f, 0.03f);
    EXPECT_NEAR(Y(ell), 0.0f, 0.03f);
}

TEST_F(PhysicsTest, ContactEndsOnceForEachWayOfParting) {
    struct Case {
        const char* name;
        std::function<void(GameObject& body, GameObject& floor)> part;
        Events bodyAfter;  // what the body hears after parting
    };
    const Case cases[] = {
        {"bounced away",
         [](GameObject& b, GameObject&) {
             b.GetComponent<Rigidbody2D>()->SetVelocity({0, 8});
         },
         {"exit:Floor"}},
        {"floor collider off",
         [](GameObject&, GameObject& f) { f.GetComponent<BoxCollider2D>()->SetEnabled(false); },
         {"exit:Floor"}},
        {"body collider off",
         [](GameObject& b, GameObject&) { b.GetComponent<BoxCollider2D>()->SetEnabled(false); },
         {"exit:Floor"}},
        {"body deactivated", [](GameObject& b, GameObject&) { b.SetActive(false); }, {}},
        {"body destroyed", [](GameObject& b, GameObject&) { Destroy(b); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::ResetForTests();
        GameObject& floor = Floor();
        GameObject& body = Box("Body", {0, 0.6f}, {1, 1});
        ObjectRef bodyRef(&body);
        Frames(60);
        ASSERT_EQ(EventsOf(floor), (Events{"enter:Body"}));
        EventsOf(floor).clear();
        EventsOf(body).clear();

        c.part(body, floor);
        Frames(40);
        EXPECT_EQ(EventsOf(floor), (Events{"exit:Body"}));
        if (bodyRef) {
            EXPECT_EQ(EventsOf(body), c.bodyAfter);
        }
    }
}

// Freezes what touches it and switches its collider off, as the game's game-over sensor does.
struct FreezeToucher : Component {
    void OnCollisionEnter2D(GameObject& other) override {
        other.GetComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Static);
        other.GetComponent<BoxCollider2D>()->SetEnabled(false);
    }
};

// Turns its own body static when something lands on it.
struct FreezeSelf : Component {
    void OnCollisionEnter2D(GameObject&) override {
        GetComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Static);
    }
};

TEST_F(PhysicsTest, HandlersMayFreezeBodiesInsideTheCallback) {
    Floor();
    GameObject& bar = Box("Bar", {-4, 2}, {4, 0.5f}, std::nullopt);
    bar.AddComponent<FreezeToucher>();
    GameObject& frozen = Box("Frozen", {-4, 6}, {1, 1});
    GameObject& base = Box("Base", {4, 0.6f}, {1, 1});
    Frames(30);
    base.AddComponent<FreezeSelf>();
    GameObject& lander = Box("Lander", {4, 4}, {1, 1});

    Frames(120);
    const float frozenY = Y(frozen);
    EXPECT_GT(frozenY, 2.0f);
    EXPECT_EQ(frozen.GetComponent<Rigidbody2D>()->bodyType(), RigidbodyType2D::Static);
    EXPECT_EQ(EventsOf(frozen), (Events{"enter:Bar", "exit:Bar"}));
    EXPECT_EQ(EventsOf(bar), (Events{"enter:Frozen", "exit:Frozen"}));

    // The base, static now, keeps touching the body on it (no end and new start) and no longer
    // touches the static floor.
    EXPECT_EQ(EventsOf(lander), (Events{"enter:Base"}));
    EXPECT_EQ(EventsOf(base), (Events{"enter:Floor", "enter:Lander", "exit:Floor"}));
    const float baseY = Y(base);
    Frames(60);
    EXPECT_EQ(Y(frozen), frozenY);
    EXPECT_EQ(Y(base), baseY);
    EXPECT_NEAR(Y(lander), baseY + 1.0f, 0.05f);
}

TEST_F(PhysicsTest, BodyWithoutActiveColliderTouchesNothingUntilSwitchedOn) {
    Floor();
    // A held piece: static, collider off, overlapping a body that falls past it.
    GameObject& held = Box("Held", {0, 3}, {1, 1}, RigidbodyType2D::Static);
    held.GetComponent<BoxCollider2D>()->SetEnabled(false);
    GameObject& faller = Box("Faller", {0, 5}, {0.5f, 0.5f});
    Frames(150);
    EXPECT_EQ(EventsOf(held), Events{});
    EXPECT_EQ(EventsOf(faller), (Events{"enter:Floor"}));
    EXPECT_EQ(Y(held), 3.0f);

    // Moved by code while held, then dropped.
    held.transform().SetPosition({-3, 4, 10});
    Frames(2);
    held.GetComponent<BoxCollider2D>()->SetEnabled(true);
    held.GetComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Dynamic);
    Frames(150);
    EXPECT_EQ(EventsOf(held), (Events{"enter:Floor"}));
    EXPECT_NEAR(X(held), -3.0f, 1e-3f);
    EXPECT_NEAR(Y(held), 0.5f, 0.03f);
    EXPECT_EQ(held.transform().position().z, 10.0f);
}

TEST_F(PhysicsTest, GrowingScaleRebuildsTheShape) {
    Floor();
    // Walls 3 apart around a body that grows to 2.6 wide: it rises and stays between them.
    Box("WallL", {-2, 3}, {1, 6}, std::nullopt);
    Box("WallR", {2, 3}, {1, 6}, std::nullopt);
    GameObject& body = Box("Body", {0, 0.6f}, {1, 1});
    Frames(60);
    ASSERT_NEAR(Y(body), 0.5f, 0.03f);
    for (int i = 1; i <= 16; ++i) {
        const float s = 1.0f + 0.1f * static_cast<float>(i);
        body.transform().SetLocalScale({s, s, 1});
        Frames(1);
    }
    Frames(120);
    EXPECT_NEAR(Y(body), 1.3f, 0.05f);
    EXPECT_NEAR(X(body), 0.0f, 0.05f);
    EXPECT_EQ(EventsOf(body).front(), "enter:Floor");
    EXPECT_EQ(std::count(EventsOf(body).begin(), EventsOf(body).end(), "exit:Floor"), 0);

    // Shrinking to almost nothing leaves the body without a shape rather than a wrong one.
    body.transform().SetLocalScale({0.001f, 0.001f, 1});
    Frames(60);  // a second of free fall from 1.3
    EXPECT_LT(Y(body), -2.0f);
}

TEST_F(PhysicsTest, BoxShakenQuicklyKeepsItsContents) {
    GameObject& stage = GameObject::Create("Stage");
    Floor(&stage, 8);
    Box("WallL", {-4.5f, 4}, {1, 9}, std::nullopt, &stage);
    Box("WallR", {4.5f, 4}, {1, 9}, std::nullopt, &stage);
    // Two rows; the outer bodies of the lower one lean on the walls, so a wall's jump of more
    // than half a body would pass their centres.
    std::vector<GameObject*> bodies;
    for (int i = 0; i < 8; ++i)
        bodies.push_back(&Box("Low" + std::to_string(i), {-3.5f + i, 0.46f}, {0.9f, 0.9f}));
    for (int i = 0; i < 7; ++i)
        bodies.push_back(&Box("High" + std::to_string(i), {-3.0f + i, 1.4f}, {0.9f, 0.9f}));
    Frames(120);
    // Raised by code, the box lifts what rests in it (asleep by now).
    stage.transform().SetPosition({0, 0.5f, 0});
    std::vector<float> before;
    for (auto* b : bodies) before.push_back(Y(*b));
    Frames(30);
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_NEAR(Y(*bodies[i]), before[i] + 0.5f, 0.05f);
    stage.transform().SetPosition({0, 0, 0});
    Frames(30);
    // Every centre stays inside the walls, measured from the box as it moves.
    int escapes = 0;
    auto moveTo = [&](Vector2 p) {
        stage.transform().SetPosition({p.x, p.y, 0});
        Frames(1);
        for (auto* b : bodies) {
            const float x = X(*b) - p.x, y = Y(*b) - p.y;
            if (x <= -4 || x >= 4 || y <= 0) ++escapes;
        }
    };
    // Left, right and back in 4 frames, then up and back, like the game's shake, ten times;
    // then jumps of more than a body's width in one frame, as after a slow frame.
    for (int shake = 0; shake < 10; ++shake)
        for (Vector2 p : {Vector2{-0.6f, 0}, {0.6f, 0}, {0.6f, 0}, {0, 0}, {0, 0.6f}, {0, 0}})
            moveTo(p);
    for (float x : {-1.5f, 0.0f, 1.5f, 0.0f}) moveTo({x, 0});
    Frames(120);
    EXPECT_EQ(escapes, 0);
    for (auto* b : bodies) {
        SCOPED_TRACE(b->name());
        EXPECT_GT(X(*b), -4.0f);
        EXPECT_LT(X(*b), 4.0f);
        EXPECT_GT(Y(*b), 0.0f);
    }
    EXPECT_EQ(stage.transform().Find("Floor")->position().x, 0.0f);
}

TEST_F(PhysicsTest, TriggerReportsEnterAndExitAndLetsBodiesThrough) {
    Floor();
    GameObject& zone = Box("Zone", {0, 3}, {4, 1}, std::nullopt);
    zone.GetComponent<BoxCollider2D>()->SetIsTrigger(true);
    GameObject& body = Box("Body", {0, 6}, {1, 1});
    Frames(180);
    EXPECT_EQ(EventsOf(zone), (Events{"trigger-enter:Body", "trigger-exit:Body"}));
    EXPECT_EQ(EventsOf(body), (Events{"trigger-enter:Zone", "trigger-exit:Zone", "enter:Floor"}));
    EXPECT_NEAR(Y(body), 0.5f, 0.03f);
}

TEST_F(PhysicsTest, ConstraintsHoldTheirAxes) {
    struct Case {
        RigidbodyConstraints2D constraints;
        bool xMoves, yMoves, turns;
    };
    const Case cases[] = {
        {RigidbodyConstraints2D::None, true, true, true},
        {RigidbodyConstraints2D::FreezePositionX, false, true, true},
        {RigidbodyConstraints2D::FreezePositionY, true, false, true},
        {RigidbodyConstraints2D::FreezeRotation, true, true, false},
        {RigidbodyConstraints2D::FreezeAll, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.constraints));
        Engine::ResetForTests();
        PhysicsWorld::Instance().SetGravity({4, -9.81f});  // pulls along both axes
        GameObject& body = Box("Body", {0, 5}, {1, 1});
        auto* rb = body.GetComponent<Rigidbody2D>();
        rb->SetConstraints(c.constraints);
        rb->SetVelocity({2, 0});
        rb->SetAngularVelocity(90);
        Frames(30);
        EXPECT_EQ(std::abs(X(body)) > 0.5f, c.xMoves);
        EXPECT_EQ(std::abs(Y(body) - 5) > 0.5f, c.yMoves);
        EXPECT_EQ(std::abs(body.transform().rotation()) > 10, c.turns);
    }
}

TEST_F(PhysicsTest, GravitySettingApplies) {
    Floor();
    PhysicsWorld::Instance().SetGravity({0, 0});
    GameObject& body = Box("Body", {0, 3}, {1, 1});
    Frames(60);
    EXPECT_EQ(Y(body), 3.0f);
    PhysicsWorld::Instance().SetGravity({0, -9.81f});
    body.GetComponent<Rigidbody2D>()->SetGravityScale(2);
    Frames(30);  // half a second at twice the gravity: about 2.45 down
    EXPECT_NEAR(Y(body), 3.0f - 0.5f * 2 * 9.81f * 0.25f, 0.15f);
}

}  // namespace

// Caller faults: a debug build stops at the assertion; a release build keeps what it had.
TEST_F(PhysicsTest, AMassOfZeroOrANegativePathIndexStopsADebugBuildAndChangesNothingInRelease) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& o = GameObject::Create("body");
    auto& body = o.AddComponent<Rigidbody2D>();
    body.SetMass(2);
    for (float bad : {0.0f, -1.0f}) {
        SCOPED_TRACE(bad);
        EXPECT_DEBUG_DEATH(body.SetMass(bad), "mass must be above 0");
        EXPECT_EQ(body.mass(), 2.0f);
    }
    auto& shape = o.AddComponent<PolygonCollider2D>();
    const int paths = shape.pathCount();
    EXPECT_DEBUG_DEATH(shape.SetPath(-1, {{0, 0}, {1, 0}, {0, 1}}), "path index below 0");
    EXPECT_EQ(shape.pathCount(), paths);
}
