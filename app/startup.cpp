#include "app/startup.h"

#include <cstdlib>
#include <filesystem>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/log/log.h"
#include "engine/net/http.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"

namespace {
constexpr const char* kAppName = "pawsdrop";

// The CA that signs our local server's certificate: the option, else $PAWSDROP_CA_FILE, else
// the certificate the local server made in the data folder, if there is one.
std::string CaFile(const ProgramOptions& options) {
    if (!options.caFile.empty()) return options.caFile;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("PAWSDROP_CA_FILE"); env && *env) return env;
    const std::string local = engine::Platform::DataPath(kAppName) + "/server-cert.pem";
    std::error_code ec;
    // With the error_code overload a failed lookup does not throw; it counts as no certificate.
    // Only this fallback path is checked for existence here.
    return std::filesystem::exists(local, ec) ? local : std::string();
}
}  // namespace

int RunGame(const ProgramOptions& options) {
    engine::Engine::Configure({.headless = options.headless, .virtualClock = options.headless});
    if (options.seed) engine::Random::InitState(*options.seed);
    if (!options.serverUrl.empty()) LogTest::SetServerUrlSetting(options.serverUrl);

    engine::HttpSettings http = engine::HttpClient::settings();
    http.extraCaFile = CaFile(options);
    engine::HttpClient::Configure(http);

    if (!options.saveFile.empty())
        engine::SaveStore::Open(options.saveFile);
    else
        engine::SaveStore::OpenDefault(kAppName);

    engine::Renderer::Install();
    if (!engine::Renderer::Open({.title = "Paws Drop",
                                 .width = 1600,
                                 .height = 900,
                                 .fullScreen = options.fullScreen})) {
        engine::Log::UserError("no window could be opened; try --headless");
        return 1;
    }
    engine::Input::Install();

    ShowDebugOverlay(options.debugOverlay);
    RegisterScenes();
    engine::Engine::SetStartupHook(LogTest::Init);
    const std::string first = options.scene.empty() ? std::string(kFirstScene) : options.scene;
    if (!engine::SceneManager::IsRegistered(first)) {
        engine::Log::UserError("no scene named " + first);
        return 2;
    }
    engine::SceneManager::LoadSceneNow(first);
    engine::Engine::Run(options.frames);

    int code = 0;
    if (!options.capturePath.empty()) {
        auto frame = engine::Renderer::CaptureScreen();
        if (!frame || !frame->WritePNG(options.capturePath)) {
            engine::Log::UserError("could not write the frame to " + options.capturePath);
            code = 1;
        }
    }
    engine::SceneManager::UnloadAll();
    engine::Renderer::Close();
    engine::SaveStore::Close();
    return code;
}
