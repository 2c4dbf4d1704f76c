// GameManager: the end of play (result capture, record, upload, result dialog), the pause
// menu and screenshots.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "engine/log/log.h"
#include "engine/platform/screen.h"
#include "engine/time/time.h"
#include "game/game_manager.h"
#include "game/game_over.h"
#include "game/menu_dialog.h"
#include "game/move_screenshot.h"
#include "globals/bridge.h"
#include "globals/save_data.h"
#include "online/server_request.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"

using Kind = SoundManager::SoundKind;

namespace {
// The cast drops the fraction, so 59.9 s counts as 59; the local record, the upload and the
// displayed time share this rounding and agree.
std::int32_t WholeSeconds(float seconds) { return static_cast<std::int32_t>(seconds); }
}  // namespace

// ---------------- game over ----------------

void GameManager::GameOverCheck() {
    // Each call made while _gameOver is set starts another capture, and with it another record and
    // another upload, so it has to be reached once per finished game.
    if (!_gameOver) return;
    isRunning = false;
    StartCoroutine(CaptureResultScreenShot());
}

engine::Routine GameManager::CaptureResultScreenShot() {
    // The screen is read only after the frame has ended, so that the picture holds a completely
    // drawn frame.
    co_await engine::EndOfFrame();
    if (std::optional<engine::Texture2D> screen = engine::Renderer::CaptureScreen()) {
        // The cropped picture sits behind a shared pointer because the sprite receives it too, and
        // this local is gone when the routine ends.
        auto cropped = std::make_shared<engine::Texture2D>(TrimmingTexture(*screen));
        cropped->Apply();
        const engine::Rect whole{0, 0, static_cast<float>(cropped->width()),
                                 static_cast<float>(cropped->height())};
        if (image) image->SetSprite(engine::Sprite::Create(cropped, whole, {0, 0}, 100));
    }
    // Without a picture the result still has to be stored and shown.
    StartCoroutine(GameOverPopStart());
}

// Cuts the centred 16:9 part out of a screen picture, for the result image as well as for saved
// screenshots. A screen that is already 16:9 keeps its full size. Fractions of a pixel are dropped
// when the block size becomes an integer.
engine::Texture2D GameManager::TrimmingTexture(const engine::Texture2D& texture) const {
    const float w = static_cast<float>(engine::Screen::width());
    const float h = static_cast<float>(engine::Screen::height());
    int blockWidth = 0, blockHeight = 0;
    if (w == 1920.0f && h == 1080.0f) {
        blockWidth = 1920;
        blockHeight = 1080;
    } else {
        const float r = h / w;
        // Taller screens keep their width and lose rows. For 1280 x 1024, r is 0.8, the height
        // becomes 1080 / (1920 / 1280) = 720, and y below is (1024 - 720) / 2 = 152.
        if (r > 0.5625f) {  // taller than 16:9
            blockWidth = static_cast<int>(w);
            blockHeight = static_cast<int>(1080.0f / (1920.0f / w));
        } else if (r < 0.5625f) {  // wider than 16:9
            // Wider screens keep their height and lose columns. For 2560 x 1080, r is about 0.42,
            // the width becomes 1080 / 1080 * 1920 = 1920, and x below is (2560 - 1920) / 2 = 320.
            blockWidth = static_cast<int>(h / 1080.0f * 1920.0f);
            blockHeight = static_cast<int>(h);
        } else {
            blockWidth = static_cast<int>(w);
            blockHeight = static_cast<int>(h);
        }
    }
    // The block size comes from the screen but is centred in the texture, so the texture must be
    // at least as large as the block; a smaller one would give negative offsets.
    const int x = (texture.width() - blockWidth) / 2;
    const int y = (texture.height() - blockHeight) / 2;
    engine::Texture2D out(blockWidth, blockHeight);
    out.SetPixels(0, 0, blockWidth, blockHeight, texture.GetPixels(x, y, blockWidth, blockHeight));
    out.Apply();
    return out;
}

// Stores the game locally, sends it to the server and then opens the result dialog. None of these
// steps waits for a server reply, and a missing save object or dialog skips only its own step.
engine::Routine GameManager::GameOverPopStart() {
    co_await engine::NextFrame();
    SaveDataUnit unit;
    unit.blockKind = Bridge::blockKindSelectNo;
    unit.score = _score;
    unit.playtime = WholeSeconds(_gameTime);
    unit.maxCombo = _maxCombo;
    unit.blockCount = _blockCount;
    unit.eraseBlockCount = _eraseBlockCount;
    unit.cucumberCount = _cucumberCount;
    unit.shakeCount = _shakeCount;
    if (SaveData* save = _saveData.get()) save->SetSaveData(unit);
    SetRanking();
    if (gameOverPop) gameOverPop->ShowDialog(_score, GetGameTime(), _gameOverBlockKind, _catLv);
}

// Sends the same counters as the local record, each turned into decimal text, together with the
// player and the version text. The play time goes out as whole seconds, not as the mm:ss text of
// the dialog.
void GameManager::SetRanking() {
    RankingData data;
    data.playerID = std::to_string(Bridge::playerID);
    data.block = std::to_string(Bridge::blockKindSelectNo);
    data.score_data = std::to_string(_score);
    data.play_time = std::to_string(WholeSeconds(_gameTime));
    data.max_combo = std::to_string(_maxCombo);
    data.create_block = std::to_string(_blockCount);
    data.erase_block = std::to_string(_eraseBlockCount);
    data.cucumber = std::to_string(_cucumberCount);
    data.shake = std::to_string(_shakeCount);
    data.ver = Bridge::ver;
    ServerRequest::Send(gameObject(), data, {});  // the reply is not read; nothing is retried
}

std::string GameManager::GetGameTime() const { return GameTimeText(_gameTime); }

std::string GameManager::GameTimeText(float seconds) {
    const std::int32_t s = WholeSeconds(seconds);
    char text[32];
    // Minutes are not carried into hours and may grow past two digits: 125.9 s gives 02:05, 3725 s
    // gives 62:05 and 6000 s gives 100:00.
    std::snprintf(text, sizeof text, "%02d:%02d", s / 60, s % 60);
    return text;
}

// ---------------- pause menu ----------------

void GameManager::MenuButton(const engine::InputAction::CallbackContext& context) {
    // Only the performed phase counts; callbacks for other phases of the same input action are
    // ignored.
    if (context.performed()) MenuDialog();
}

// The class is written ::MenuDialog below because inside GameManager the plain name means this
// method.
void GameManager::MenuDialog() {
    ::MenuDialog* menu = menuDialog;
    // A finished game belongs to the result dialog, and a menu that is already open must not be
    // opened and announced by its sound a second time.
    if (_gameOver || !menu || menu->GetDialogOpen()) return;
    isRunning = false;
    _menuOpen = true;
    if (SoundManager* sm = _soundManager.get()) sm->Play(Kind::SE, "pawsdropSE_click2");
    menu->OpenDialog();
    // The listener is replaced on each opening and ignores the result, so play resumes however the
    // menu reports its closing. It holds this manager by pointer, which must therefore still exist
    // when the menu calls it.
    menu->FixDialog = [this](Dialog::DialogResult) { OnMenuClosed(); };
    if (menu->playTime) menu->playTime->SetText(GetGameTime());
}

void GameManager::OnMenuClosed() {
    if (forcusSelectButton) forcusSelectButton->Select();
    _menuOpen = false;
    isRunning = true;
}

// ---------------- screenshots ----------------

void GameManager::CaptureScreenShot() { StartCoroutine(PrintScreenInternal()); }

void GameManager::CaptureScreenShot(const engine::InputAction::CallbackContext& context) {
    if (context.performed()) CaptureScreenShot();
}

void GameManager::ResultCaptureScreenShot() { CaptureScreenShot(); }

engine::Routine GameManager::PrintScreenInternal() {
    // GameOverCheck clears isRunning, so _gameOver has to be tested as well; with isRunning alone
    // the result screen could not be captured.
    if (!_gameOver && !isRunning) co_return;  // not during the banner or the pause menu
    co_await engine::EndOfFrame();
    if (SoundManager* sm = _soundManager.get()) sm->Play(Kind::SE, "screenshot");
    if (moveScreenshot) moveScreenshot->MoveUp();
    // The sound and the notice come before this test, so a request made while a picture is being
    // written still gets its feedback but no second file. Nothing suspends between the test and
    // the setting of the flag, so two requests in one frame cannot both pass.
    if (_isCreatingScreenShot) co_return;
    _isCreatingScreenShot = true;
    co_await engine::NextFrame();

    const std::string folder = Bridge::desktopDirectoryPath + "/";
    // JPEG data goes under a ".jpg" name: viewers and upload forms refuse a ".png" that is not.
    const std::string path =
        folder + engine::LocalClock::Format(engine::LocalClock::Now(), "yy-MM-dd_HH-mm-ss") +
        ".jpg";
    // With an error code the call does not throw; a folder that could not be made shows up later
    // as a failed write.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool written = false;
    if (std::optional<engine::Texture2D> screen = engine::Renderer::CaptureScreen())
        written = TrimmingTexture(*screen).WriteJPG(path, 75);
    // A file that could not be written is not waited for: later requests must work again.
    std::function<bool()> fileReady = [&path, written] {
        return !written || std::filesystem::exists(path);
    };
    // The condition holds path by reference, which works because path lives in this routine until
    // the wait is over. If nothing was written, it is true at once.
    co_await engine::WaitUntil(fileReady);
    // Each way past the setting of the flag ends here; a return added in between would block later
    // screenshots.
    _isCreatingScreenShot = false;
}
