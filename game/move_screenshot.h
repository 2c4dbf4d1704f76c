#pragma once
// The small "screenshot saved" notice of the play screen. MoveUp slides it into view at the
// world point (6.5, -4.5) of the main camera, keeps it there 2 s and slides it out to
// (6.5, -6); a new slide stops the one under way and starts from where the notice is.
// The notice may sit on an overlay canvas: world points are carried to screen points through
// the main camera.
#include "engine/core/core.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

class MoveScreenshot : public engine::Component {
  public:
    static constexpr engine::Vector3 kShown{6.5f, -4.5f, 0};
    static constexpr engine::Vector3 kHidden{6.5f, -6.0f, 0};

    void Awake() override;
    void MoveUp();
    // Does nothing.
    void MoveDoun() {}

    // Where a world point of the main camera lies for this notice's transform.
    engine::Vector3 Place(engine::Vector3 world) const;

  private:
    engine::ComponentRef<engine::Image> _image;
    engine::SequencePtr _sequence;
};
