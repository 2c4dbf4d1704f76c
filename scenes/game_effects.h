#pragma once
// The play screen's spectators, effects and drifting background, for the scene builder.

class OuterManager;

// Builds from the table game_effects.json, as root objects of the scene being built (1920 x 1080
// design screen, camera half-height 5.4, the box centred):
//   - "Spectators": the OuterManager with its six spectator cats on the floor left and right of
//     the box and on its right wall, each with a soft shadow that mimics its pose;
//   - "CustomParticleManager": the erase effect templates and the three celebration effects;
//   - "BackGroundMove": decoration layers drifting above the box.
// Registers the spectator characters ("spectator_1" .. "spectator_6") and the sorting layers
// "Player" and "UI Over" on first use.
void BuildSpectatorsAndEffects();

// The spectator group of the loaded scene, or null.
OuterManager* FindOuterManager();
