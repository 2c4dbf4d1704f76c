#pragma once
// A headless engine on the virtual clock (exactly 1/60 s a frame), reset around every test.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/time/time.h"

class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Engine::Configure({.headless = true, .virtualClock = true});
        engine::Engine::ResetForTests();
    }
    void TearDown() override { engine::Engine::ResetForTests(); }

    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::Engine::RunFrame();
    }
    // Loads a scene made by `build` at once, as the program's first scene load does.
    static void LoadScene(const std::string& name, std::function<void()> build) {
        engine::SceneManager::Register(name, std::move(build));
        engine::SceneManager::LoadSceneNow(name);
    }
};
