/*
 * Routes each sound call by kind to one of three child players, and builds the object tree that
 * holds them. Play, SetVolume and the other calls go through PlayerOf, and a null player turns the
 * call into nothing. Awake decides whether a router becomes Instance or removes itself, so the
 * builder attaches the router before the sheets and players.
 */
#include "sound/sound_manager.h"

void SoundManager::Awake() {
    if (!Instance) {
        Instance = this;
        engine::DontDestroyOnLoad(gameObject());
        return;
    }
    // Look-ups by name see only active objects: hidden, the copy can no longer be found and
    // kept by a caller that would hold it past its removal.
    gameObject().SetActive(false);
    engine::Destroy(gameObject());
}

void SoundManager::OnDestroy() {
    // A later copy being removed must not clear the pointer to the router still in use.
    if (Instance == this) Instance = nullptr;
}

SoundPlayer* SoundManager::PlayerOf(SoundKind kind) const {
    // With Instance null, as after the first router's removal, an object uses its own players.
    const SoundManager* router = Instance && Instance != this ? Instance : this;
    switch (kind) {
        case SoundKind::BGM:
            return router->playerBGM;
        case SoundKind::SE:
            return router->playerSE;
        case SoundKind::VOICE:
            return router->playerVOICE;
    }
    // Reached by a value cast from outside the enum, which the callers then ignore.
    return nullptr;
}

void SoundManager::Play(SoundKind kind, const std::string& str) {
    if (auto* p = PlayerOf(kind)) p->Play(str);
}

void SoundManager::SetVolume(SoundKind kind, std::int32_t vol) {
    if (auto* p = PlayerOf(kind)) p->SetVolume(vol);
}

engine::CueStatus SoundManager::GetStatus(SoundKind kind) {
    auto* p = PlayerOf(kind);
    return p ? p->GetStatus() : engine::CueStatus::Error;
}

void SoundManager::SetLoop(SoundKind kind, bool loop) {
    if (auto* p = PlayerOf(kind)) p->SetLoop(loop);
}

void SoundManager::Stop(SoundKind kind) {
    if (auto* p = PlayerOf(kind)) p->Stop();
}

void SoundManager::Pause(SoundKind kind, const std::string& str) { Play(kind, str); }

void SoundManager::SetMute(SoundKind kind, std::int32_t vol) { SetVolume(kind, vol); }

engine::GameObject& CreateSoundManagerObject(const std::string& sheetFolder,
                                             const std::string& soundFolder) {
    auto& root = engine::GameObject::Create("SoundManager");
    // The router first: a later copy hides its object before anything below it wakes.
    auto& router = root.AddComponent<SoundManager>();
    auto& sheets = root.AddComponent<engine::CueSheetList>();
    sheets.sheetFolder = sheetFolder.empty() ? GAME_ASSET_DIR "/sound" : sheetFolder;
    sheets.soundFolder = soundFolder.empty() ? GAME_BUILD_ASSET_DIR "/sound" : soundFolder;
    sheets.sheets = {"bgm.json", "se.json", "cat.json"};
    router.cueSheets = &sheets;
    auto makePlayer = [&](const char* name) {
        // The source goes on before the player, because SoundPlayer::Awake looks it up on the same
        // object.
        auto& object = engine::GameObject::Create(name, &root);
        object.AddComponent<engine::CueSource>();
        return &object.AddComponent<SoundPlayer>();
    };
    router.playerBGM = makePlayer("BGM");
    router.playerSE = makePlayer("SE");
    router.playerVOICE = makePlayer("VOICE");
    return root;
}
