#include "engine/core/core.h"

#include <string>
#include <vector>

#include "engine/log/log.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {
std::vector<std::string> g_log;

struct Probe : Component {
    std::string name;
    explicit Probe(std::string n) : name(std::move(n)) {}
    void Awake() override { g_log.push_back(name + ".Awake"); }
    void OnEnable() override { g_log.push_back(name + ".OnEnable"); }
    void Start() override { g_log.push_back(name + ".Start"); }
    void Update() override { g_log.push_back(name + ".Update"); }
    void LateUpdate() override { g_log.push_back(name + ".LateUpdate"); }
    void OnDisable() override { g_log.push_back(name + ".OnDisable"); }
    void OnDestroy() override { g_log.push_back(name + ".OnDestroy"); }
};

// Spawns a copy from a template in its first Update.
struct Spawner : Component {
    Template t{"Spawned", [](GameObject& root) { root.AddComponent<Probe>("spawned"); }};
    bool done = false;
    void Update() override {
        if (done) return;
        done = true;
        Instantiate(t, {1, 2, 0});
        // Logged after Instantiate returns, so its place in the log shows what already ran inside
        // that call.
        g_log.push_back("spawned now");
    }
};

class CoreTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // g_log is global and outlives a test, so entries of the test before must go.
        g_log.clear();
    }
};
}  // namespace

TEST_F(CoreTest, SceneLoadAwakesEverythingBeforeStartAndUpdate) {
    LoadScene("s", [] {
        GameObject::Create("a").AddComponent<Probe>("a");
        GameObject::Create("b").AddComponent<Probe>("b");
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
    g_log.clear();
    Frames(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Start", "b.Start", "a.Update", "b.Update",
                                               "a.LateUpdate", "b.LateUpdate"}));
}

TEST_F(CoreTest, TemplateCopyMadeDuringUpdateAwakesAtOnceAndStartsNextFrame) {
    LoadScene("s", [] { GameObject::Create("spawner").AddComponent<Spawner>(); });
    Frames(1);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"spawned.Awake", "spawned.OnEnable", "spawned now"}));
    g_log.clear();
    Frames(1);
    EXPECT_EQ(g_log.front(), "spawned.Start");
    GameObject* copy = GameObject::Find("Spawned");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().position(), (Vector3{1, 2, 0}));
}

TEST_F(CoreTest, InactiveObjectsWaitForActivation) {
    LoadScene("s", [] {
        auto& o = GameObject::Create("hidden");
        o.SetActive(false);
        // Added while the object is inactive, so even Awake is held back until the first
        // activation.
        o.AddComponent<Probe>("h");
    });
    Frames(2);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(GameObject::Find("hidden"), nullptr) << "find sees only active objects";
    // Reach it through a parent-less root list instead.
    GameObject* hidden = nullptr;
    for (auto* r : SceneManager::RootObjects())
        if (r->name() == "hidden") hidden = r;
    ASSERT_NE(hidden, nullptr);
    hidden->SetActive(true);
    // Both callbacks run inside SetActive, with no frame in between.
    EXPECT_EQ(g_log, (std::vector<std::string>{"h.Awake", "h.OnEnable"}));
    hidden->SetActive(false);
    EXPECT_EQ(g_log.back(), "h.OnDisable");
}

TEST_F(CoreTest, DestroyTakesEffectAtTheEndOfTheFrame) {
    LoadScene("s", [] { GameObject::Create("victim").AddComponent<Probe>("v"); });
    Frames(1);
    GameObject* victim = GameObject::Find("victim");
    ObjectRef ref(victim);
    Destroy(*victim);
    EXPECT_NE(GameObject::Find("victim"), nullptr) << "still there until the frame ends";
    g_log.clear();
    Frames(1);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"v.Update", "v.LateUpdate", "v.OnDisable", "v.OnDestroy"}));
    EXPECT_FALSE(ref);
    EXPECT_EQ(GameObject::Find("victim"), nullptr);
}

TEST_F(CoreTest, PersistentObjectsSurviveLoadsAndFindByTagSeesBoth) {
    SceneManager::Register("one", [] {
        auto& keep = GameObject::Create("keep");
        keep.SetTag("T");
        DontDestroyOnLoad(keep);
        GameObject::Create("local").SetTag("T");
    });
    SceneManager::Register("two", [] { GameObject::Create("other"); });
    // LoadSceneNow has switched scenes by the time it returns, so the tagged objects can be
    // counted without running a frame.
    SceneManager::LoadSceneNow("one");
    EXPECT_EQ(GameObject::FindGameObjectsWithTag("T").size(), 2u);
    SceneManager::LoadScene("two");
    EXPECT_NE(GameObject::Find("local"), nullptr) << "the load waits for the end of the frame";
    Frames(1);
    EXPECT_EQ(SceneManager::activeSceneName(), "two");
    EXPECT_EQ(GameObject::Find("local"), nullptr);
    ASSERT_NE(GameObject::Find("keep"), nullptr);
    EXPECT_TRUE(GameObject::Find("keep")->persistent());
    EXPECT_NE(GameObject::Find("other"), nullptr);
}

TEST_F(CoreTest, LookupsThatFindNothingAreReportedOncePerNameAndScene) {
    SceneManager::Register("one", [] { GameObject::Create("there").SetTag("T"); });
    SceneManager::Register("two", [] {});
    SceneManager::LoadSceneNow("one");
    Log::SetEnabled(false);  // as the game's start-up does
    testing::internal::CaptureStderr();
    EXPECT_NE(GameObject::Find("there"), nullptr);
    EXPECT_NE(GameObject::FindWithTag("T"), nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(GameObject::Find("Thear"), nullptr);
        EXPECT_EQ(GameObject::FindWithTag("Untold"), nullptr);
    }
    // An object that may be absent is looked up without a report.
    EXPECT_EQ(GameObject::FindOptional("maybe"), nullptr);
    EXPECT_EQ(GameObject::FindOptionalWithTag("maybe"), nullptr);
    SceneManager::LoadSceneNow("two");
    EXPECT_EQ(GameObject::Find("Thear"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    Log::SetEnabled(true);
    EXPECT_EQ(GameObject::lookupMisses(),
              (std::vector<std::string>{"name \"Thear\" in scene \"one\"",
                                        "tag \"Untold\" in scene \"one\"",
                                        "name \"Thear\" in scene \"two\""}));
    // On stderr although the logger was off, once each.
    for (const std::string& miss : GameObject::lookupMisses()) {
        const auto at = err.find(miss);
        EXPECT_NE(at, std::string::npos) << miss;
        EXPECT_EQ(err.find(miss, at + 1), std::string::npos) << miss;
    }
    EXPECT_EQ(err.find("maybe"), std::string::npos);
}

TEST_F(CoreTest, WorldTransformFollowsTheParentChain) {
    auto& parent = GameObject::Create("p");
    parent.transform().SetLocalPosition({10, 0, 0});
    parent.transform().SetLocalRotation(90);
    parent.transform().SetLocalScale({2, 2, 1});
    auto& child = GameObject::Create("c", &parent);
    child.transform().SetLocalPosition({1, 0, 0});
    // Scale, then rotation, then offset: (1, 0) doubles to (2, 0), turns by 90 degrees to (0, 2)
    // and moves to (10, 2).
    const Vector3 w = child.transform().position();
    EXPECT_NEAR(w.x, 10, 1e-5);
    EXPECT_NEAR(w.y, 2, 1e-5);
    // A world position has to be worked back through the parent. Here the local one becomes (0,
    // 5): doubled to (0, 10), turned to (-10, 0), moved to the origin.
    child.transform().SetPosition({0, 0, 0});
    const Vector3 back = child.transform().position();
    EXPECT_NEAR(back.x, 0, 1e-5);
    EXPECT_NEAR(back.y, 0, 1e-5);
    EXPECT_EQ(parent.transform().Find("c"), &child.transform());
    // Reparenting keeps the world position.
    child.transform().SetParent(nullptr);
    // Without a parent, local and world values are the same, so the scale of 2 that came from the
    // parent must now be the child's own.
    EXPECT_NEAR(child.transform().localPosition().x, 0, 1e-5);
    EXPECT_NEAR(child.transform().localScale().x, 2, 1e-5);
}

namespace {
// Hides its own object as soon as it is enabled, once armed (a panel that closes itself at once).
struct HideOnEnable : Component {
    bool armed = false;
    void OnEnable() override {
        if (armed) gameObject().SetActive(false);
    }
};
// Hides another object from its Start.
struct HideInStart : Component {
    GameObject* other = nullptr;
    void Start() override {
        g_log.push_back("hider.Start");
        other->SetActive(false);
    }
};
}  // namespace

TEST_F(CoreTest, SetActiveInsideOnEnableLeavesLaterComponentsDisabled) {
    GameObject* panel = nullptr;
    HideOnEnable* hide = nullptr;
    LoadScene("s", [&] {
        panel = &GameObject::Create("panel");
        hide = &panel->AddComponent<HideOnEnable>();
        panel->AddComponent<Probe>("p");
    });
    panel->SetActive(false);
    g_log.clear();
    hide->armed = true;
    panel->SetActive(true);
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_TRUE(g_log.empty()) << "no OnEnable on an object that went inactive again: "
                               << g_log.size();
    g_log.clear();
    // Shown again for good, the second component is enabled exactly once.
    hide->armed = false;
    panel->SetActive(true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"p.OnEnable"}));
    g_log.clear();
    panel->SetActive(false);
    EXPECT_EQ(g_log, (std::vector<std::string>{"p.OnDisable"}));
}

TEST_F(CoreTest, ObjectHiddenByAnEarlierStartStartsOnlyWhenShownAgain) {
    GameObject* target = nullptr;
    LoadScene("s", [&] {
        auto& hider = GameObject::Create("hider").AddComponent<HideInStart>();
        target = &GameObject::Create("target");
        target->AddComponent<Probe>("t");
        hider.other = target;
    });
    g_log.clear();
    Frames(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hider.Start", "t.OnDisable"}));
    g_log.clear();
    target->SetActive(true);
    Frames(1);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"t.OnEnable", "t.Start", "t.Update", "t.LateUpdate"}));
}

namespace {
// Leaves a marker under its parent when it goes (a puff of smoke where a cat was).
struct LeavesPuff : Component {
    void OnDestroy() override {
        g_log.push_back("puff");
        GameObject::Create("puff", gameObject().parent());
    }
};
}  // namespace

TEST_F(CoreTest, OnDestroyMayAddToTheTreeBeingRemoved) {
    ObjectRef box;
    LoadScene("s", [&] {
        auto& b = GameObject::Create("box");
        for (int i = 0; i < 2; ++i) GameObject::Create("cat", &b).AddComponent<LeavesPuff>();
        b.AddComponent<Probe>("box");
        box = &b;
    });
    Frames(1);
    g_log.clear();
    Destroy(*box.get());
    Frames(1);
    EXPECT_FALSE(box);
    EXPECT_EQ(g_log, (std::vector<std::string>{"box.Update", "box.LateUpdate", "box.OnDisable",
                                               "box.OnDestroy", "puff", "puff"}));
    EXPECT_EQ(GameObject::Find("puff"), nullptr) << "made under a parent that goes, so it goes too";
}

TEST_F(CoreTest, WhatOnDestroyMakesDuringASceneChangeGoesWithTheOldScene) {
    SceneManager::Register("old", [] {
        GameObject::Create("cat").AddComponent<LeavesPuff>();  // a root: its puff is a root too
    });
    SceneManager::Register("new", [] { GameObject::Create("fresh"); });
    SceneManager::LoadSceneNow("old");
    SceneManager::LoadScene("new");
    Frames(1);
    // The cat's OnDestroy runs during the switch. The root it creates then must not slip into the
    // new scene, so "fresh" is the single root left.
    EXPECT_EQ(g_log, (std::vector<std::string>{"puff"}));
    EXPECT_NE(GameObject::Find("fresh"), nullptr);
    EXPECT_EQ(GameObject::Find("puff"), nullptr);
    EXPECT_EQ(SceneManager::RootObjects().size(), 1u);
}

namespace {
// Hides another object when it is disabled itself (a menu closing its sub-menu).
struct HidesOtherOnDisable : Component {
    GameObject* other = nullptr;
    void OnDisable() override { other->SetActive(false); }
};
}  // namespace

TEST_F(CoreTest, ASiblingHiddenFromOnDisableStillGetsItsOwnOnDisable) {
    GameObject* menu = nullptr;
    GameObject* sub = nullptr;
    LoadScene("s", [&] {
        menu = &GameObject::Create("menu");
        // Created before sub, so that it can hide its sibling while the menu is still being
        // disabled.
        auto& closer = GameObject::Create("closer", menu).AddComponent<HidesOtherOnDisable>();
        sub = &GameObject::Create("sub", menu);
        sub->AddComponent<Probe>("sub");
        closer.other = sub;
    });
    g_log.clear();
    menu->SetActive(false);
    // Exactly one OnDisable: sub must not miss it because its own flag is already off, nor get it
    // twice.
    EXPECT_EQ(g_log, (std::vector<std::string>{"sub.OnDisable"}));
    g_log.clear();
    // closer turned off sub's own flag, so showing the menu alone would leave sub hidden. This
    // call logs nothing, as the menu is still inactive.
    sub->SetActive(true);
    menu->SetActive(true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"sub.OnEnable"}));
}

TEST_F(CoreTest, UnloadAllAlsoRemovesWhatPersistentObjectsMakeAsTheyGo) {
    auto& keep = GameObject::Create("keep");
    keep.AddComponent<LeavesPuff>();
    DontDestroyOnLoad(keep);
    // Unlike a scene load, this removes persistent objects too, and does so without waiting for a
    // frame.
    SceneManager::UnloadAll();
    EXPECT_EQ(g_log, (std::vector<std::string>{"puff"}));
    EXPECT_TRUE(SceneManager::RootObjects().empty()) << "nothing carries over into the next test";
}
