#pragma once
// OpenGL for the desktop front end: the 3.3 core profile, used only within what OpenGL ES 3.0
// also has, so every call here is one a GLES 3.0 context offers too. libGL exports every entry point.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace throng {

// Filters the bound 2D texture by `filter` when it is minified and magnified alike, and clamps
// it at its edges, as every texture the front end draws from is sampled.
inline void setTextureSampling(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace throng
