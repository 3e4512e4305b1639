#pragma once
// OpenGL for the desktop front end: the 3.3 core profile, used only within what OpenGL ES 3.0
// also has, so every call here is one a GLES 3.0 context offers too. libGL exports every entry point.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
