/*
 * Builds the spectators, particle effects and drifting background of the play screen from one
 * layout table. The layout supplies the named objects; the Wire functions then look them up, add
 * the behaviour components and fill those components' pointers. Skeletons are kept in the engine's
 * registry under their names, so a later build of the scene finds them there. Erase effects are
 * handed over as templates, while the celebration effects are built straight onto objects of the
 * scene.
 */
#include "scenes/game_effects.h"

#include <array>
#include <string>

#include "engine/anim/anim.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "game/effects.h"
#include "ui/layout.h"

using engine::Color;
using engine::GameObject;
using engine::ParticleSettings;
using engine::ParticleSystem;

namespace {

// Must stay the same as the layout's object name that WireSpectators uses, or FindOuterManager
// finds nothing.
constexpr const char* kSpectators = "Spectators";

// Pastel party colours for tinted particles.
const std::vector<Color> kPalette = {
    {1.00f, 0.62f, 0.75f, 1}, {1.00f, 0.86f, 0.35f, 1}, {0.55f, 0.90f, 0.75f, 1},
    {0.55f, 0.78f, 1.00f, 1}, {0.78f, 0.65f, 1.00f, 1}, {1.00f, 0.72f, 0.50f, 1},
};

engine::SpritePtr Art(const std::string& name) { return engine::Sprites::Get(name); }

void RegisterSpectators() {
    // All six are registered together, so finding the first stands for the whole set and spares
    // loading them again.
    if (engine::SkeletonData::Find("spectator_1")) return;
    const std::string path = std::string(GAME_ASSET_DIR) + "/anim/spectator.json";
    // The same animation file is loaded six times; only the sprite prefix differs, such as
    // "spectators/spectator_3_" for the third cat.
    for (int n = 1; n <= 6; ++n) {
        const std::string prefix = "spectators/spectator_" + std::to_string(n) + "_";
        // A missing or broken file is reported by the loader; the cats then stay empty.
        auto data = engine::SkeletonData::LoadFile(path, prefix);
        // A failed load still registers an empty skeleton, so each of the six names exists
        // afterwards.
        engine::SkeletonData::Register("spectator_" + std::to_string(n),
                                       data ? std::move(*data) : engine::SkeletonData{});
    }
}

// Each spectator gets its shadow, a flattened, mirrored copy of its pose under its feet that moves
// with it, drawn just below it and placed just before it.
void WireSpectators(const layout::Objects& table) {
    GameObject& group = table["Spectators"];
    auto& manager = group.AddComponent<OuterManager>();
    // The cats are collected before any shadow is made. Shadows become children of the same group,
    // so walking the live list would change it underfoot and treat shadows as cats.
    std::vector<GameObject*> cats;
    for (const auto& child : group.children()) cats.push_back(child.get());
    for (GameObject* cat : cats) {
        auto& look = *cat->GetComponent<engine::SkeletonRenderer>();
        const float scale = cat->transform().localScale().x;
        GameObject& shadow = GameObject::Create(cat->name() + "Shadow", &group);
        shadow.transform().SetSiblingIndex(cat->transform().GetSiblingIndex());
        shadow.transform().SetLocalPosition(cat->transform().localPosition());
        // The negative height mirrors the pose and 0.16 flattens it: a cat at scale 0.5 gets a
        // shadow scale of (0.5, -0.08, 1).
        shadow.transform().SetLocalScale({scale, -scale * 0.16f, 1});
        auto& shadowLook = shadow.AddComponent<engine::SkeletonRenderer>();
        shadowLook.SetSortingLayerName(look.sortingLayerName());
        shadowLook.SetSortingOrder(look.sortingOrder() - 1);
        shadowLook.material().SetColor({0.24f, 0.14f, 0.10f, 0.22f});
        shadow.AddComponent<SkeletonMimic>().skeletonMesh = &look;
        // Only cats are listed here, in the layout's child order; shadows just follow through
        // their mimic.
        manager.anime.push_back(&cat->AddComponent<OuterAnime>());
    }
}

// ---- particle effects

ParticleSystem& AddSystem(GameObject& o, CustomParticle& effect, ParticleSettings s) {
    auto& system = o.AddComponent<ParticleSystem>(std::move(s));
    // The effect keeps plain pointers to its systems, in the order they were added. The systems
    // sit on the effect's own object or its children.
    effect.particle.push_back(&system);
    return system;
}

// A cat vanishing: a soft puff, little clouds, paws and hearts hopping out, sparkles.
engine::Template EraseEffect() {
    return {"EraseEffect", [](GameObject& root) {
                auto& effect = root.AddComponent<CustomParticle>();

                ParticleSettings pops;
                pops.duration = 0.1f;
                pops.bursts = {{0, 6}};
                // At up to 0.9 s these outlast the puff (0.45), smoke (0.55) and sparkles (0.5).
                // Keep it so: this system's stop action destroys the root, and the other parts are
                // its children and would be cut short.
                pops.lifetime = {0.6f, 0.9f};
                pops.speed = {2.5f, 4.0f};
                pops.direction = 90;
                pops.spread = 150;
                pops.gravity = 7;
                pops.size = {0.32f, 0.48f};
                pops.spin = {-180, 180};
                pops.rotation = {-20, 20};
                pops.growTime = 0.25f;
                pops.endSize = 0.6f;
                pops.fadeOut = 0.35f;
                pops.sprites = {Art("effects/particle_paw"), Art("effects/particle_heart"),
                                Art("effects/particle_star")};
                // The longest-lived part removes the whole effect when everything has faded.
                pops.stopAction = engine::ParticleStopAction::Destroy;
                pops.sortingOrder = 2;
                AddSystem(root, effect, pops);

                ParticleSettings puff;
                puff.duration = 0.1f;
                puff.bursts = {{0, 1}};
                // Equal ends make the range a fixed value. The single puff always has the same
                // life and size, and only its rotation varies.
                puff.lifetime = {0.45f, 0.45f};
                puff.speed = {0, 0};
                puff.size = {1.1f, 1.1f};
                puff.rotation = {0, 360};
                puff.growTime = 0.35f;
                puff.endSize = 1.55f;
                puff.fadeOut = 0.6f;
                puff.colors = {{1, 1, 1, 0.9f}};
                puff.sprites = {Art("effects/erase_puff")};
                AddSystem(GameObject::Create("Puff", &root), effect, puff);

                // Starts as a copy, so the puff's sprite, colour, duration and random rotation
                // carry over. A change to those above changes the smoke too.
                ParticleSettings smoke = puff;
                smoke.bursts = {{0, 5}};
                smoke.lifetime = {0.4f, 0.55f};
                smoke.speed = {1.2f, 2.0f};
                smoke.spread = 360;
                smoke.drag = 3;
                smoke.size = {0.45f, 0.6f};
                smoke.growTime = 0.3f;
                smoke.endSize = 0.4f;
                smoke.fadeOut = 0.5f;
                AddSystem(GameObject::Create("Smoke", &root), effect, smoke);

                ParticleSettings sparkles;
                sparkles.duration = 0.1f;
                sparkles.bursts = {{0, 8}};
                sparkles.lifetime = {0.3f, 0.5f};
                sparkles.speed = {1.0f, 3.0f};
                sparkles.spread = 360;
                sparkles.drag = 2;
                sparkles.size = {0.2f, 0.35f};
                sparkles.spin = {-90, 90};
                sparkles.growTime = 0.3f;
                sparkles.endSize = 0;
                sparkles.fadeOut = 0.3f;
                sparkles.colors = kPalette;
                sparkles.sprites = {Art("effects/sparkle")};
                sparkles.sortingOrder = 3;
                AddSystem(GameObject::Create("Sparkles", &root), effect, sparkles);
            }};
}

// A celebration part on `o`: confetti and stars thrown from where it stands towards `direction`.
CustomParticle& StageEffect(GameObject& o, float direction, float spread, bool fromCentre) {
    auto& effect = o.AddComponent<CustomParticle>();

    ParticleSettings confetti;
    confetti.duration = 0.2f;
    // The centre throws fewer pieces at lower speed, since its callers' spread of 360 sends them
    // all round; the side cannons throw more, faster, within a cone.
    confetti.bursts = {{0, fromCentre ? 30 : 40}};
    confetti.lifetime = {1.8f, 2.4f};
    confetti.speed = fromCentre ? engine::MinMax{4, 8} : engine::MinMax{6, 13};
    confetti.direction = direction;
    confetti.spread = spread;
    confetti.gravity = 6;
    confetti.drag = 1.2f;
    confetti.size = {0.18f, 0.28f};
    confetti.rotation = {0, 360};
    confetti.spin = {-540, 540};
    confetti.growTime = 0.1f;
    confetti.fadeOut = 0.25f;
    confetti.colors = kPalette;
    confetti.sprites = {Art("effects/confetti")};
    confetti.sortingOrder = 5;
    AddSystem(o, effect, confetti);

    ParticleSettings stars;
    stars.duration = 0.2f;
    // Two volleys, the second 0.12 s later and still inside the 0.2 s duration: 18 + 8 = 26 stars
    // from the centre, 10 + 4 = 14 from a side.
    stars.bursts = {{0, fromCentre ? 18 : 10}, {0.12f, fromCentre ? 8 : 4}};
    stars.lifetime = {1.2f, 1.8f};
    stars.speed = fromCentre ? engine::MinMax{3, 7} : engine::MinMax{5, 11};
    stars.direction = direction;
    stars.spread = fromCentre ? 360 : spread;
    stars.gravity = 3;
    stars.drag = 1.5f;
    stars.size = {0.35f, 0.6f};
    stars.spin = {-200, 200};
    stars.growTime = 0.15f;
    stars.endSize = 0.5f;
    stars.fadeOut = 0.3f;
    stars.sprites = {Art("effects/particle_star"), Art("effects/particle_heart"),
                     Art("effects/sparkle")};
    // One above the confetti's 5, so stars are drawn over it.
    stars.sortingOrder = 6;
    AddSystem(o, effect, stars);
    return effect;
}

// The side cannons aim at 68 and 112, each 22 degrees off the centre's 90, so the pair is
// symmetrical; change both together. The manager receives the effects' game objects, not their
// components.
void WireParticles(const layout::Objects& table) {
    auto& manager = table["CustomParticleManager"].AddComponent<CustomParticleManager>();
    // By level; the game erases with level 2, the lower levels share the same look.
    manager.eraseBlock = {EraseEffect(), EraseEffect(), EraseEffect()};
    // Order of play: the centre first, then the left cannon, then the right one.
    manager.stageParticle = {
        &StageEffect(table["StageParticleLeft"], 68, 50, false).gameObject(),
        &StageEffect(table["StageParticleCenter"], 90, 360, true).gameObject(),
        &StageEffect(table["StageParticleRight"], 112, 50, false).gameObject(),
    };
}

// ---- background

// A row of motifs above the box; each shows for part of the 4 s drift (see BackGroundMove).
void WireBackground(const layout::Objects& motifs) {
    GameObject& o = motifs["BackGroundMove"];
    // One material is shared by all layers, so the 0.55 opacity is set in a single place. Each
    // child in the layout needs a SpriteRenderer to receive it.
    auto faint = engine::Material::Create("BackGroundMove");
    faint->SetColor({1, 1, 1, 0.55f});
    for (const auto& layer : o.children())
        layer->GetComponent<engine::SpriteRenderer>()->SetSharedMaterial(faint);
    auto& move = o.AddComponent<BackGroundMove>();
    // Looks a motif up by its layout name. It holds the table by reference and is used only within
    // this function.
    auto look = [&motifs](const std::string& name) {
        return &motifs.Get<engine::SpriteRenderer>(name);
    };
    move.cat1 = look("Heart");
    move.cat2_1 = look("PawA");
    move.cat2_2 = look("PawB");
    move.cat3 = {look("StarA"), look("SparkleA"), look("StarB"), look("SparkleB")};
    // Takes all children in layout order, apart from the named motifs above.
    for (std::size_t i = 0; i < o.children().size(); ++i) move.pic.push_back(o.children()[i].get());
}

}  // namespace

void BuildSpectatorsAndEffects() {
    // Sorting layers and skeletons are registered before the layout is built, so objects created
    // from it can refer to them by name. The wiring comes last because it needs those objects to
    // exist.
    engine::SortingLayer::Add("Player");
    engine::SortingLayer::Add("UI Over");
    RegisterSpectators();
    const layout::Objects table = layout::Build(layout::Load("game_effects.json"));
    WireBackground(table);
    WireSpectators(table);
    WireParticles(table);
}

OuterManager* FindOuterManager() {
    // Searched afresh on each call, as the group belongs to the scene and goes with it. The
    // component is added by WireSpectators, so BuildGame calls this after
    // BuildSpectatorsAndEffects.
    GameObject* o = GameObject::Find(kSpectators);
    return o ? o->GetComponent<OuterManager>() : nullptr;
}
