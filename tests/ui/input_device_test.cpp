// The device family used last, driven through scripted input frame by frame.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/time/time.h"
#include "ui/input_device_manager.h"

namespace {

using engine::Engine;
using engine::ScriptedInput;
using Type = InputDeviceManager::InputDeviceType;

// Stands for the title and game controllers: subscribes when it starts, reads the family when
// told.
struct DeviceListener : engine::Component {
    // One callback as it was heard: the frame it came in and the family read at that moment.
    // Comparing whole lists of these checks count, timing and value together; PrintTo makes gtest
    // show them readably on failure.
    struct Heard {
        std::int64_t frame;
        Type type;
        bool operator==(const Heard&) const = default;
        friend void PrintTo(const Heard& h, std::ostream* os) {
            *os << "{frame " << h.frame << ", " << InputDeviceManager::NameOf(h.type) << "}";
        }
    };
    std::vector<Heard> heard;
    int id = 0;
    void Start() override {
        // The callback captures this, so the id is kept for OnDestroy to unsubscribe; otherwise a
        // manager that outlives this listener would call into a destroyed object.
        id = InputDeviceManager::Instance->OnChangeDeviceType.Add([this] {
            heard.push_back(
                {engine::Time::frameCount(), InputDeviceManager::Instance->CurrentDeviceType()});
        });
    }
    void OnDestroy() override {
        // On teardown the manager may already be gone, hence the test of Instance before
        // unsubscribing.
        if (InputDeviceManager::Instance)
            InputDeviceManager::Instance->OnChangeDeviceType.Remove(id);
    }
};

class InputDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
        // The scene is registered as a builder, so loading "Scene" again creates a second manager
        // and a fresh listener. The scene-reload test depends on that.
        engine::SceneManager::Register("Scene", [] {
            engine::GameObject::Create("InputDeviceManager").AddComponent<InputDeviceManager>();
            engine::GameObject::Create("Listener").AddComponent<DeviceListener>();
        });
        engine::SceneManager::LoadSceneNow("Scene");
    }
    void TearDown() override { Engine::ResetForTests(); }

    // Looks the object up by name on every call, so after a scene load it yields the new scene's
    // listener. Don't hold the reference across a load.
    static DeviceListener& Listener() {
        return *engine::GameObject::Find("Listener")->GetComponent<DeviceListener>();
    }
    static Type Current() { return InputDeviceManager::Instance->CurrentDeviceType(); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Engine::RunFrame();
    }
};

TEST_F(InputDeviceTest, WithoutInputTheFamilyStaysKeyboardAndIsAnnouncedOnceOnTheSecondFrame) {
    Frames(10);
    EXPECT_EQ(Current(), Type::Keyboard);
    EXPECT_EQ(Listener().heard, (std::vector<DeviceListener::Heard>{{2, Type::Keyboard}}));
}

// The press falls between the first and second frame. Both entries carry frame 2 and DualShock4:
// one is the change itself, the other the start announcement, which by then reads the family
// already changed.
TEST_F(InputDeviceTest, AChangeInTheSecondFrameIsAnnouncedTwice) {
    const int pad = ScriptedInput::PlugPad(engine::PadFamily::DualShock4);
    Frames(1);
    ScriptedInput::PressPadButton(pad, engine::PadButton::South);
    Frames(2);
    EXPECT_EQ(Listener().heard,
              (std::vector<DeviceListener::Heard>{{2, Type::DualShock4}, {2, Type::DualShock4}}));
}

// Each case brings the manager to `before`, plugs the pads, presses everything ahead of a single
// frame and checks where the family ends. The rows show a key winning over a pad, Switch Pro over
// DualShock 4 and DualSense, and DualSense over Xbox, whatever the order of the presses.
TEST_F(InputDeviceTest, SameFramePressesFollowTheFixedOrder) {
    struct Case {
        const char* name;
        Type before;
        std::vector<engine::PadFamily> pads;  // one button each, in this frame
        bool key, mouse, touch;
        Type after;
    };
    using F = engine::PadFamily;
    const Case cases[] = {
        {"pad and key while Keyboard",
         Type::Keyboard,
         {F::Xbox},
         true,
         false,
         false,
         Type::Keyboard},
        {"pad and key while Xbox", Type::Xbox, {F::Xbox}, true, false, false, Type::Keyboard},
        {"DualShock 4 and Switch Pro while Xbox",
         Type::Xbox,
         {F::DualShock4, F::SwitchPro},
         false,
         false,
         false,
         Type::Switch},
        {"Switch Pro and DualSense while Keyboard",
         Type::Keyboard,
         {F::SwitchPro, F::DualSense},
         false,
         false,
         false,
         Type::Switch},
        {"Xbox and DualSense while Keyboard",
         Type::Keyboard,
         {F::Xbox, F::DualSense},
         false,
         false,
         false,
         Type::DualSense},
        {"the current family's pad",
         Type::DualSense,
         {F::DualSense},
         false,
         false,
         false,
         Type::DualSense},
        {"mouse while Switch", Type::Switch, {}, false, true, false, Type::Keyboard},
        {"touch while Xbox", Type::Xbox, {}, false, false, true, Type::Xbox},
        {"a pad of no family while Xbox", Type::Xbox, {F::Other}, false, false, false, Type::Xbox},
    };
    // Maps a starting family to the pad that reaches it. Keyboard is left out because it is
    // reached with a key instead.
    const std::pair<F, Type> familyOf[] = {{F::Xbox, Type::Xbox},
                                           {F::DualShock4, Type::DualShock4},
                                           {F::DualSense, Type::DualSense},
                                           {F::SwitchPro, Type::Switch}};
    Frames(3);  // past the start announcement
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reach `before` with a press of that family, then release everything.
        int setUpPad = 0;
        if (c.before == Type::Keyboard) {
            ScriptedInput::PressKey(engine::Key::F1);
        } else {
            for (const auto& [f, t] : familyOf)
                if (t == c.before) setUpPad = ScriptedInput::PlugPad(f);
            ScriptedInput::PressPadButton(setUpPad, engine::PadButton::North);
        }
        Frames(1);
        ScriptedInput::ReleaseKey(engine::Key::F1);
        // Here 0 means that no pad was plugged for the set-up, so the test relies on PlugPad
        // giving out non-zero ids.
        if (setUpPad) ScriptedInput::UnplugPad(setUpPad);
        // The frame after the release also shows that letting go and unplugging do not change the
        // family; the ASSERT below would stop the test if they did.
        Frames(1);
        ASSERT_EQ(Current(), c.before);
        // Drops what the set-up press announced, so that the count further down belongs to this
        // case alone.
        Listener().heard.clear();

        std::vector<int> pads;
        for (F f : c.pads) pads.push_back(ScriptedInput::PlugPad(f));
        Frames(1);  // plugging in alone changes nothing
        EXPECT_EQ(Current(), c.before);
        for (int p : pads) ScriptedInput::PressPadButton(p, engine::PadButton::East);
        if (c.key) ScriptedInput::PressKey(engine::Key::Space);
        if (c.mouse) ScriptedInput::PressMouseButton(engine::MouseButton::Left);
        if (c.touch) ScriptedInput::TouchDown(1, {50, 50});
        Frames(1);
        EXPECT_EQ(Current(), c.after);
        // At most one announcement per frame, even with two families pressed: Xbox and DualSense
        // while Keyboard ends on DualSense with a single entry. Where the result equals `before`,
        // as with pad and key while Keyboard, nothing is announced.
        EXPECT_EQ(Listener().heard.size(), c.after != c.before ? 1u : 0u);

        // Releases everything whether or not this case pressed it, then runs two frames, so that
        // the next case starts with no input held.
        ScriptedInput::ReleaseKey(engine::Key::Space);
        ScriptedInput::ReleaseMouseButton(engine::MouseButton::Left);
        ScriptedInput::TouchUp(1);
        for (int p : pads) ScriptedInput::UnplugPad(p);
        Frames(2);
    }
}

// The manager outlives the scene it was created in, so the second load builds a rival. The first
// must stay Instance and keep Switch, and the rival must leave the scene.
TEST_F(InputDeviceTest, ACopyFromALaterSceneLoadRemovesItselfAndTheFirstKeepsItsFamily) {
    const int pad = ScriptedInput::PlugPad(engine::PadFamily::SwitchPro);
    Frames(3);
    ScriptedInput::PressPadButton(pad, engine::PadButton::South);
    Frames(1);
    InputDeviceManager* first = InputDeviceManager::Instance;
    ASSERT_EQ(first->CurrentDeviceType(), Type::Switch);

    engine::SceneManager::LoadScene("Scene");
    Frames(1);  // the load happens at the end of this frame
    EXPECT_EQ(InputDeviceManager::Instance, first);
    Frames(5);
    EXPECT_EQ(InputDeviceManager::Instance, first);
    EXPECT_EQ(first->CurrentDeviceType(), Type::Switch);
    EXPECT_TRUE(
        Listener().heard.empty());  // the new scene's listener: no second start announcement
    // Checking Instance alone would miss a copy that gave up the role but stayed alive, so the
    // root objects are searched for every manager left.
    std::vector<InputDeviceManager*> managers;
    for (auto* root : engine::SceneManager::RootObjects())
        if (auto* m = root->GetComponent<InputDeviceManager>()) managers.push_back(m);
    EXPECT_EQ(managers, std::vector<InputDeviceManager*>{first});
}

TEST_F(InputDeviceTest, NamesAreTheStoredFormOfTheFamily) {
    for (Type t : {Type::Keyboard, Type::Xbox, Type::DualShock4, Type::DualSense, Type::Switch})
        EXPECT_EQ(InputDeviceManager::TypeNamed(InputDeviceManager::NameOf(t)), t);
    EXPECT_EQ(InputDeviceManager::NameOf(Type::DualShock4), "DualShock4");
    // Matching is exact, including case; an unknown name gives nullopt rather than a default
    // family.
    EXPECT_EQ(InputDeviceManager::TypeNamed("keyboard"), std::nullopt);
    EXPECT_EQ(InputDeviceManager::TypeNamed(""), std::nullopt);
}

TEST(GetPlayerDevicesTest, PollFollowsPluggingWithinASecond) {
    Engine::Configure({.headless = true, .virtualClock = true});
    Engine::ResetForTests();
    auto& go = engine::GameObject::Create("Devices");
    go.AddComponent<engine::PlayerInput>();
    auto& devices = go.AddComponent<GetPlayerDevices>();
    Engine::RunFrame();
    EXPECT_FALSE(devices.connected);

    // Returns how many frames it took, counting from 1, or -1 if the state was not reached in 120
    // frames. The -1 is why the callers check for more than 0 as well as for the upper limit.
    auto framesUntil = [&](bool wanted) {
        for (int frame = 1; frame <= 120; ++frame) {
            Engine::RunFrame();
            if (devices.connected == wanted) return frame;
        }
        return -1;
    };
    const int pad = ScriptedInput::PlugPad(engine::PadFamily::Xbox);
    const int plugged = framesUntil(true);
    EXPECT_GT(plugged, 0);
    // The limit is one second at 60 frames per second plus one frame, since the pad may be plugged
    // just after a poll.
    EXPECT_LE(plugged, 61);
    ScriptedInput::UnplugPad(pad);
    const int unplugged = framesUntil(false);
    EXPECT_GT(unplugged, 0);
    EXPECT_LE(unplugged, 61);
    Engine::ResetForTests();
}

}  // namespace
