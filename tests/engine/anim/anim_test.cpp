// Skeletal animation: track timing on the virtual clock, event order, mixing, time scales, the
// set-up pose, the JSON form and the parts a character shows.
#include "engine/anim/anim.h"

#include <string>
#include <vector>

#include "engine/time/time.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// `part` is an index into the skeleton's part list, not a name, so reordering the parts in Rig
// changes what each clip moves.
AnimTimeline Line(int part, AnimProperty property, std::vector<AnimKey> keys) {
    return {part, property, std::move(keys)};
}

// The ease stays at AnimKey's default. The expected values for "slide" count on that being linear:
// half way through the clip, x is 0.5.
AnimKey Key(float time, float value) {
    AnimKey k;
    k.time = time;
    k.value = value;
    return k;
}

// A key for Attachment timelines, which switch a name instead of blending a number; `value` keeps
// its default.
AnimKey Show(float time, std::string attachment) {
    AnimKey k;
    k.time = time;
    k.attachment = std::move(attachment);
    return k;
}

// `parent` is an index into the same list, and -1 marks a root. It may point forward to a part
// listed later.
PartData Part(std::string name, int parent = -1, Vector2 position = {},
              std::string attachment = "") {
    PartData p;
    p.name = std::move(name);
    p.parent = parent;
    p.position = position;
    p.attachment = std::move(attachment);
    return p;
}

// Two parts: "body" and its child "head" one unit above it. Clips:
//   slide  1 s: body x 0 -> 1, linear
//   hold   0.5 s: body x stays at 2
//   lift   0.5 s: body x stays at 1 (a track-0 pose under "hold")
//   wink   0.5 s: head shows "shut" and fades to 0.25
std::shared_ptr<const SkeletonData> Rig(float defaultMix = 0) {
    auto d = std::make_shared<SkeletonData>();
    // With a mix of 0 a replaced clip is gone after the next step, which the event-order cases
    // rely on. The cross-fade between two clips passes 0.4 instead.
    d->defaultMix = defaultMix;
    d->parts = {Part("body"), Part("head", 0, {0, 1}, "open")};
    d->animations = {
        {"slide", 1.0f, {Line(0, AnimProperty::X, {Key(0, 0), Key(1, 1)})}},
        {"hold", 0.5f, {Line(0, AnimProperty::X, {Key(0, 2)})}},
        {"lift", 0.5f, {Line(0, AnimProperty::X, {Key(0, 1)})}},
        {"wink",
         0.5f,
         {Line(1, AnimProperty::Attachment, {Show(0, "shut")}),
          Line(1, AnimProperty::Alpha, {Key(0, 0.25f)})}},
    };
    return d;
}

// Every event of a state as "<event> <animation>".
struct EventLog {
    std::vector<std::string> lines;
    bool completes = true;  // record "complete" too
    // The handlers hold a pointer to this log, so it must stay where it is for as long as the
    // state can raise events.
    void Watch(AnimationState& s) {
        s.start.Add([this](TrackEntry& e) { lines.push_back("start " + e.animation().name); });
        s.interrupt.Add(
            [this](TrackEntry& e) { lines.push_back("interrupt " + e.animation().name); });
        s.end.Add([this](TrackEntry& e) { lines.push_back("end " + e.animation().name); });
        s.dispose.Add([this](TrackEntry& e) { lines.push_back("dispose " + e.animation().name); });
        s.complete.Add([this](TrackEntry& e) {
            // The flag is read when the event arrives, not when Watch is called, so a test may
            // change it at any time.
            if (completes) lines.push_back("complete " + e.animation().name);
        });
    }
};

// Drives a state the way SkeletonAnimation does, one 1/60 s step at a time.
void Step(AnimationState& s, Skeleton& k, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
        // Time moves on before the pose is applied, so the first step already shows the clip 1/60
        // s in, not at 0. Expected values in the tests count steps on that basis.
        s.Update(1.0f / 60);
        s.Apply(k);
    }
}

using Lines = std::vector<std::string>;

}  // namespace

class AnimTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The scene's builder adds nothing; each test creates the objects it needs.
        LoadScene("anim", [] {});
    }
};

TEST_F(AnimTest, TracksFollowTheVirtualClockTimesBothScales) {
    struct Case {
        const char* what;
        float stateScale, entryScale;
        bool loop;
        int frames;
        float trackTime, bodyX;
    };
    // Track time is frames / 60 times both scales: 15 frames at 0.5 and 4 give 0.5 s. It keeps
    // growing past the clip's 1 s length, so 90 frames read 1.5 s whether looping or not. Only the
    // pose differs: the loop wraps to x = 0.5, the single play stays at x = 1.
    const Case cases[] = {
        {"plain: half way after 30 frames", 1, 1, true, 30, 0.5f, 0.5f},
        {"looping wraps round", 1, 1, true, 90, 1.5f, 0.5f},
        {"a finished one holds its last frame", 1, 1, false, 90, 1.5f, 1.0f},
        {"state at double speed", 2, 1, true, 15, 0.5f, 0.5f},
        {"entry at half speed", 1, 0.5f, true, 60, 0.5f, 0.5f},
        {"both scales multiply", 0.5f, 4, true, 15, 0.5f, 0.5f},
        {"time scale 0 freezes the pose", 0, 1, true, 30, 0, 0},
    };
    for (const Case& c : cases) {
        GameObject& o = GameObject::Create("cat");
        auto& anim = o.AddComponent<SkeletonAnimation>(Rig());
        anim.animationState().SetTimeScale(c.stateScale);
        TrackEntryPtr e = anim.animationState().SetAnimation(0, "slide", c.loop);
        ASSERT_TRUE(e);
        // Set before any frame runs, so no time passes at the default scale.
        e->SetTimeScale(c.entryScale);
        Frames(c.frames);
        EXPECT_NEAR(e->trackTime(), c.trackTime, 1e-4) << c.what;
        EXPECT_NEAR(anim.skeleton().parts()[0].position.x, c.bodyX, 1e-3) << c.what;
        // What the screen shows follows the pose: the body part object stands there.
        SpriteRenderer* body = anim.renderer()->PartRenderer("body");
        ASSERT_NE(body, nullptr);
        EXPECT_NEAR(body->transform().localPosition().x, c.bodyX, 1e-3) << c.what;
        // Every case makes another "cat"; the extra frame lets the removal finish before the next
        // one is created.
        Destroy(o);
        Frames(1);
    }
}

TEST_F(AnimTest, EventsArriveInOrder) {
    struct Case {
        const char* what;
        // Each case makes its own calls and steps, because where the steps fall between the calls
        // decides which events come and when.
        std::function<void(AnimationState&, Skeleton&)> run;
        Lines expected;
    };
    const Case cases[] = {
        {"a loop completes at every loop end",
         [](AnimationState& s, Skeleton& k) {
             // The loop ends at 0.5, 1.0 and 1.5 s, so three completes fall within the run; a
             // fourth would need 2 s.
             s.SetAnimation(0, "hold", true);
             Step(s, k, 100);  // 1.67 s of a 0.5 s clip
         },
         {"start hold", "complete hold", "complete hold", "complete hold"}},
        {"a single play completes once",
         [](AnimationState& s, Skeleton& k) {
             // A finished entry stays on its track: no end or dispose is expected until something
             // replaces or clears it.
             s.SetAnimation(0, "hold", false);
             Step(s, k, 100);
         },
         {"start hold", "complete hold"}},
        {"replacing: interrupt and start at once, end and dispose when the mix is over",
         [](AnimationState& s, Skeleton& k) {
             s.SetAnimation(0, "slide", true);
             // These steps make "slide" an entry that has been shown, so it is kept as the source
             // of the mix and ends only on the step after the replacement. In the next case there
             // is no step here, and its end and dispose come before the start of "hold".
             Step(s, k, 2);
             s.SetAnimation(0, "hold", true);
             Step(s, k);
         },
         {"start slide", "interrupt slide", "start hold", "end slide", "dispose slide"}},
        {"an entry replaced before it was shown goes at once",
         [](AnimationState& s, Skeleton& k) {
             s.SetAnimation(0, "slide", true);
             s.SetAnimation(0, "hold", true);
             Step(s, k);
         },
         {"start slide", "interrupt slide", "end slide", "dispose slide", "start hold"}},
        {"a queued entry takes over at the end of the one before",
         [](AnimationState& s, Skeleton& k) {
             s.SetAnimation(0, "hold", false);
             // A delay of 0 means the end of the entry before, here 0.5 s. 29 steps reach 0.483 s
             // and 32 reach 0.533 s, which leaves room for rounding at the boundary.
             s.AddAnimation(0, "slide", true, 0);
             Step(s, k, 29);  // just before 0.5 s: nothing yet
             Step(s, k, 3);
         },
         {"start hold", "complete hold", "interrupt hold", "start slide", "end hold",
          "dispose hold"}},
        {"replacing drops what was queued",
         [](AnimationState& s, Skeleton& k) {
             s.SetAnimation(0, "slide", true);
             // This entry waits for 5 s and is dropped before it starts, so its only event is
             // dispose, with no start or end.
             s.AddAnimation(0, "hold", true, 5);
             Step(s, k);
             // No step follows, so "slide" is interrupted but its end is not yet expected.
             s.SetAnimation(0, "lift", true);
         },
         {"start slide", "dispose hold", "interrupt slide", "start lift"}},
        {"clearing ends every entry of every track",
         [](AnimationState& s, Skeleton& k) {
             s.SetAnimation(0, "slide", true);
             s.SetAnimation(1, "wink", true);
             Step(s, k);
             // The end and dispose events come from this call itself, track by track from 0 up,
             // and without an interrupt, since nothing takes over.
             s.ClearTracks();
         },
         {"start slide", "start wink", "end slide", "dispose slide", "end wink", "dispose wink"}},
    };
    for (const Case& c : cases) {
        auto data = Rig();
        AnimationState state(data);
        Skeleton skeleton(data);
        EventLog log;
        // Attached before the run, so that the very first start is recorded.
        log.Watch(state);
        c.run(state, skeleton);
        EXPECT_EQ(log.lines, c.expected) << c.what;
    }
}

TEST_F(AnimTest, EntryListenersHearTheirOwnEntryBeforeTheState) {
    auto data = Rig();
    AnimationState state(data);
    Skeleton skeleton(data);
    Lines heard;
    // Registered before the entry's own listener, yet expected after it: the order comes from
    // entry before state, not from who was added first.
    state.end.Add([&](TrackEntry& e) { heard.push_back("state end " + e.animation().name); });
    TrackEntryPtr first = state.SetAnimation(0, "slide", true);
    first->end.Add([&](TrackEntry&) { heard.push_back("entry end"); });
    first->dispose.Add([&](TrackEntry& e) {
        // A listener may start something new from inside the delivery.
        heard.push_back("entry dispose");
        state.SetAnimation(1, "wink", false);
    });
    // Added after "slide" began, so the first start heard is that of "hold".
    state.start.Add([&](TrackEntry& e) { heard.push_back("state start " + e.animation().name); });
    Step(state, skeleton);
    state.SetAnimation(0, "hold", true);
    Step(state, skeleton);
    // "wink" is set inside the entry's dispose listener, so its start comes last.
    EXPECT_EQ(heard, (Lines{"state start hold", "entry end", "state end slide", "entry dispose",
                            "state start wink"}));
    // The pointer kept by the test can still be read after the entry has been disposed.
    EXPECT_TRUE(first->disposed());
    EXPECT_EQ(state.GetCurrent(1)->animation().name, "wink");
}

TEST_F(AnimTest, MixingCrossFadesAndTheEmptyAnimationFadesOut) {
    struct Case {
        const char* what;
        bool poseUnderneath;  // track 0 plays "lift" (x = 1) under track 1
        int frames;           // after SetEmptyAnimation(1, 0.5)
        float bodyX;
        bool trackOneGone;
    };
    // The fade lasts 0.5 s, or 30 steps. With b as the x beneath (0, or 1 with "lift"), the
    // expected x is b + (2 - b) * (1 - frames / 30): 15 frames over "lift" give 1 + 1 * 0.5 = 1.5.
    // The cases that finish run 32 steps, two past the end, so the track has had time to clear.
    const Case cases[] = {
        {"at the start of the fade the eye pose still shows", false, 1, 2.0f * (1 - 1.0f / 30),
         false},
        {"half way", false, 15, 1.0f, false},
        {"faded out to the set-up pose, then the track clears", false, 32, 0, true},
        {"faded out onto the track beneath", true, 32, 1, true},
        {"half way onto the track beneath", true, 15, 1.5f, false},
    };
    for (const Case& c : cases) {
        auto data = Rig();
        AnimationState state(data);
        Skeleton skeleton(data);
        EventLog log;
        log.completes = false;  // the loops beneath complete while the fade runs
        if (c.poseUnderneath) state.SetAnimation(0, "lift", true);
        state.SetAnimation(1, "hold", true);
        // One step makes "hold" a shown entry, so the fade has a pose at x = 2 to start from.
        Step(state, skeleton);
        ASSERT_NEAR(skeleton.parts()[0].position.x, 2, 1e-4) << c.what;
        // Attached only now, which keeps the starts of "lift" and "hold" out of the log.
        log.Watch(state);
        state.SetEmptyAnimation(1, 0.5f);
        Step(state, skeleton, c.frames);
        EXPECT_NEAR(skeleton.parts()[0].position.x, c.bodyX, 1e-3) << c.what;
        EXPECT_EQ(state.GetCurrent(1) == nullptr, c.trackOneGone) << c.what;
        if (c.trackOneGone) {
            EXPECT_EQ(log.lines, (Lines{"interrupt hold", "start <empty>", "end hold",
                                        "dispose hold", "end <empty>", "dispose <empty>"}))
                << c.what;
        }
    }

    // Between two clips over the new entry's mix duration (the data's default).
    auto data = Rig(0.4f);
    AnimationState state(data);
    Skeleton skeleton(data);
    state.SetAnimation(0, "lift", true);
    Step(state, skeleton);
    TrackEntryPtr hold = state.SetAnimation(0, "hold", true);
    EXPECT_FLOAT_EQ(hold->mixDuration(), 0.4f);
    Step(state, skeleton, 12);  // 0.2 s: half way from 1 to 2
    EXPECT_NEAR(skeleton.parts()[0].position.x, 1.5f, 1e-3);
    ASSERT_NE(hold->mixingFrom(), nullptr);
    // 26 steps in all make 0.433 s, past the 0.4 s mix, so the old entry must have been let go.
    Step(state, skeleton, 14);
    EXPECT_NEAR(skeleton.parts()[0].position.x, 2, 1e-4);
    EXPECT_EQ(hold->mixingFrom(), nullptr);
}

TEST_F(AnimTest, SpritesSwitchAtHalfMixAndSlotsGoBackToTheSetupPose) {
    auto data = Rig();
    AnimationState state(data);
    Skeleton skeleton(data);
    // A reference into the skeleton, so each check below reads the pose left by the latest step.
    Skeleton::Part& head = skeleton.parts()[1];
    state.SetAnimation(0, "slide", true);
    state.SetAnimation(1, "wink", true);
    Step(state, skeleton, 30);
    EXPECT_EQ(head.attachment, "shut");
    EXPECT_FLOAT_EQ(head.alpha, 0.25f);

    // The fade takes 30 steps, so the checks at 10 and 20 steps lie well to either side of the
    // switch at 15.
    state.SetEmptyAnimation(1, 0.5f);
    Step(state, skeleton, 10);  // a third of the way out: still shut
    EXPECT_EQ(head.attachment, "shut");
    Step(state, skeleton, 10);  // past half way: open again
    EXPECT_EQ(head.attachment, "open");

    // A pose left behind by cleared tracks stays until the slots are reset.
    state.SetAnimation(1, "wink", true);
    Step(state, skeleton);
    state.ClearTracks();
    Step(state, skeleton);
    EXPECT_EQ(head.attachment, "shut");
    // "slide" was cleared as well after 51 steps, so x rests near 0.85. It must differ from 0, or
    // the check that the slot reset leaves it alone would prove nothing.
    const float bodyX = skeleton.parts()[0].position.x;
    skeleton.SetSlotsToSetupPose();
    EXPECT_EQ(head.attachment, "open");
    EXPECT_FLOAT_EQ(head.alpha, 1);
    EXPECT_FLOAT_EQ(skeleton.parts()[0].position.x, bodyX);  // transforms are not slots
    skeleton.SetToSetupPose();
    EXPECT_FLOAT_EQ(skeleton.parts()[0].position.x, 0);
}

TEST_F(AnimTest, UnknownNamesAndTracksGiveNoEntry) {
    auto data = Rig();
    AnimationState state(data);
    EXPECT_EQ(state.SetAnimation(0, "no such clip", true), nullptr);
    // -1 and kMaxTracks lie just outside the two ends of the track range.
    EXPECT_EQ(state.SetAnimation(-1, "slide", true), nullptr);
    EXPECT_EQ(state.AddAnimation(AnimationState::kMaxTracks, "slide", true, 0), nullptr);
    EXPECT_EQ(state.SetEmptyAnimation(AnimationState::kMaxTracks, 0.5f), nullptr);
    // The refused calls must not leave a half-made entry on the track either.
    EXPECT_EQ(state.GetCurrent(0), nullptr);

    // An unregistered kind is an empty character, not a crash.
    GameObject& o = GameObject::Create("nobody");
    auto& anim = o.AddComponent<SkeletonAnimation>(std::string_view("not registered"));
    EXPECT_EQ(anim.animationState().SetAnimation(0, "slide", true), nullptr);
    Frames(2);
    EXPECT_TRUE(anim.renderer()->mesh().empty());
}

TEST_F(AnimTest, PartsComposeThroughTheirParents) {
    auto d = std::make_shared<SkeletonData>();
    // The arm comes before its parent, the shoulder at index 1, so composing cannot rely on
    // parents being listed first.
    d->parts = {Part("arm", 1, {1, 0}), Part("shoulder", -1, {5, 5})};
    d->parts[0].scale = {2, 1};
    d->parts[1].rotation = 90;
    d->parts[1].scale = {1, 3};
    Skeleton k(d);
    const SkeletonMesh mesh = k.BuildMesh();
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_EQ(mesh[0].name, "arm");  // draw order stays the data's order
    // (1, 0) scaled by the shoulder (1, 3), turned 90°, from (5, 5).
    EXPECT_NEAR(mesh[0].position.x, 5, 1e-5);
    // The shoulder's scale leaves (1, 0) as it is, the turn makes it (0, 1), and adding (5, 5)
    // gives (5, 6).
    EXPECT_NEAR(mesh[0].position.y, 6, 1e-5);
    EXPECT_FLOAT_EQ(mesh[0].rotation, 90);
    // Scales multiply axis by axis: (2, 1) by (1, 3) gives (2, 3).
    EXPECT_FLOAT_EQ(mesh[0].scale.x, 2);
    EXPECT_FLOAT_EQ(mesh[0].scale.y, 3);
}

TEST_F(AnimTest, JsonFormReadsAndRejectsBrokenData) {
    // The tail names its parent before that part is listed, so names can be resolved only once the
    // whole list is known.
    const std::string good = R"({
        "defaultMix": 0.25,
        "parts": [ {"name": "tail", "parent": "body", "attachment": "tail", "x": 0.5, "pivot": [0.7, 0.1]},
                   {"name": "body", "attachment": "body"} ],
        "animations": {
            "wag": { "parts": { "tail": { "rotation": [[0, 0, "InOutSine"], [0.4, -12, "OutBack"], [0.8, 0]] } } },
            "nap": { "duration": 2, "parts": { "body": { "attachment": [[0, "sleep"], [1.5, null]] } } } } })";
    auto data = SkeletonData::Parse(good, "cats/");
    ASSERT_TRUE(data);
    EXPECT_FLOAT_EQ(data->defaultMix, 0.25f);
    ASSERT_EQ(data->parts.size(), 2u);
    EXPECT_EQ(data->parts[0].parent, 1);
    EXPECT_FLOAT_EQ(data->parts[0].pivot.x, 0.7f);
    EXPECT_EQ(data->spritePrefix, "cats/");
    const Animation* wag = data->FindAnimation("wag");
    ASSERT_NE(wag, nullptr);
    EXPECT_FLOAT_EQ(wag->duration, 0.8f);  // from its last key
    EXPECT_EQ(wag->timelines[0].keys[1].ease, Ease::OutBack);
    const Animation* nap = data->FindAnimation("nap");
    ASSERT_NE(nap, nullptr);
    // The last key is at 1.5 s, so a written duration wins over the one taken from the keys.
    EXPECT_FLOAT_EQ(nap->duration, 2);
    // A null in the JSON reads as an empty attachment name.
    EXPECT_EQ(nap->timelines[0].keys[1].attachment, "");

    struct Case {
        const char* what;
        std::string json;
    };
    // Each entry breaks one rule and is otherwise minimal, so a failure points at a single check.
    // In the parent loop both names exist, so looking up the parents is not enough to refuse it.
    const Case bad[] = {
        {"not JSON", "{ parts: "},
        {"no parts", R"({"animations": {}})"},
        {"a part without a name", R"({"parts": [{"x": 1}]})"},
        {"the same part twice", R"({"parts": [{"name": "a"}, {"name": "a"}]})"},
        {"unknown parent", R"({"parts": [{"name": "a", "parent": "b"}]})"},
        {"parents in a loop",
         R"({"parts": [{"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}]})"},
        {"a number that is text", R"({"parts": [{"name": "a", "x": "left"}]})"},
        {"unknown part in a clip",
         R"({"parts": [{"name": "a"}], "animations": {"c": {"parts": {"z": {"x": [[0, 1]]}}}}})"},
        {"unknown property",
         R"({"parts": [{"name": "a"}], "animations": {"c": {"parts": {"a": {"spin": [[0, 1]]}}}}})"},
        {"unknown ease",
         R"({"parts": [{"name": "a"}], "animations": {"c": {"parts": {"a": {"x": [[0, 1, "Wobbly"]]}}}}})"},
        {"keys back in time",
         R"({"parts": [{"name": "a"}], "animations": {"c": {"parts": {"a": {"x": [[1, 0], [0.5, 1]]}}}}})"},
        {"a timeline without keys",
         R"({"parts": [{"name": "a"}], "animations": {"c": {"parts": {"a": {"x": []}}}}})"},
        {"a key that is not a list",
         R"({"parts": [{"name": "a"}], "animations": {"c": {"parts": {"a": {"x": [0.5]}}}}})"},
    };
    for (const Case& c : bad) EXPECT_FALSE(SkeletonData::Parse(c.json)) << c.what;
    EXPECT_FALSE(SkeletonData::LoadFile("/nonexistent/rig.json"));
}

TEST_F(AnimTest, RendererShowsPartsInOrderWithItsSortingAndMaterial) {
    GameObject& o = GameObject::Create("cat");
    auto& look = o.AddComponent<SkeletonRenderer>();
    // Set before SkeletonAnimation brings in the rig, so the checks below show that part renderers
    // take on settings made earlier.
    look.SetSortingLayerName("Front");
    look.SetSortingOrder(7);
    auto& anim = o.AddComponent<SkeletonAnimation>(Rig());
    EXPECT_EQ(anim.renderer(), &look);  // uses the renderer already there
    ASSERT_EQ(o.children().size(), 2u);
    // The children follow the order of the data's part list.
    EXPECT_EQ(o.children()[0]->name(), "body");
    EXPECT_EQ(o.children()[1]->name(), "head");
    SpriteRenderer* head = look.PartRenderer("head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->sortingLayerName(), "Front");
    EXPECT_EQ(head->sortingOrder(), 7);
    EXPECT_NEAR(head->transform().localPosition().y, 1, 1e-6);

    // Changes reach every part; the object's own material copy leaves a shared one alone.
    auto shared = Material::Create("shared");
    look.SetSharedMaterial(shared);
    look.material().SetFloat("_RainbowFade", 0.5f);
    EXPECT_FALSE(shared->HasProperty("_RainbowFade"));
    // The part must use that very copy, not one of its own, or later property changes would not
    // reach it.
    EXPECT_EQ(head->sharedMaterial().get(), &look.material());
    look.SetSortingOrder(15);
    EXPECT_EQ(look.PartRenderer("body")->sortingOrder(), 15);

    anim.animationState().SetAnimation(1, "wink", true);
    Frames(1);
    // One frame must carry the clip's alpha key from the pose through to the sprite's colour.
    EXPECT_FLOAT_EQ(head->color().a, 0.25f);
}
