#pragma once
// Small widgets the screens share: button prompts per device family, check boxes, panels shown
// per platform, colour helpers, a text setter, the version label and the debug overlay.
#include <string>

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "ui/input_device_manager.h"

// A button prompt (an icon with a text label) or a cursor marker that shows, hides and relabels
// itself for the input device family. Needs an Image on its own object. Starts hidden.
class DeviceButtonImage : public engine::Component {
  public:
    using InputDeviceType = InputDeviceManager::InputDeviceType;

    // Scene data: the prompt's label (cursor markers leave it alone) and its four texts.
    engine::ComponentRef<engine::Text> textData;
    std::string keyboard;
    std::string xbox;
    std::string playstation;  // DualShock4 and DualSense
    std::string nintendo;
    // A cursor marker, not a labelled prompt.
    bool cursor = false;

    void Awake() override;
    void Start() override;
    // Labelled prompt: hidden with the keyboard text for Keyboard, shown with the family's text
    // for pads. Any other value changes nothing.
    void ChangeButtonString(InputDeviceType device);
    // Cursor marker: hidden for Keyboard, shown for pads.
    void ChangeCursorString(InputDeviceType device);
    // Cursor marker shown for every family.
    void ChangeOptionCursorString(InputDeviceType device);

  private:
    engine::Image* _image = nullptr;  // own component
    engine::Color _invisible{1, 1, 1, 0};
    engine::Color _visible{1, 1, 1, 1};
};

// A check box whose mark is its first child; ticked exactly when the mark is active in the
// hierarchy.
class CustomCheckBox : public engine::Component {
  public:
    engine::ObjectRef image;
    void Awake() override;
    bool GetCheck() const;
    void SetCheck(bool show);
};

// The platform the game was built for, as far as the panels below care.
enum class PlayerPlatform { Linux, Windows, MacOS, IPhone, Android };
PlayerPlatform CurrentPlayerPlatform();

// Hides a panel (opacity 0, no pointer input) on phones; elsewhere leaves it as the scene set it.
// Needs a CanvasGroup on its own object.
class ShowButton : public engine::Component {
  public:
    void Awake() override;
    void Start() override;
    // What Start does, for a given platform.
    void ApplyFor(PlayerPlatform platform);

  private:
    engine::CanvasGroup* _group = nullptr;
};

// Shows a panel (opacity 1, pointer input) on phones and hides it on Windows; elsewhere leaves
// it as the scene set it. Needs a CanvasGroup on its own object.
class ShowSumaho : public engine::Component {
  public:
    void Awake() override;
    void Start() override;
    void ApplyFor(PlayerPlatform platform);

  private:
    engine::CanvasGroup* _group = nullptr;
};

// Opacity without touching the colour.
class ColorUtilities {
  public:
    ColorUtilities() = delete;
    static void SetAlpha(engine::SpriteRenderer& spriteRenderer, float alpha);
    static void SetAlpha(engine::Graphic& graphic, float alpha);
    // Every sprite renderer, then every interface graphic, of `obj` and its active descendants
    // (depth first, `obj` included; inactive objects and what is under them keep theirs).
    static void SetAlphasInChildren(engine::GameObject& obj, float alpha);
};

// Sets the text of the label on its own object.
class DataShow : public engine::Component {
  public:
    void Awake() override;
    void SetData(const std::string& tex);

  private:
    engine::Text* playerData = nullptr;
};

// Shows "Ver:" and the application version on its label and publishes the version in
// Bridge::ver when it starts.
class Version : public engine::Component {
  public:
    // The application version (the build's GAME_VERSION).
    static std::string ApplicationVersion();
    void Awake() override;
    void Start() override;

  private:
    engine::Text* versionText = nullptr;
};

// Debug overlay: frame rate averaged over 0.3 s windows, screen metrics, safe area, the layout
// rates and the renderer's counters, on the label of its own object.
class ViewFPS : public engine::Component {
  public:
    static constexpr float Interval = 0.3f;
    void Start() override;
    void Update() override;

  private:
    engine::Vector2 _screenSize;
    engine::Vector2 _currentScreenSize;
    engine::Text* _tex = nullptr;
    float _timeCnt = 0;
    int _frames = 0;
    float _timeMn = 0;
    float _fps = 0;
};
