#pragma once
// The interface layer: rectangles, canvases, canvas groups, graphics (images and text labels),
// text input fields, selectables and buttons, and the event system that routes pointer,
// keyboard and pad input to them.
//
// Coordinates. Screen points are pixels with the origin at the window's lower-left corner (as
// Screen::safeArea). An overlay canvas lays its children out in design units of a 1920 x 1080
// screen matched by height: its root rectangle is (screen width / s) x 1080 design units with
// s = screen height / 1080, centred on the screen, and the world space of its tree is screen
// pixels. A world canvas is a plain object tree at 100 design units per world unit (root scale
// 0.01), drawn by the camera in the world pass; pointer events reaching it name that camera.
//
// Lifetime. Every class here is a Component owned by its object. Canvases, graphics,
// selectables and event systems register themselves while enabled and active. Everything is
// main-thread only. Handlers run from the event system's Update, from Select calls, or from the
// interface's per-frame pass; nothing throws.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/math.h"
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"

namespace engine {

class Canvas;
class CanvasGroup;
class EventSystem;
class Graphic;
class RectTransform;
class Selectable;

// A list of listeners called in the order they were added. Invoking works on a copy, so a
// listener may add or clear listeners.
template <class... Args>
class UiEvent {
  public:
    using Listener = std::function<void(Args...)>;
    void AddListener(Listener listener) { _listeners.push_back(std::move(listener)); }
    void RemoveAllListeners() { _listeners.clear(); }
    std::size_t listenerCount() const { return _listeners.size(); }
    void Invoke(Args... args) const {
        const auto copy = _listeners;
        for (auto& l : copy)
            if (l) l(args...);
    }

  private:
    std::vector<Listener> _listeners;
};

// ---------------------------------------------------------------- events

enum class PointerButton { Left, Right, Middle };
enum class MoveDirection { Left, Up, Right, Down, None };

struct BaseEventData {
    EventSystem* eventSystem = nullptr;
    bool used = false;
    void Use() { used = true; }
    GameObject* selectedObject() const;
};

struct AxisEventData : BaseEventData {
    Vector2 moveVector;
    MoveDirection moveDir = MoveDirection::None;
};

struct RaycastResult {
    GameObject* gameObject = nullptr;
    Graphic* graphic = nullptr;
    Camera* camera = nullptr;  // null for an overlay canvas
    Vector2 screenPosition;
    int sortingOrder = 0;  // of the canvas
    int depth = 0;         // draw order within the canvases; higher is on top
    bool isValid() const { return gameObject != nullptr; }
};

// One pointer button's state, as the event system hands it to handlers. Positions are screen
// points; objects are valid for the duration of the call.
struct PointerEventData : BaseEventData {
    PointerButton button = PointerButton::Left;
    Vector2 position;
    Vector2 delta;
    Vector2 pressPosition;
    GameObject* pointerEnter = nullptr;
    GameObject* pointerPress = nullptr;     // the object that took the press
    GameObject* rawPointerPress = nullptr;  // what the press hit, handler or not
    GameObject* pointerDrag = nullptr;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<GameObject*> hovered;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    int clickCount = 0;
    double clickTime = 0;
    // The camera through which the pointer reached the object (null for an overlay canvas).
    Camera* enterEventCamera() const { return pointerCurrentRaycast.camera; }
    Camera* pressEventCamera() const { return pointerPressRaycast.camera; }
};

// Handler interfaces. A component receives an event by deriving from the interface; the event
// goes to the first object up the parent chain that has a handler, and to every handler there.
struct IEventHandler {
    virtual ~IEventHandler() = default;
};
struct IPointerEnterHandler : virtual IEventHandler {
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
struct IPointerExitHandler : virtual IEventHandler {
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
struct IPointerDownHandler : virtual IEventHandler {
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
struct IPointerUpHandler : virtual IEventHandler {
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
struct IPointerClickHandler : virtual IEventHandler {
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
struct IInitializePotentialDragHandler : virtual IEventHandler {
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
struct IBeginDragHandler : virtual IEventHandler {
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct IDragHandler : virtual IEventHandler {
    virtual void OnDrag(PointerEventData& e) = 0;
};
struct IEndDragHandler : virtual IEventHandler {
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
struct ISelectHandler : virtual IEventHandler {
    virtual void OnSelect(BaseEventData& e) = 0;
};
struct IDeselectHandler : virtual IEventHandler {
    virtual void OnDeselect(BaseEventData& e) = 0;
};
struct IUpdateSelectedHandler : virtual IEventHandler {
    // Every frame while selected, before navigation; Use() keeps navigation, submit and cancel
    // away from the selection this frame (a focused text field does).
    virtual void OnUpdateSelected(BaseEventData& e) = 0;
};
struct IMoveHandler : virtual IEventHandler {
    virtual void OnMove(AxisEventData& e) = 0;
};
struct ISubmitHandler : virtual IEventHandler {
    virtual void OnSubmit(BaseEventData& e) = 0;
};
struct ICancelHandler : virtual IEventHandler {
    virtual void OnCancel(BaseEventData& e) = 0;
};

namespace ExecuteEvents {
// Calls `fn` on every component of `target` implementing H; returns whether any did.
template <class H>
bool Execute(GameObject* target, const std::function<void(H&)>& fn);
// The first object from `target` up the parent chain with an active handler H, or null.
template <class H>
GameObject* GetEventHandler(GameObject* target);
// Execute on GetEventHandler<H>(target); returns the object that handled it, or null.
template <class H>
GameObject* ExecuteHierarchy(GameObject* target, const std::function<void(H&)>& fn);
}  // namespace ExecuteEvents

// ---------------------------------------------------------------- layout

// The rectangle of an interface element. The object's Transform stays the authority for
// position, rotation and scale: localPosition is measured from the parent's pivot, and the
// anchored position is localPosition minus the anchor reference point in the parent's rectangle.
class RectTransform : public Component {
  public:
    Vector2 anchorMin() const { return _anchorMin; }
    Vector2 anchorMax() const { return _anchorMax; }
    Vector2 pivot() const { return _pivot; }
    Vector2 sizeDelta() const { return _sizeDelta; }
    void SetAnchorMin(Vector2 v) { _anchorMin = v; }
    void SetAnchorMax(Vector2 v) { _anchorMax = v; }
    // Both anchors at one point of the parent (0..1 per axis).
    void SetAnchors(Vector2 v) { _anchorMin = _anchorMax = v; }
    void SetPivot(Vector2 v) { _pivot = v; }
    void SetSizeDelta(Vector2 v) { _sizeDelta = v; }

    Vector2 anchoredPosition() const;
    void SetAnchoredPosition(Vector2 p);
    // Width and height in own local units, and a setter that keeps the anchors.
    Vector2 size() const;
    void SetSize(Vector2 size);
    // The rectangle in own local space, relative to the pivot (x, y = lower-left corner).
    Rect rect() const;
    // Corners in world space: bottom left, top left, top right, bottom right. Under an overlay
    // canvas world space is screen pixels.
    void GetWorldCorners(std::array<Vector3, 4>& corners) const;
    // Whether a screen point lies inside the rectangle, seen through `camera` (null: the
    // rectangle belongs to an overlay canvas).
    bool ContainsScreenPoint(Vector2 screenPoint, const Camera* camera) const;

    // The RectTransform on `object`, added when missing.
    static RectTransform& Of(GameObject& object);

  private:
    Rect ParentRect() const;
    Vector2 _anchorMin{0.5f, 0.5f};
    Vector2 _anchorMax{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
    Vector2 _sizeDelta{100, 100};
};

namespace RectTransformUtility {
// World point to screen point through `camera`; without a camera the point already is one.
Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world);
// Screen point to world point on the plane z = 0 (overlay: the point itself).
Vector3 ScreenToWorldPoint(const Camera* camera, Vector2 screen);
// Screen point into `rect`'s local space; false when it cannot be mapped.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screen,
                                        const Camera* camera, Vector2& local);
}  // namespace RectTransformUtility

// The root of an interface tree. Needs (and adds) a RectTransform on its object.
class Canvas : public Component {
  public:
    enum class RenderMode { ScreenSpaceOverlay, WorldSpace };
    static constexpr Vector2 kReferenceResolution{1920, 1080};
    static constexpr float kUnitsPerWorldUnit = 100;

    explicit Canvas(RenderMode mode = RenderMode::ScreenSpaceOverlay) : _renderMode(mode) {}

    RenderMode renderMode() const { return _renderMode; }
    // At creation and on every switch: a world canvas's root becomes 1920 x 1080 design units
    // at scale 0.01 (its position stays); an overlay's root is fitted to the screen (position,
    // scale and size), again every frame.
    void SetRenderMode(RenderMode mode);
    // Draw order among canvases of the same kind: higher on top. Overlays draw over the world.
    int sortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    // World canvases: the sorting layer and order within the world pass.
    const std::string& sortingLayerName() const { return _sortingLayerName; }
    void SetSortingLayerName(std::string name) { _sortingLayerName = std::move(name); }
    // World canvases: the camera that draws them (null: the main camera). Not owned.
    Camera* worldCamera() const;
    void SetWorldCamera(Camera* camera);
    // The camera pointer events on this canvas carry: null for an overlay canvas.
    Camera* eventCamera() const;
    // Screen pixels per design unit of an overlay canvas, as of its last refresh; for a world
    // canvas the root's scale.
    float scaleFactor() const;
    // Overlay: fit the root to the current screen now (the interface pass does it every frame).
    void Refresh();

    // Enabled, active canvases in order of enabling.
    static const std::vector<Canvas*>& allCanvases();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    ~Canvas() override;

  private:
    void UpdateWorldDrawer();
    RenderMode _renderMode = RenderMode::ScreenSpaceOverlay;
    int _sortingOrder = 0;
    std::string _sortingLayerName = "Default";
    ComponentRef<Camera> _worldCamera;
    float _scaleFactor = 1;
    std::unique_ptr<WorldDrawer> _drawer;  // world canvases: draws them in the world pass
};

// Alpha and input flags for a subtree. Alpha multiplies down the tree; a group that is not
// interactable disables every selectable below; a group that does not block raycasts hides its
// whole subtree from the pointer. A group with ignoreParentGroups stops the walk up.
class CanvasGroup : public Component {
  public:
    float alpha() const { return _alpha; }
    void SetAlpha(float a) { _alpha = Mathf::Clamp01(a); }
    bool interactable() const { return _interactable; }
    void SetInteractable(bool v) { _interactable = v; }
    bool blocksRaycasts() const { return _blocksRaycasts; }
    void SetBlocksRaycasts(bool v) { _blocksRaycasts = v; }
    bool ignoreParentGroups() const { return _ignoreParentGroups; }
    void SetIgnoreParentGroups(bool v) { _ignoreParentGroups = v; }

    // The combined effect of the enabled groups on `object` and its ancestors.
    static float EffectiveAlpha(const GameObject& object);
    static bool AllowsInteraction(const GameObject& object);
    static bool AllowsRaycasts(const GameObject& object);

  private:
    float _alpha = 1;
    bool _interactable = true;
    bool _blocksRaycasts = true;
    bool _ignoreParentGroups = false;
};

// ---------------------------------------------------------------- graphics

// Something drawn on a canvas. Draws in hierarchy order (later siblings on top), tinted by its
// colour, the selectable transition tint and the canvas groups' alpha.
class Graphic : public Component {
  public:
    Color color() const { return _color; }
    virtual void SetColor(Color c) { _color = c; }
    bool raycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool v) { _raycastTarget = v; }
    // Shared; its colour multiplies the drawn colour and its sprite, when set, replaces an
    // image's own. Null: none.
    const std::shared_ptr<Material>& material() const { return _material; }
    void SetMaterial(std::shared_ptr<Material> m) { _material = std::move(m); }

    RectTransform& rectTransform() const;
    // The nearest canvas up the parent chain, or null.
    Canvas* canvas() const;
    // A colour multiplier from selectable transitions, faded over `duration` (0: at once).
    void CrossFadeColor(Color target, float duration, bool ignoreTimeScale);
    Color transitionTint() const { return _tint; }
    // The colour drawn now: colour x tint, alpha x the canvas groups' alpha.
    Color DrawnColor() const;
    // Whether a screen point hits this graphic (its rectangle).
    virtual bool Raycast(Vector2 screenPoint, const Camera* camera) const;
    // Position in the last interface pass's draw order (-1: not drawn yet).
    int depth() const { return _depth; }

    // Enabled, active graphics.
    static const std::vector<Graphic*>& allGraphics();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    ~Graphic() override;

  protected:
    friend class UiPass;
    // Draws the graphic; `cam` is null for overlay canvases. Called by the interface pass only.
    virtual void Draw(const Camera* cam) {}

  private:
    Color _color = Color::White();
    Color _tint = Color::White();
    bool _raycastTarget = true;
    std::shared_ptr<Material> _material;
    TweenPtr _tintTween;
    int _depth = -1;
};

// A sprite on a rectangle: stretched over it (Simple) or with its borders kept (Sliced).
class Image : public Graphic {
  public:
    enum class Type { Simple, Sliced };
    // Shared. Null draws a plain coloured rectangle.
    const SpritePtr& sprite() const { return _sprite; }
    void SetSprite(SpritePtr s) { _sprite = std::move(s); }
    Type type() const { return _type; }
    void SetType(Type t) { _type = t; }
    // Resizes the rectangle to the sprite's own size in design units (pixels at 100 per unit).
    void SetNativeSize();

  protected:
    void Draw(const Camera* cam) override;

  private:
    SpritePtr _sprite;
    Type _type = Type::Simple;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// A text label. UTF-8 text; with richText, the tags <color=#rrggbb> (or #rrggbbaa), <size=n>
// and <b> and their closing tags change the style of what they enclose. Lines break at "\n"
// and, when wrap is on, at the rectangle's width. Font size in design units.
class Text : public Graphic {
  public:
    const std::string& text() const { return _text; }
    virtual void SetText(std::string text);
    float fontSize() const { return _fontSize; }
    void SetFontSize(float size) { _fontSize = size; }
    TextAnchor alignment() const { return _alignment; }
    void SetAlignment(TextAnchor a) { _alignment = a; }
    bool richText() const { return _richText; }
    void SetRichText(bool v) { _richText = v; }
    bool wrap() const { return _wrap; }
    void SetWrap(bool v) { _wrap = v; }
    float lineSpacing() const { return _lineSpacing; }
    void SetLineSpacing(float v) { _lineSpacing = v; }
    // Best fit: a text wider or taller than its rectangle is drawn smaller, on one line, so that
    // it fits; a text that fits is drawn at its own size.
    bool bestFit() const { return _bestFit; }
    void SetBestFit(bool v) { _bestFit = v; }
    // The size of the text as last drawn, in the element's own units (zero before any drawing).
    Vector2 drawnSize() const { return _drawnSize; }
    // An input field's caret, drawn before character `index` (code points); -1: none.
    int caretIndex() const { return _caretIndex; }
    void SetCaretIndex(int index) { _caretIndex = index; }
    // One line of one style kept within the rectangle's width, as in an input field: what does
    // not fit is left out, from the end, or from the start where the caret would go out of
    // sight, so the line scrolls with the caret.
    bool scrollsInRect() const { return _scrollsInRect; }
    void SetScrollsInRect(bool v) { _scrollsInRect = v; }

    // One styled piece of a line, after the tags are read.
    struct Run {
        std::string text;
        Color color;
        float size = 0;
        bool bold = false;
        bool newLine = false;  // this run starts a new line
    };
    // The text cut into runs with their styles (base colour white; callers tint).
    static std::vector<Run> Parse(const std::string& text, bool richText, float fontSize);

  protected:
    void Draw(const Camera* cam) override;

  private:
    static void ScrollIntoRect(std::string& line, int& caret, float room, const TextStyle& style,
                               DrawSpace space, const Camera* cam);

    std::string _text;
    float _fontSize = 36;
    TextAnchor _alignment = TextAnchor::MiddleCenter;
    bool _richText = true;
    bool _wrap = true;
    float _lineSpacing = 1;
    int _caretIndex = -1;
    bool _scrollsInRect = false;
    bool _bestFit = false;
    Vector2 _drawnSize;
};

// ---------------------------------------------------------------- controls

enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;  // real seconds
};

struct Navigation {
    enum class Mode { None, Horizontal, Vertical, Automatic, Explicit };
    Mode mode = Mode::Automatic;
    // Explicit mode: the neighbours; an empty one stops the move. A neighbour that cannot take
    // the selection now (see Selectable::IsNavigable) is passed over to its own neighbour in the
    // same direction, so one chain serves panels that show and hide.
    ComponentRef<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;
};

// A window's navigation scope: while it is open, keyboard and pad navigation, submit and cancel
// reach only the controls under it. Scopes stack in the order they were opened; the last one
// still open (and active) is the active scope, and a window opened over another covers it.
// Controls under a closed scope take no navigation at all; controls under no scope belong to the
// screen itself, which is the active scope while no scope is open. Code may still select any
// control; the event system then brings the next move back into the active scope.
class NavigationScope : public Component {
  public:
    // Makes this the active scope (again, when it was open already).
    void Open();
    void Close();
    bool isOpen() const { return _open; }

    // The active scope, or null while the screen itself is.
    static NavigationScope* active();
    // The scope `object` belongs to: the nearest enabled one on it or above it, or null.
    static NavigationScope* Of(const GameObject& object);
    // Whether `object` lies in the active scope.
    static bool InActive(const GameObject& object);

    void OnDisable() override;
    ~NavigationScope() override;

  private:
    bool _open = false;
};

// A control that can hold the selection, be navigated to, and shows its state by tinting its
// target graphic (the Graphic on its own object unless set).
class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
  public:
    bool interactable() const { return _interactable; }
    void SetInteractable(bool v);
    // The own flag and every canvas group above allow interaction.
    bool IsInteractable() const;
    ColorBlock colors;
    Navigation navigation;
    Graphic* targetGraphic() const { return _targetGraphic.get(); }
    void SetTargetGraphic(Graphic* g) { _targetGraphic = g; }

    // Active, interactable, and the primary pointer button went down on it and is still held.
    bool IsPressed() const;
    bool IsHighlighted() const;
    SelectionState currentSelectionState() const;

    // Makes this the event system's current selection.
    virtual void Select();
    // The neighbour in a direction (navigation rules), or null.
    Selectable* FindSelectableOnLeft() const;
    Selectable* FindSelectableOnRight() const;
    Selectable* FindSelectableOnUp() const;
    Selectable* FindSelectableOnDown() const;
    // The nearest navigable selectable in the world direction `dir` from this one.
    Selectable* FindSelectable(Vector2 dir) const;
    // Whether keyboard and pad navigation may bring the selection here now: active, enabled and
    // interactable, navigation not None, at least partly on the screen, and in the active
    // navigation scope.
    bool IsNavigable() const;
    // The navigable selectables in reading order (top to bottom, then left to right).
    static std::vector<Selectable*> NavigableInReadingOrder();

    // Enabled, active selectables in order of enabling.
    static const std::vector<Selectable*>& allSelectables();

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;
    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnMove(AxisEventData& e) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    ~Selectable() override;

  protected:
    void EvaluateAndTransition(bool instant = false);
    virtual void DoStateTransition(SelectionState state, bool instant);
    bool hasSelection() const { return _hasSelection; }

  private:
    bool _interactable = true;
    bool _isPointerInside = false;
    bool _isPointerDown = false;
    bool _hasSelection = false;
    ComponentRef<Graphic> _targetGraphic;
};

// A selectable that fires onClick for a primary-button click or a submit.
class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  public:
    UiEvent<> onClick;
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;

  private:
    void Press();
    Routine FinishSubmit(float seconds);
};

// A one-line text input. Selecting it (pointer, navigation or Select) starts editing: typed
// UTF-8 text goes in at the caret, with the input method's composition shown there; Backspace,
// Delete, Left, Right, Home and End edit and move; Ctrl+V pastes the clipboard's text as one
// line; Return ends the edit (onEndEdit), Escape ends it too and restores the text of the
// edit's start. Leaving the selection ends the edit. While editing the field takes the
// keyboard's navigation, submit and cancel input; a pad's d-pad and stick still navigate, and
// Tab still steps on (see EventSystem). A password shows one dot per character.
class InputField : public Selectable,
                   public IUpdateSelectedHandler,
                   public IPointerClickHandler,
                   public ISubmitHandler {
  public:
    enum class ContentType { Standard, IntegerNumber, Password };

    const std::string& text() const { return _text; }
    // Sets the text (cut to the limit) and fires onValueChanged when it changed.
    void SetText(std::string text);
    // Sets the text without firing onValueChanged.
    void SetTextWithoutNotify(std::string text);
    // 0: no limit. Counted in characters (code points).
    int characterLimit() const { return _characterLimit; }
    void SetCharacterLimit(int limit);
    ContentType contentType() const { return _contentType; }
    void SetContentType(ContentType t) { _contentType = t; }
    // The label showing the text, and the graphic shown while the text is empty. Not owned.
    Text* textComponent() const { return _textComponent.get(); }
    void SetTextComponent(Text* t) { _textComponent = t; }
    Graphic* placeholder() const { return _placeholder.get(); }
    void SetPlaceholder(Graphic* g) { _placeholder = g; }
    // Where typing goes on once this field is full (a number typed over two fields): the field
    // that fills takes its next field the selection, and what did not fit goes on in it. Not
    // owned; null: none.
    InputField* overflowField() const { return _overflowField.get(); }
    void SetOverflowField(InputField* next) { _overflowField = next; }

    bool isFocused() const { return _focused; }
    int caretPosition() const { return _caret; }  // in characters
    const std::string& compositionString() const { return _composition; }
    void ActivateInputField();
    void DeactivateInputField();

    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnUpdateSelected(BaseEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;
    void LateUpdate() override;
    void OnDisable() override;

  private:
    friend struct InputFieldAccess;
    void Insert(const std::string& utf8);
    void Paste();
    void Backspace();
    void Delete();
    void UpdateLabel();
    bool Accepts(char32_t c) const;

    std::string _text;
    std::string _textAtStart;
    std::string _composition;
    int _characterLimit = 0;
    int _caret = 0;
    bool _focused = false;
    bool _caretVisible = true;
    double _caretBlinkStart = 0;
    ContentType _contentType = ContentType::Standard;
    ComponentRef<Text> _textComponent;
    ComponentRef<Graphic> _placeholder;
    ComponentRef<InputField> _overflowField;
};

// ---------------------------------------------------------------- event system

// The scene's router of interface input: the current selection, pointer raycasts and events,
// navigation ("Navigate"), submit ("Submit") and cancel ("Cancel") to the selection. Works in
// its own Update. The last enabled one is `current`.
//
// Keys and pads stay in the active navigation scope (see NavigationScope): moves go only to
// navigable controls; a selection outside the active scope gets no submit or cancel, and the
// next move selects the scope's first navigable control in reading order. Tab and Shift+Tab
// step through the scope's navigable controls in reading order, also out of a field being
// edited.
class EventSystem : public Component {
  public:
    static EventSystem* current();

    GameObject* currentSelectedGameObject() const { return _selected.get(); }
    GameObject* firstSelectedGameObject() const { return _firstSelected.get(); }
    void SetFirstSelectedGameObject(GameObject* o) { _firstSelected = o; }
    // Deselects the previous object (its IDeselectHandler), then selects `selected` (its
    // ISelectHandler). A call made from inside a select or deselect handler is ignored.
    void SetSelectedGameObject(GameObject* selected);
    bool alreadySelecting() const { return _selecting; }

    // "Navigate", "Submit" and "Cancel" come from this player input's action set (not owned);
    // without one, from a built-in set: arrows, WASD, the left stick and the d-pad; Enter, Space
    // and the south button; Escape and the east button.
    void SetActionInput(PlayerInput* input);

    bool sendNavigationEvents = true;
    float pixelDragThreshold = 10;
    float moveRepeatDelay = 0.5f;  // real seconds before a held direction repeats
    float moveRepeatRate = 0.1f;   // real seconds between repeats

    // Whether the pointer is over a raycast target now (a fresh raycast at its position).
    bool IsPointerOverGameObject() const;
    // Every raycast target under a screen point, topmost first.
    std::vector<RaycastResult> RaycastAll(Vector2 screenPosition) const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;
    ~EventSystem() override;

  private:
    struct ButtonState {
        PointerEventData data;
        bool pressed = false;
        ObjectRef press, click, drag;  // what took the press, the click and the drag
    };
    InputActionSet& ActionSet();
    void ProcessPointer();
    void ProcessButton(ButtonState& state, bool down, bool up, const RaycastResult& hit);
    void ProcessDrag(ButtonState& state);
    void HandleEnterExit(GameObject* newEnter);
    void ProcessNavigation();
    void ProcessTab();
    void EnterActiveScope();
    void DeselectIfSelectionChanged(GameObject* pressed);

    ObjectRef _selected;
    ObjectRef _firstSelected;
    bool _selecting = false;
    std::array<ButtonState, 3> _buttons;
    ObjectRef _hoverTarget;
    ObjectRef _lastPress;
    ComponentRef<PlayerInput> _actionInput;
    std::unique_ptr<InputActionSet> _defaultActions;
    std::vector<ObjectRef> _hovered;
    Vector2 _lastPointer;
    bool _hasLastPointer = false;
    MoveDirection _heldDir = MoveDirection::None;
    double _nextMoveTime = 0;
};

// ---------------------------------------------------------------- template implementations

template <class H>
bool ExecuteEvents::Execute(GameObject* target, const std::function<void(H&)>& fn) {
    if (!target) return false;
    ObjectRef alive(target);
    bool any = false;
    // Handlers may add components; take the list first.
    std::vector<Component*> list;
    for (auto& c : target->components()) list.push_back(c.get());
    for (Component* c : list) {
        if (!alive) break;
        auto* h = dynamic_cast<H*>(c);
        if (!h || !c->isActiveAndEnabled()) continue;
        fn(*h);
        any = true;
    }
    return any;
}

template <class H>
GameObject* ExecuteEvents::GetEventHandler(GameObject* target) {
    for (GameObject* o = target; o; o = o->parent()) {
        for (auto& c : o->components())
            if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) return o;
    }
    return nullptr;
}

template <class H>
GameObject* ExecuteEvents::ExecuteHierarchy(GameObject* target, const std::function<void(H&)>& fn) {
    GameObject* handler = GetEventHandler<H>(target);
    if (handler) Execute<H>(handler, fn);
    return handler;
}

}  // namespace engine
