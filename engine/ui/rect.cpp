// Rectangles, canvases and canvas groups.
#include <algorithm>

#include "engine/platform/screen.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace engine {

// ---------------------------------------------------------------- RectTransform

RectTransform& RectTransform::Of(GameObject& object) {
    // Reuses the component if there is one and adds it otherwise, so callers always get a
    // reference, but a lookup may change the object.
    if (auto* r = object.GetComponent<RectTransform>()) return *r;
    return object.AddComponent<RectTransform>();
}

Rect RectTransform::ParentRect() const {
    GameObject* p = gameObject().parent();
    // Without a parent, or with a parent that has no RectTransform, the parent rectangle is empty,
    // and anchors then add nothing to size or position.
    if (!p) return {};
    auto* r = p->GetComponent<RectTransform>();
    return r ? r->rect() : Rect{};
}

Vector2 RectTransform::size() const {
    const Rect pr = ParentRect();
    return {pr.width * (_anchorMax.x - _anchorMin.x) + _sizeDelta.x,
            pr.height * (_anchorMax.y - _anchorMin.y) + _sizeDelta.y};
}

// Solves size() for _sizeDelta against the parent's present size. With stretched anchors the
// result still changes when the parent does.
void RectTransform::SetSize(Vector2 s) {
    const Rect pr = ParentRect();
    _sizeDelta = {s.x - pr.width * (_anchorMax.x - _anchorMin.x),
                  s.y - pr.height * (_anchorMax.y - _anchorMin.y)};
}

Rect RectTransform::rect() const {
    const Vector2 s = size();
    // The origin is the pivot: a width of 100 with a pivot of 0.25 runs from -25 to 75.
    return {-_pivot.x * s.x, -_pivot.y * s.y, s.x, s.y};
}

namespace {
// Where the pivot would sit for an anchored position of zero, in the parent's local space.
Vector2 AnchorReference(const Rect& parent, Vector2 aMin, Vector2 aMax, Vector2 pivot) {
    // The pivot picks a point between the anchors: anchors 0.2 and 0.6 with pivot 0.5 give 0.4,
    // which in a parent from -100 and 200 wide lies at -20.
    const float ax = aMin.x + (aMax.x - aMin.x) * pivot.x;
    const float ay = aMin.y + (aMax.y - aMin.y) * pivot.y;
    return {parent.x + parent.width * ax, parent.y + parent.height * ay};
}
}  // namespace

// Nothing is stored; the value is derived from the local position, so it shifts when the parent's
// size, the anchors or the pivot change while the transform stays put.
Vector2 RectTransform::anchoredPosition() const {
    const Vector3 p = transform().localPosition();
    const Vector2 ref = AnchorReference(ParentRect(), _anchorMin, _anchorMax, _pivot);
    return {p.x - ref.x, p.y - ref.y};
}

void RectTransform::SetAnchoredPosition(Vector2 a) {
    const Vector2 ref = AnchorReference(ParentRect(), _anchorMin, _anchorMax, _pivot);
    Vector3 p = transform().localPosition();
    // The z coordinate is carried over, as only x and y are anchored.
    transform().SetLocalPosition({a.x + ref.x, a.y + ref.y, p.z});
}

// The order is fixed, as callers index it: lower left, upper left, upper right, lower right in
// local space. Rotation or a negative scale can change which is lowest on screen.
void RectTransform::GetWorldCorners(std::array<Vector3, 4>& corners) const {
    const Rect r = rect();
    const Transform& t = transform();
    corners[0] = t.TransformPoint({r.x, r.y, 0});
    corners[1] = t.TransformPoint({r.x, r.y + r.height, 0});
    corners[2] = t.TransformPoint({r.x + r.width, r.y + r.height, 0});
    corners[3] = t.TransformPoint({r.x + r.width, r.y, 0});
}

bool RectTransform::ContainsScreenPoint(Vector2 screen, const Camera* camera) const {
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*this, screen, camera, local))
        return false;
    const Rect r = rect();
    // The low edges count as inside and the high ones do not, so a point on the border of two
    // adjoining rectangles hits only one.
    return local.x >= r.x && local.x < r.x + r.width && local.y >= r.y && local.y < r.y + r.height;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect,
                                                              Vector2 screen, const Camera* camera,
                                                              Vector2& local) {
    // The point is moved into local space, so rotated and scaled rectangles can be tested as plain
    // upright ones.
    const Vector3 world = ScreenToWorldPoint(camera, screen);
    const Vector3 l = rect.transform().InverseTransformPoint(world);
    local = {l.x, l.y};
    return true;
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* camera, Vector3 world) {
    // No camera means an overlay canvas, whose world units are screen pixels because of the
    // placement done in Canvas::Refresh.
    if (!camera) return {world.x, world.y};
    const Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
}

Vector3 RectTransformUtility::ScreenToWorldPoint(const Camera* camera, Vector2 screen) {
    if (!camera) return {screen.x, screen.y, 0};
    Vector3 w = camera->ScreenToWorldPoint({screen.x, screen.y, 0});
    // Interface hits are worked out on the plane z = 0.
    w.z = 0;
    return w;
}

// ---------------------------------------------------------------- Canvas

namespace {
std::vector<Canvas*>& Canvases() {
    static std::vector<Canvas*> list;
    return list;
}
}  // namespace

const std::vector<Canvas*>& Canvas::allCanvases() { return Canvases(); }

void Canvas::Awake() {
    RectTransform::Of(gameObject());
    ui_internal::EnsureSystem();
    // Applies the stored mode again to set up the layout and the world drawer that depend on it.
    SetRenderMode(_renderMode);
}

void Canvas::OnEnable() {
    auto& l = Canvases();
    // Guards against a second entry if OnEnable runs again.
    if (std::find(l.begin(), l.end(), this) == l.end()) l.push_back(this);
    UpdateWorldDrawer();
}

void Canvas::OnDisable() {
    std::erase(Canvases(), this);
    UpdateWorldDrawer();
}

Canvas::~Canvas() {
    std::erase(Canvases(), this);
    // The renderer was given a raw pointer, so it has to let go before _drawer is destroyed.
    if (_drawer) Renderer::RemoveWorldDrawer(_drawer.get());
}

// Brings the drawer in line with the mode and active state. It does nothing when they already
// agree, so it can be called after any change to either.
void Canvas::UpdateWorldDrawer() {
    const bool want = _renderMode == RenderMode::WorldSpace && isActiveAndEnabled();
    if (want && !_drawer) {
        _drawer = ui_internal::MakeWorldDrawer(*this);
        Renderer::AddWorldDrawer(_drawer.get());
    } else if (!want && _drawer) {
        // Unregistering comes before reset, or the renderer would be left with a dangling pointer.
        Renderer::RemoveWorldDrawer(_drawer.get());
        _drawer.reset();
    }
}

Camera* Canvas::worldCamera() const { return _worldCamera.get(); }
void Canvas::SetWorldCamera(Camera* camera) { _worldCamera = camera; }

Camera* Canvas::eventCamera() const {
    // Null tells the conversions in RectTransformUtility to treat screen pixels as world
    // coordinates.
    if (_renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
    return ui_internal::CameraFor(*this);
}

void Canvas::SetRenderMode(RenderMode mode) {
    _renderMode = mode;
    auto& r = RectTransform::Of(gameObject());
    if (mode == RenderMode::WorldSpace) {
        r.SetAnchors({0.5f, 0.5f});
        r.SetPivot({0.5f, 0.5f});
        r.SetSizeDelta(kReferenceResolution);
        // One reference unit becomes 1 / kUnitsPerWorldUnit of a world unit, so layouts keep their
        // design numbers in the world.
        const float s = 1.0f / kUnitsPerWorldUnit;
        transform().SetLocalScale({s, s, 1});
    }
    // The drawer is updated after _renderMode is set, since it decides from that field.
    UpdateWorldDrawer();
    Refresh();
}

float Canvas::scaleFactor() const {
    // In world space the scale comes from the transform, parents included; _scaleFactor is not
    // used there.
    if (_renderMode == RenderMode::WorldSpace) return transform().lossyScale().x;
    return _scaleFactor;
}

void Canvas::Refresh() {
    if (_renderMode != RenderMode::ScreenSpaceOverlay) return;
    // At least one pixel, so that a zero screen size cannot make the scale zero and the division
    // below invalid.
    const float w = static_cast<float>(std::max(1, Screen::width()));
    const float h = static_cast<float>(std::max(1, Screen::height()));
    // Match height: the design height always fills the screen's height.
    _scaleFactor = h / kReferenceResolution.y;
    auto& r = RectTransform::Of(gameObject());
    r.SetAnchors({0.5f, 0.5f});
    r.SetPivot({0.5f, 0.5f});
    // Size times scale covers the screen exactly: at a scale of 1.5, a 1920 by 1080 screen gives a
    // canvas of 1280 by 720 units.
    r.SetSizeDelta({w / _scaleFactor, h / _scaleFactor});
    // The pivot is central, so half the screen size puts the lower left corner at pixel 0, 0.
    transform().SetLocalPosition({w * 0.5f, h * 0.5f, 0});
    transform().SetLocalRotation(0);
    transform().SetLocalScale({_scaleFactor, _scaleFactor, 1});
}

// ---------------------------------------------------------------- CanvasGroup

namespace {
// Visits the enabled groups on the object and then on each ancestor, up to the root or to an
// object with a group that ignores its parents.
template <class F>
void ForEachGroupUp(const GameObject& object, F&& f) {
    for (const GameObject* o = &object; o; o = o->parent()) {
        bool stop = false;
        for (auto* g : o->GetComponents<CanvasGroup>()) {
            if (!g->enabled()) continue;
            f(*g);
            // The stop takes effect after the whole object is done, so other groups beside the
            // ignoring one still count.
            stop = stop || g->ignoreParentGroups();
        }
        if (stop) return;
    }
}
}  // namespace

float CanvasGroup::EffectiveAlpha(const GameObject& object) {
    // Group alphas multiply: 0.5 inside 0.5 gives 0.25, and no group at all gives 1.
    float a = 1;
    ForEachGroupUp(object, [&](const CanvasGroup& g) { a *= g.alpha(); });
    return a;
}

bool CanvasGroup::AllowsInteraction(const GameObject& object) {
    // One refusing group is enough; with no groups the answer is yes.
    bool ok = true;
    ForEachGroupUp(object, [&](const CanvasGroup& g) { ok = ok && g.interactable(); });
    return ok;
}

bool CanvasGroup::AllowsRaycasts(const GameObject& object) {
    bool ok = true;
    ForEachGroupUp(object, [&](const CanvasGroup& g) { ok = ok && g.blocksRaycasts(); });
    return ok;
}

}  // namespace engine
