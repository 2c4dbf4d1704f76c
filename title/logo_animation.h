#pragma once
// The start-up logo overlay of the title: a full-screen backdrop with the logo in front of it.
// It covers the title from its first frame. On the first title visit of the run it shows the
// logo for 3 s, fades it out over 1 s, waits 1 s, fades the backdrop out over 1 s and then
// reports; on later visits it disappears at once. Nothing the player does shortens it.
#include <functional>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

class LogoAnimation : public engine::Component {
  public:
    enum class LogoAnimationResult { OK = 0, Cancel = 1 };

    // Scene data: the backdrop's group (the root of the overlay) and the logo's group (below it).
    engine::ComponentRef<engine::CanvasGroup> allData;
    engine::ComponentRef<engine::CanvasGroup> logoData;
    // Told Cancel when the sequence has ended (first visit), or at once inside LogoAnemeStart
    // on later visits. Empty at creation; set by the title controller.
    std::function<void(LogoAnimationResult)> FixDialog;

    // Shows both layers and makes them stop the pointer.
    void Awake() override;
    // Called once per title load with Bridge.logo: false runs the sequence, true hides at once.
    void LogoAnemeStart(bool logo);

  private:
    engine::Routine GameStart();
    engine::Routine BackgroundEnd();
    void Report();
};
