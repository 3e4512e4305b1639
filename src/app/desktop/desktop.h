#pragma once
// The desktop front end: a window on the game's world, drawn with OpenGL, with sound and the
// mouse, touch and keyboard feeding the world's input.

#include "app/start_options.h"

namespace throng {

// Opens the window, then the world as every front end does, and runs until the window closes;
// returns the exit code (2 without a display). The scene files' component kinds are known.
int runDesktop(const StartOptions& options);

} // namespace throng
