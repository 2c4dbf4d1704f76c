#pragma once
// The play screen "2_Game", loaded for real on the headless engine with a fresh save store and
// driven by scripted input. Without a server the top-score fetch fails at once (a closed port).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/store/store.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/offline_scenes.h"
#include "support/temp_folder.h"

class GameSceneFixture : public EngineFixture {
  protected:
    TempFolder folder{"game-scene"};
    const std::filesystem::path dir = folder.path();
    GameManager* gm = nullptr;

    void SetUp() override {
        EngineFixture::SetUp();
        PrepareOfflineScenes(dir);
        BeforeLoad();
        engine::SceneManager::LoadSceneNow(kGameScene);
        engine::GameObject* o = engine::GameObject::Find("GameManager");
        ASSERT_NE(o, nullptr);
        gm = o->GetComponent<GameManager>();
        ASSERT_NE(gm, nullptr);
    }
    void TearDown() override {
        // Every fixed-name lookup of the scenes and windows found its object: a misspelt name
        // fails here.
        EXPECT_EQ(engine::GameObject::lookupMisses(), std::vector<std::string>{});
        EngineFixture::TearDown();
        engine::LocalClock::SetFixed(std::nullopt);
        engine::SaveStore::Close();
    }
    // After the process state is set up, before the scene loads (a server goes up here).
    virtual void BeforeLoad() {}

    // Runs frames until the start banner has handed over (about 3.2 s).
    void UntilRunning() {
        for (int i = 0; i < 400 && !gm->isRunning; ++i) Frames(1);
        ASSERT_TRUE(gm->isRunning);
    }
    // A piece of `kind` made from the scene's template under the controller, as the play loop does.
    Block& Piece(int kind, engine::Vector3 at) {
        engine::GameObject& o = engine::Instantiate(
            gm->blocks3.at(static_cast<std::size_t>(kind - 1)), at, &gm->gameObject());
        return *o.GetComponent<Block>();
    }
    static void Press(engine::Key k) {
        engine::ScriptedInput::PressKey(k);
        Frames(1);
        engine::ScriptedInput::ReleaseKey(k);
        Frames(1);
    }
};
