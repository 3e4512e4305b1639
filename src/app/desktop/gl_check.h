#pragma once
// Catches OpenGL errors while the front end draws (--gl-check). Where the context sends debug
// messages (desktop 4.3, ES 3.2 or KHR_debug) each error arrives as the driver's own message,
// which names the call; elsewhere (a phone's ES 3.0, a browser) the error flags read after each
// stage of the frame say which stage raised what.

#include "app/desktop/gl.h"

#include <string>
#include <string_view>
#include <vector>

namespace throng {

class GlErrorCheck {
public:
    enum class Method { DebugMessages, ErrorFlags };

    // Needs a current context, best one made with SDL_GL_CONTEXT_DEBUG_FLAG. `errorFlagsOnly`
    // reads the error flags even where debug messages are there.
    explicit GlErrorCheck(bool errorFlagsOnly = false);
    ~GlErrorCheck(); // needs the context still current
    GlErrorCheck(const GlErrorCheck&) = delete;
    GlErrorCheck& operator=(const GlErrorCheck&) = delete;

    Method method() const { return method_; }
    // The errors raised since the last checkpoint, one line each ending in ", while <stage>";
    // `stage` names the work done since then ("drawing the interface").
    std::vector<std::string> checkpoint(std::string_view stage);

private:
    static void APIENTRY receive(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                 const GLchar* message, const void* self);

    Method method_ = Method::ErrorFlags;
    std::vector<std::string> messages_; // received since the last checkpoint
};

// "GL_INVALID_ENUM" and the like; the number in hex for codes without a name here.
std::string glErrorName(GLenum error);

} // namespace throng
