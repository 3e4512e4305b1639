#pragma once
// The desktop front end: a window on the game's world, drawn with OpenGL, with sound and the
// mouse, touch and keyboard feeding the world's input.

namespace throng {

// Parses the desktop flags and runs until the window closes; returns the exit code (2 for a bad
// flag or no display). `registerKinds` makes the scene files' component kinds known.
int runDesktop(int argc, char** argv, void (*registerKinds)());

} // namespace throng
