#pragma once
// The shop button's component: a placeholder on the button with no behaviour of its own yet.
#include "engine/core/core.h"

class ShopButton : public engine::Component {
  public:
    void Start() override {}
};
