/*
 * Holds cue names in two component types through static members alone, so reading one needs no
 * object in a scene.
 */
#pragma once
// Cue names kept as constants. The call sites write their cue names themselves.
#include <string>

#include "engine/core/core.h"

class SoundData : public engine::Component {
  public:
    static constexpr const char* TitleBGM = "pawsdropjazz_bluesA_20240403demo";
    static constexpr const char* StartGame = "pawsdrop_SE_cat_merge1";
    static constexpr const char* Credit = "pawsdrop_SE_cat_merge2";
    // Same cue as StartGame, as Cat2 is to Credit; each pair must be edited together to stay
    // alike.
    static constexpr const char* Cat = "pawsdrop_SE_cat_merge1";
    static constexpr const char* Cat2 = "pawsdrop_SE_cat_merge2";
    static constexpr const char* Decide = "pawsdropSE_click1";
    static constexpr const char* Cancel = "pawsdropSE_01_cancelA";
    static constexpr const char* TitleKeyMove = "pawsdropSE_01_decideB";
};

class SoundName : public engine::Component {
  public:
    // Writable, unlike the constants above: an assignment changes the name for the whole program.
    static inline std::string SE_decide = "SE_system_decide_00";
    static inline std::string SE_cancel = "SE_system_decide_00";
};
