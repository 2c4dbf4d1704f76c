// Navigation scopes and which controls keyboard and pad navigation may reach.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/platform/screen.h"
#include "engine/ui/ui.h"

namespace engine {

namespace {
// Open scopes, the oldest first.
std::vector<NavigationScope*>& OpenScopes() {
    // Holds raw pointers, so closing, disabling and destroying a scope each take it out.
    static std::vector<NavigationScope*> list;
    return list;
}

// Whether any part of the control's rectangle lies on the screen: a panel parked out of sight
// keeps its controls active but must not take the selection.
bool OnScreen(const Selectable& s) {
    const auto* rt = s.GetComponent<RectTransform>();
    if (!rt) return true;
    const Canvas* canvas = s.gameObject().GetComponentInParent<Canvas>();
    const Camera* camera = canvas ? canvas->eventCamera() : nullptr;
    std::array<Vector3, 4> corners;
    rt->GetWorldCorners(corners);
    // Starts inside out, so the first corner sets all four bounds.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const Vector3& c : corners) {
        const Vector2 p = RectTransformUtility::WorldToScreenPoint(camera, c);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    // Touching the edge is not enough: on a screen 1280 wide, a panel from 1280 to 1600 counts as
    // off.
    return x1 > 0 && y1 > 0 && x0 < w && y0 < h;
}
}  // namespace

void NavigationScope::Open() {
    auto& l = OpenScopes();
    // Opening an open scope again moves it to the top without a second entry.
    std::erase(l, this);
    l.push_back(this);
    _open = true;
}

void NavigationScope::Close() {
    std::erase(OpenScopes(), this);
    _open = false;
}

void NavigationScope::OnDisable() { Close(); }

NavigationScope::~NavigationScope() { std::erase(OpenScopes(), this); }

// The scope opened last that is still active and enabled; null when there is none.
NavigationScope* NavigationScope::active() {
    const auto& l = OpenScopes();
    for (auto it = l.rbegin(); it != l.rend(); ++it)
        if ((*it)->isActiveAndEnabled()) return *it;
    return nullptr;
}

// The nearest enabled scope on the object or its ancestors, whether open or not.
NavigationScope* NavigationScope::Of(const GameObject& object) {
    for (const GameObject* o = &object; o; o = o->parent())
        if (auto* s = o->GetComponent<NavigationScope>(); s && s->enabled()) return s;
    return nullptr;
}

// With no scope active both sides must be null, so objects outside any enabled scope can be
// reached, while those in an enabled but unopened one cannot.
bool NavigationScope::InActive(const GameObject& object) { return Of(object) == active(); }

bool Selectable::IsNavigable() const {
    return isActiveAndEnabled() && IsInteractable() && navigation.mode != Navigation::Mode::None &&
           NavigationScope::InActive(gameObject()) && OnScreen(*this);
}

std::vector<Selectable*> Selectable::NavigableInReadingOrder() {
    std::vector<Selectable*> list;
    for (Selectable* s : allSelectables())
        if (s->IsNavigable()) list.push_back(s);
    auto centre = [](const Selectable* s) {
        const auto* rt = s->GetComponent<RectTransform>();
        const Rect r = rt ? rt->rect() : Rect{};
        return s->transform().TransformPoint({r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0});
    };
    std::stable_sort(list.begin(), list.end(), [&](const Selectable* a, const Selectable* b) {
        const Vector3 pa = centre(a), pb = centre(b);
        // Higher rows come first. Centres at nearly the same height form one row, read from left
        // to right: (5, 100), (2, 100) and (0, 80) become x = 2, 5, 0.
        if (std::fabs(pa.y - pb.y) > 1e-3f) return pa.y > pb.y;
        return pa.x < pb.x;
    });
    return list;
}

}  // namespace engine
