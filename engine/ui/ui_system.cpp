// The interface's engine system, the canvas tree walk and raycasts.
#include <algorithm>

#include "engine/core/engine.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace engine {

namespace ui_internal {

namespace {
struct UiSystem : EngineSystem {
    bool registered = false;
    void BeginFrame() override {
        // Overlays follow the window's size before anything reads a rectangle this frame.
        for (Canvas* c : Canvas::allCanvases()) c->Refresh();
    }
};
}  // namespace

void EnsureSystem() {
    static UiSystem s;
    if (!s.registered) {
        s.registered = true;
        Engine::AddSystem(&s);
        // Interface overlays go on top of the other overlay painters of order 0.
        Renderer::AddOverlayPainter([] { DrawOverlays(); }, 100);
    }
}

Camera* CameraFor(const Canvas& canvas) {
    if (Camera* c = canvas.worldCamera()) return c;
    return Camera::main();
}

std::vector<Canvas*> RootCanvases() {
    std::vector<Canvas*> roots;
    for (Canvas* c : Canvas::allCanvases()) {
        if (!c->isActiveAndEnabled()) continue;
        bool nested = false;
        for (GameObject* p = c->gameObject().parent(); p && !nested; p = p->parent())
            for (auto* other : p->GetComponents<Canvas>())
                nested = nested || other->isActiveAndEnabled();
        if (!nested) roots.push_back(c);
    }
    std::stable_sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
        const bool ao = a->renderMode() == Canvas::RenderMode::ScreenSpaceOverlay;
        const bool bo = b->renderMode() == Canvas::RenderMode::ScreenSpaceOverlay;
        if (ao != bo) return !ao;
        return a->sortingOrder() < b->sortingOrder();
    });
    return roots;
}

namespace {
// Runs twice a frame over every interface object (drawing and the pointer), so it reads the
// component list in place rather than collecting it.
void Walk(GameObject& o, int& depth, const std::function<void(Graphic&)>& visit) {
    if (!o.activeSelf()) return;
    for (std::size_t i = 0; i < o.components().size(); ++i) {
        auto* g = dynamic_cast<Graphic*>(o.components()[i].get());
        if (!g || !g->enabled()) continue;
        UiPass::SetDepth(*g, depth++);
        visit(*g);
    }
    // Children may change during a visit only through deferred removal; index loop stays safe.
    for (std::size_t i = 0; i < o.children().size(); ++i) Walk(*o.children()[i], depth, visit);
}
}  // namespace

void ForEachGraphic(Canvas& canvas, const std::function<void(Graphic&)>& visit) {
    if (!canvas.isActiveAndEnabled()) return;
    int depth = 0;
    Walk(canvas.gameObject(), depth, visit);
}

std::vector<RaycastResult> Raycast(Vector2 screen) {
    std::vector<RaycastResult> hits;
    const auto roots = RootCanvases();
    for (std::size_t ci = 0; ci < roots.size(); ++ci) {
        Canvas& canvas = *roots[ci];
        Camera* cam = canvas.eventCamera();
        const bool world = canvas.renderMode() == Canvas::RenderMode::WorldSpace;
        if (world && !cam) continue;
        ForEachGraphic(canvas, [&](Graphic& g) {
            // The rectangle first: few graphics are under the pointer, and the canvas groups
            // are looked up the whole parent chain.
            if (!g.raycastTarget()) return;
            if (!g.Raycast(screen, cam)) return;
            if (!CanvasGroup::AllowsRaycasts(g.gameObject())) return;
            RaycastResult r;
            r.gameObject = &g.gameObject();
            r.graphic = &g;
            r.camera = cam;
            r.screenPosition = screen;
            r.sortingOrder = canvas.sortingOrder();
            // Canvases later in the back-to-front list are on top of earlier ones.
            r.depth = static_cast<int>(ci) * 1'000'000 + g.depth();
            hits.push_back(r);
        });
    }
    std::sort(hits.begin(), hits.end(),
              [](const RaycastResult& a, const RaycastResult& b) { return a.depth > b.depth; });
    return hits;
}

}  // namespace ui_internal
}  // namespace engine
