#pragma once
// The how-to-play book: nine pages that slide sideways, one in view at a time, with a page
// counter and a cat voice at every turn. Pages sit at the local y -50 of their parent; turns
// move them in world units, so the book must hang on a world canvas (100 design units per world
// unit) centred on the world origin.
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class HowToPlayDialog : public Dialog {
  public:
    // Scene data: the page counter, the pages in page order (entry p - 1 is page p), and the
    // owner of the scene's action set.
    engine::ComponentRef<engine::Text> pageText;
    std::int32_t currentPage = 1;
    std::int32_t maxPage = 9;
    std::vector<engine::ObjectRef> obj;
    engine::ComponentRef<engine::PlayerInput> actionInput;

    void Awake() override;
    void Start() override;
    void Update() override;

    // Page 1 in view, the others waiting to its right; turns allowed.
    void FormatPage();
    // Turn to the next or the previous page; dropped while a turn runs. No wrap-around.
    void MoveRight();
    void MoveLeft();
    // Writes "current　/　max" into the counter.
    void ChangePage();

    bool pageMovePermit() const { return _pageMovePermit; }

  private:
    void Turn(int direction);
    engine::GameObject* Page(int page) const;

    float _movePointY = -0.5f;
    // Owned by actionInput's set, which lives in the same scene.
    engine::InputAction* _key = nullptr;
    engine::InputAction* _cancel = nullptr;
    engine::InputAction* _cancel2 = nullptr;
    bool _pageMovePermit = false;
};
