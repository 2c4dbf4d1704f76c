#pragma once
// The controller of the play screen: drop cursor with the held and preview cats, the drop and
// refill cycle, the per-frame erase and score scan with combos, milestones, the box shake,
// the top-score fetch at start and the end of play.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

class Block;
class ButtonAction;
class GameOver;
class MenuDialog;
class MoveScreenshot;
class ComboUI;
class CustomParticleManager;
class DeviceButtonImage;
class OuterManager;
class ReceiveItem;
class RoomInformation;
class SaveData;
class Score;
class SoundManager;
class StageShake;
class WeekMonthScore;
class GameStart;
struct GetScoreData;
template <class Reply>
struct ServerResult;

// The drop cursor; child 0 is the guide line.
class StageCursor : public engine::Component {
  public:
    void Start() override;
    void SetLineEnable(bool show);

  private:
    engine::ComponentRef<engine::SpriteRenderer> sr;
};

// The start banner: two parts that slide in and out.
class GameStart : public engine::Component {
  public:
    std::function<void(bool)> complete;

    void Awake() override;
    void Game();

  private:
    engine::ComponentRef<engine::CanvasGroup> group;
    engine::ObjectRef game;
    engine::ObjectRef start;
};

// The box that shakes.
class StageShake : public engine::Component {
  public:
    engine::Vector3 originalPosition;
    void Start() override;
    void Shake();
};

class GameManager : public engine::Component {
  public:
    // Scene references (all objects of the same scene).
    ButtonAction* forcusSelectButton = nullptr;
    bool isRunning = false;
    StageCursor* cursor = nullptr;
    engine::GameObject* nextFrame = nullptr;
    Score* scoreStr = nullptr;
    std::vector<engine::Template> blocks;
    std::vector<engine::Template> blocks2;
    std::vector<engine::Template> blocks3;
    OuterManager* outerManager = nullptr;
    ComboUI* comboUI = nullptr;
    WeekMonthScore* _weekTopScore = nullptr;
    WeekMonthScore* _monthTopScore = nullptr;
    DeviceButtonImage* deviceButton1 = nullptr;
    DeviceButtonImage* deviceButton2 = nullptr;
    DeviceButtonImage* deviceButton3 = nullptr;
    // The result picture: receives the screen captured at the end of play.
    engine::Image* image = nullptr;
    engine::PlayerInput* actionInput = nullptr;
    GameOver* gameOverPop = nullptr;
    ::MenuDialog* menuDialog = nullptr;
    MoveScreenshot* moveScreenshot = nullptr;

    float currentComboTime = 0;
    float comboTime = 6;
    // Nothing uses it.
    std::vector<Block*> checkSkipBlockList;
    float currentDataSendTime = 5;
    float dataSendTime = 5;
    // A room feed's list: its content rectangle, the row template (a ReceiveItem), the rows and
    // the room's best scores. Scene data that nothing reads.
    engine::RectTransform* listContent = nullptr;
    engine::Template itemPrefabData;
    std::vector<ReceiveItem*> receiveItemList;
    RoomInformation* roomInfo = nullptr;

    // Results of the current frame's scan.
    std::int32_t check_total = 0;
    std::int32_t check_blockCount = 0;
    float check_timeRate = 0;
    std::int32_t check_blockNo = 0;
    std::int32_t check_blockLv = 0;
    std::int32_t check_catCount = 0;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void OnMove(const engine::InputAction::CallbackContext& context);
    void BlockCreate(const engine::InputAction::CallbackContext& context);
    void BlockShake(const engine::InputAction::CallbackContext& context);

    void Move();
    void MouseMove();
    void BlockFall();
    engine::Routine LightStart();
    std::int32_t GetBlockKind();
    engine::Routine GameStartRoutine();
    void OnChangeDeviceTypeHandler();

    void BlockCheck();
    void StageEffectCheck();
    void StartEffect();
    void BlockShakeButton();
    void GetRanking();

    // The end of play. GameOverCheck stops play for good once the scan has seen a cat on the
    // sensor; the screen is captured at the end of that frame into `image`, and one frame
    // later the game is stored, uploaded and the result dialog is filled.
    void GameOverCheck();
    engine::Routine CaptureResultScreenShot();
    engine::Routine GameOverPopStart();
    // The centred 16:9 block of `texture`, sized from the current screen (Screen::width() x
    // Screen::height()). A new texture; `texture` is left as it was.
    engine::Texture2D TrimmingTexture(const engine::Texture2D& texture) const;
    void SetRanking();
    // The play time as minutes ":" seconds, each at least two digits.
    std::string GetGameTime() const;
    static std::string GameTimeText(float seconds);
    // Nothing: play on a room needs no check of its own.
    void RoomCheck() {}

    // The pause menu: opens it unless play is over or it is already open.
    void MenuButton(const engine::InputAction::CallbackContext& context);
    void MenuDialog();

    // Screenshots into the desktop folder, during play and after the game is over; one file
    // is written at a time.
    void CaptureScreenShot();
    void CaptureScreenShot(const engine::InputAction::CallbackContext& context);
    void ResultCaptureScreenShot();

    // Read by tests and the result screen.
    std::int64_t score() const { return _score; }
    std::int32_t combo() const { return _combo; }
    std::int32_t maxCombo() const { return _maxCombo; }
    float gameTime() const { return _gameTime; }
    std::int32_t blockCount() const { return _blockCount; }
    std::int32_t cucumberCount() const { return _cucumberCount; }
    std::int32_t eraseBlockCount() const { return _eraseBlockCount; }
    std::int32_t shakeCount() const { return _shakeCount; }
    std::int32_t createPermit() const { return _createPermit; }
    bool isGameOver() const { return _gameOver; }
    std::int32_t gameOverBlockKind() const { return _gameOverBlockKind; }
    engine::GameObject* heldCat() const { return _next[0]; }
    engine::GameObject* previewCat() const { return _next[1]; }
    const std::array<std::int32_t, 9>& catLevels() const { return _catLv; }
    std::int64_t weekScore() const { return _weekScore; }
    std::int64_t monthScore() const { return _monthScore; }
    bool weekCheck() const { return _weekCheck; }
    bool monthCheck() const { return _monthCheck; }
    bool isCreatingScreenShot() const { return _isCreatingScreenShot; }
    bool praised(std::size_t milestone) const {
        return milestone < _praise.size() && _praise[milestone];
    }

    static constexpr std::array<std::int64_t, 10> kPraiseScore = {
        5000, 10000, 20000, 30000, 50000, 100000, 200000, 300000, 500000, 1000000};

  private:
    engine::GameObject& MakePiece(std::int32_t index, engine::Vector3 at);
    void PlaceCursor(float x);
    void OnRanking(const ServerResult<GetScoreData>& result);
    void OnMenuClosed();
    engine::Routine PrintScreenInternal();

    engine::ComponentRef<engine::Camera> _cam;
    engine::ComponentRef<SoundManager> _soundManager;
    engine::ComponentRef<CustomParticleManager> _customParticleManager;
    engine::ComponentRef<StageShake> _stageShake;
    engine::ComponentRef<GameStart> _gameStart;
    engine::ComponentRef<SaveData> _saveData;
    engine::InputAction* _menukey = nullptr;
    int _deviceListener = 0;

    std::int32_t _allCatCount = 0;
    std::array<engine::GameObject*, 2> _next{};
    engine::Vector2 _nextBlockPosition;
    std::int32_t _createPermit = 2;
    float _moveMin = -6.1f, _moveMax = 6.1f;
    bool _gameOver = false;
    engine::Vector2 _move;
    engine::Vector2 _mousePosition;
    std::int64_t _score = 0;
    float _gameTime = 0;
    std::int32_t _combo = 0;
    std::int32_t _maxCombo = 0;
    std::int32_t _blockCount = 0;
    std::int32_t _eraseBlockCount = 0;
    std::int32_t _cucumberCount = 0;
    std::int32_t _shakeCount = 0;
    std::int32_t _gameOverBlockKind = 0;
    float _itemHight = 0;  // height of a room feed row; nothing reads it
    std::array<std::int64_t, 10> _praiseScore{};
    std::array<bool, 10> _praise{};
    std::int32_t _praiseNo = 0;
    bool _weekCheck = false, _monthCheck = false;
    std::int64_t _weekScore = 0, _monthScore = 0;
    std::array<std::int32_t, 9> _catLv{};
    bool _isCreatingScreenShot = false;
    bool _menuOpen = false;  // from opening the pause menu until its close listener ran
};
