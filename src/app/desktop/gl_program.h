#pragma once
// Shader programs for both contexts the front end draws through. Sources are written in GLSL that
// reads the same under "#version 330 core" and "#version 300 es"; each gets the line that fits
// the current context.

#include "app/desktop/gl.h"

#include <string>

namespace throng {

// "#version 300 es\n" on an OpenGL ES context, "#version 330 core\n" on a desktop one.
const char* shaderVersion();

// A program from two shader sources; 0 with the reason when they do not build.
GLuint linkProgram(const char* vertexSource, const char* fragmentSource, std::string& error);

} // namespace throng
