#pragma once
// OpenGL for the desktop front end: the 3.3 core profile, used only within what OpenGL ES 3.0
// also has, so the same calls serve a later GLES build. libGL exports every entry point.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
