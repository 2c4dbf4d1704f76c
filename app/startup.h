#pragma once
#include "app/options.h"

// Sets up every service from the options, loads the first scene and runs until the window
// closes or the frame count is reached. Returns the process exit code.
int RunGame(const ProgramOptions& options);
