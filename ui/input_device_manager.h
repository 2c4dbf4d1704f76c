#pragma once
// The family of the input device the player used last, for the button prompts.
//
// InputDeviceManager lives for the whole run: the first one created becomes Instance and survives
// scene loads; a copy that comes with a later scene load does nothing and removes itself at the
// end of its first frame. On every frame it tests one any-control action per family and
// announces a change of CurrentDeviceType through OnChangeDeviceType, synchronously, inside its
// frame step. Listeners add themselves when they start and remove themselves when torn down.
//
// GetPlayerDevices polls the list of connected pads once a second and records in `connected`
// whether it is empty.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"
#include "engine/input/input.h"

class InputDeviceManager : public engine::Component {
  public:
    enum class InputDeviceType {
        Keyboard = 0,
        Xbox = 1,
        DualShock4 = 2,
        DualSense = 3,
        Switch = 4
    };

    // The stored form of a family: its member name ("Keyboard", "Xbox", "DualShock4",
    // "DualSense", "Switch").
    static std::string NameOf(InputDeviceType type);
    // The family of a stored name; nullopt for any other text.
    static std::optional<InputDeviceType> TypeNamed(std::string_view name);

    // An event without arguments. Handlers run in the order added, on a copy of the list, so a
    // handler may add or remove handlers.
    class ChangeEvent {
      public:
        int Add(std::function<void()> handler);
        void Remove(int id);

      private:
        friend class InputDeviceManager;
        void Raise();
        std::vector<std::pair<int, std::function<void()>>> _handlers;
        int _nextId = 1;
    };

    // The manager created first in this run; null before and after it.
    static inline InputDeviceManager* Instance = nullptr;

    InputDeviceType CurrentDeviceType() const { return _currentDeviceType; }
    ChangeEvent OnChangeDeviceType;

    // One detection pass (the manager calls it every frame and once from its start routine).
    void UpdateDeviceTypesDetection();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    engine::Routine InitializeDetection();

    InputDeviceType _currentDeviceType = InputDeviceType::Keyboard;
    std::unique_ptr<engine::InputAction> keyboardAnyKey;
    std::unique_ptr<engine::InputAction> mouseAnyKey;
    std::unique_ptr<engine::InputAction> xInputAnyKey;
    std::unique_ptr<engine::InputAction> dualShock4AnyKey;
    std::unique_ptr<engine::InputAction> detectDualSenseAnyKey;
    std::unique_ptr<engine::InputAction> switchProControllerAnyKey;
};

// Records whether any pad is connected, polled once a second from its creation on.
class GetPlayerDevices : public engine::Component {
  public:
    bool connected = false;

    void Awake() override;
    void Start() override;

  private:
    engine::Routine CheckForControllers();

    engine::ComponentRef<engine::PlayerInput> _playerInput;
};
