/*
 * Keeps the device family whose any-control action fired last and tells listeners when it changes.
 * The first manager claims Instance and creates the actions; a later copy destroys itself, and its
 * remaining steps are skipped by comparing against Instance. Each frame runs one detection pass,
 * and a start routine raises the event once more a frame later. A separate component polls the
 * joystick names and keeps a connected flag.
 */
#include "ui/input_device_manager.h"

#include <array>

namespace {

using Type = InputDeviceManager::InputDeviceType;

constexpr std::array<std::pair<Type, const char*>, 5> kNames{{
    {Type::Keyboard, "Keyboard"},
    {Type::Xbox, "Xbox"},
    {Type::DualShock4, "DualShock4"},
    {Type::DualSense, "DualSense"},
    {Type::Switch, "Switch"},
}};

// An unnamed pass-through action with a press interaction bound to every control of a family.
std::unique_ptr<engine::InputAction> AnyControlOf(const char* device) {
    auto action = std::make_unique<engine::InputAction>(
        "",
        engine::InputAction::Options{engine::InputActionType::PassThrough,
                                     engine::InputValueKind::Button, true},
        std::vector<engine::InputBinding>{{std::string(device) + "/*", "", {}}});
    action->Enable();
    return action;
}

bool Fired(const std::unique_ptr<engine::InputAction>& action) {
    // The actions are null before Awake and on a discarded copy, and the detection pass is public,
    // so a null action counts as not fired.
    return action && action->WasPerformedThisFrame();
}

}  // namespace

std::string InputDeviceManager::NameOf(InputDeviceType type) {
    for (const auto& [t, name] : kNames)
        if (t == type) return name;
    // A value outside the table is stored as Keyboard, whereas TypeNamed reports unknown text as
    // nullopt.
    return "Keyboard";
}

std::optional<InputDeviceManager::InputDeviceType> InputDeviceManager::TypeNamed(
    std::string_view name) {
    for (const auto& [t, n] : kNames)
        if (name == n) return t;
    return std::nullopt;
}

int InputDeviceManager::ChangeEvent::Add(std::function<void()> handler) {
    // Ids count up from 1 and are not reused after a removal, so removing an id twice, or removing
    // 0, changes nothing.
    const int id = _nextId++;
    _handlers.emplace_back(id, std::move(handler));
    return id;
}

void InputDeviceManager::ChangeEvent::Remove(int id) {
    std::erase_if(_handlers, [id](const auto& h) { return h.first == id; });
}

void InputDeviceManager::ChangeEvent::Raise() {
    // Because the copy is walked, a handler removed during the round still runs in it, and one
    // added waits for the next raise.
    const auto handlers = _handlers;
    for (const auto& [id, handler] : handlers)
        if (handler) handler();
}

void InputDeviceManager::Awake() {
    if (Instance) {
        engine::Destroy(gameObject());
        return;
    }
    Instance = this;
    engine::DontDestroyOnLoad(gameObject());
    keyboardAnyKey = AnyControlOf("Keyboard");
    mouseAnyKey = AnyControlOf("Mouse");
    xInputAnyKey = AnyControlOf("Xbox");
    dualShock4AnyKey = AnyControlOf("DualShock4");
    detectDualSenseAnyKey = AnyControlOf("DualSense");
    switchProControllerAnyKey = AnyControlOf("SwitchPro");
}

void InputDeviceManager::Start() {
    // A copy waiting for its removal neither detects nor announces.
    if (Instance == this) StartCoroutine(InitializeDetection());
}

void InputDeviceManager::Update() {
    if (Instance == this) UpdateDeviceTypesDetection();
}

void InputDeviceManager::OnDestroy() {
    // The teardown of a copy must not clear the pointer to the live manager.
    if (Instance == this) Instance = nullptr;
}

void InputDeviceManager::UpdateDeviceTypesDetection() {
    // Compared only after all tests, so listeners hear the final family alone: with Keyboard
    // current, an Xbox button and a key in the same frame end on Keyboard and raise nothing.
    const InputDeviceType before = _currentDeviceType;
    // Later tests overwrite earlier ones: keyboard and mouse beat every pad.
    if (Fired(xInputAnyKey)) _currentDeviceType = Type::Xbox;
    if (Fired(dualShock4AnyKey)) _currentDeviceType = Type::DualShock4;
    if (Fired(detectDualSenseAnyKey)) _currentDeviceType = Type::DualSense;
    if (Fired(switchProControllerAnyKey)) _currentDeviceType = Type::Switch;
    // The mouse has no family of its own and counts as Keyboard.
    if (Fired(keyboardAnyKey) || Fired(mouseAnyKey)) _currentDeviceType = Type::Keyboard;
    if (_currentDeviceType != before) OnChangeDeviceType.Raise();
}

engine::Routine InputDeviceManager::InitializeDetection() {
    // A change found here is announced inside this pass; the raise a frame later repeats it for
    // those who subscribed in between.
    UpdateDeviceTypesDetection();
    co_await engine::NextFrame();
    // Everyone who subscribed in the first frame hears the family once, changed or not.
    OnChangeDeviceType.Raise();
}

void GetPlayerDevices::Awake() {
    _playerInput = GetComponent<engine::PlayerInput>();
    StartCoroutine(CheckForControllers());
}

void GetPlayerDevices::Start() {
    if (!_playerInput) return;
    const engine::InputUser user = _playerInput->user();
    if (!user.valid()) return;
    for (const engine::InputDevice& device : user.pairedDevices()) (void)device;
}

engine::Routine GetPlayerDevices::CheckForControllers() {
    for (;;) {
        const bool any = !engine::Input::GetJoystickNames().empty();
        // The flag is written only when the state flips, and it equals "any" after this step.
        if (connected && !any)
            connected = false;
        else if (!connected && any)
            connected = true;
        // A pad plugged in or pulled out can show up to a second late.
        co_await engine::Wait(1.0);
    }
}
