#pragma once
// Fitting the 1920 x 1080 design screen (100 design units per world unit) to the real one.
//
// CameraUpdater sizes the camera on its own object once, at its first frame, on phones only.
// CameraSizeUpdater does the same arithmetic on every platform at creation, and every frame when
// asked to. InterfaceAdjustment moves its element once, at creation, so that it keeps its
// distance from an edge of the screen's safe area (Bridge.screenMinSize / screenMaxSize, design
// units from the screen's centre) instead of from the edge of its reference frame.
#include "engine/core/core.h"
#include "engine/core/math.h"
#include "engine/render/render.h"
#include "ui/widgets.h"

// Equal within a millionth of the larger magnitude, or within 8 times the smallest float.
bool ApproximatelyEqual(float a, float b);

// The shared arithmetic of both camera components (each has its own BaseType): the camera's
// half-height for a screen of aspect `aspect` (height / width). `Height` keeps the design height
// in view, `Width` the design width, `Both` whichever of the two needs the larger size.
template <class BaseType>
float FittedOrthographicSize(BaseType baseType, float baseWidth, float baseHeight,
                             float pixelPerUnit, float aspect) {
    const float size = baseHeight / pixelPerUnit * 0.5f;
    const float d = baseHeight / baseWidth;
    if (baseType == BaseType::Height) return size;
    if (baseType == BaseType::Width || aspect >= d) return size * (aspect / d);
    return size;
}

class CameraUpdater : public engine::Component {
  public:
    enum class BaseType { Both = 0, Width = 1, Height = 2 };

    void Start() override;
    // What the first frame does on `platform`: resize on phones, nothing elsewhere.
    void ApplyFor(PlayerPlatform platform);
    // Sizes the camera for the current screen unless its aspect is the one last applied.
    void UpdateOrthographicSize();

  private:
    engine::Camera* _camera = nullptr;
    BaseType _baseType = BaseType::Both;
    float _baseWidth = 1920;
    float _baseHeight = 1080;
    float _pixelPerUnit = 100;
    float _currentAspect = 0;
};

// Needs a Camera on its object (one is added at creation when missing).
class CameraSizeUpdater : public engine::Component {
  public:
    enum class BaseType { Both = 0, Width = 1, Height = 2 };

    // Scene data, set before creation.
    void SetBaseType(BaseType t) { _baseType = t; }
    void SetBaseWidth(float w) { _baseWidth = w; }
    void SetBaseHeight(float h) { _baseHeight = h; }
    void SetPixelPerUnit(float ppu) { _pixelPerUnit = ppu; }
    void SetIsAlwaysUpdate(bool v) { _isAlwaysUpdate = v; }

    void Awake() override;
    void Update() override;
    void UpdateOrthographicSize();

  private:
    engine::Camera* _camera = nullptr;
    BaseType _baseType = BaseType::Both;
    float _baseWidth = 720;
    float _baseHeight = 1280;
    float _pixelPerUnit = 100;
    bool _isAlwaysUpdate = false;
    float _currentAspect = 0;
};

// Scene data in the public fields; the placement runs once, in Awake. An interface element
// (with a RectTransform) works in design units. A world-space sprite works in world units: its
// reference frame and fixed offsets are given in design units and scaled by 0.01, and the
// safe-area edges are scaled the same way so that both sides of the sum are in world units.
class InterfaceAdjustment : public engine::Component {
  public:
    enum class PivotX { Center = 0, Left = 1, Right = 2 };
    enum class PivotY { Center = 0, Top = 1, Bottom = 2 };
    enum class Move { Nothing = 0, Distance = 1 };
    enum class FitX { Nothing = 0, Left = 1, Right = 2 };
    enum class FitY { Nothing = 0, Top = 1, Bottom = 2 };

    engine::Vector2 baseSize{720, 1280};
    engine::Vector2 basePivot{0, 0};
    PivotX pivotX = PivotX::Center;
    PivotY pivotY = PivotY::Center;
    engine::Vector2 offsetSize{0, 0};
    Move move = Move::Nothing;
    FitX fitX = FitX::Nothing;
    FitY fitY = FitY::Nothing;

    void Awake() override;
};

// Scene data in one call: keeps `element` at its distance from the given edges of the safe area
// instead of the design screen's (1920 x 1080); an interface element or a world object alike.
void PinToEdge(engine::GameObject& element, InterfaceAdjustment::FitX fitX,
               InterfaceAdjustment::FitY fitY = InterfaceAdjustment::FitY::Nothing);
