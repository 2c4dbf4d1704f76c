#pragma once
// Windows both scenes open, each built by one builder.
#include "engine/core/core.h"

class ConfirmationDialog;

// The yes/no question "ConfirmationDialog" on `canvas`; whoever asks sets its heading and
// question when it opens. No is under the cursor, the safe answer.
ConfirmationDialog& BuildConfirmation(engine::GameObject& canvas);
