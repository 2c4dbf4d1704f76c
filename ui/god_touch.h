#pragma once
// A static reader that turns the primary pointer into one phase per read: the first touch on
// phones, the primary mouse button everywhere else. A touch that begins on the interface is
// screened out for its whole life; a mouse press that begins on the interface and is released on
// it ends without Ended. Reads are meant to happen once per frame; the mouse-mode position reads
// read the phase again (with its side effects). Positions are screen pixels (lower-left origin),
// world and viewport results are scaled by 100. Without an event system nothing counts as over
// the interface; without a main camera the world and viewport reads give zero. Main thread only.
#include "engine/core/math.h"
#include "engine/input/input.h"

enum class GodPhase { None = -1, Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

class GodTouch {
  public:
    GodTouch() = delete;

    // Platform flags, set from the build target before first use: touch mode on the phone
    // players, mouse mode (IsEditor) everywhere else.
    static bool IsAndroid;
    static bool IsIOS;
    static bool IsEditor;

    static inline engine::Vector3 prebPosition;  // mouse at the last Began; delta reference
    static inline engine::Vector3 endPosition;   // mouse at the last Ended
    static inline bool touch = false;            // a press or touch is being followed
    static inline bool touchUI = false;          // it began over the interface
    static inline engine::TouchPhase touchPhase = engine::TouchPhase::Began;  // last touch read

    // Never Stationary or Canceled.
    static GodPhase GetPhase();
    static engine::Vector3 GetPosition();
    static engine::Vector3 GetEndPosition();
    static engine::Vector3 GetWorldPosition();
    static engine::Vector3 GetWorldEndPosition();
    static engine::Vector3 GetViewPosition();
    static engine::Vector3 GetViewEndPosition();
    static engine::Vector3 GetDeltaPosition();
};
