#include "app/desktop/gl_check.h"

#include <SDL.h>
#include <cstdio>
#include <string_view>

namespace throng {

namespace {

using DebugMessageCallback = void(APIENTRY*)(GLDEBUGPROC callback, const void* userParam);

// The context's entry point for debug messages, null where it has none.
DebugMessageCallback debugMessageCallback() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const bool es = version && std::string_view(version).starts_with("OpenGL ES");
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const int number = major * 10 + minor;
    const char* name = nullptr;
    if (number >= (es ? 32 : 43))
        name = "glDebugMessageCallback";
    else if (SDL_GL_ExtensionSupported("GL_KHR_debug"))
        name = es ? "glDebugMessageCallbackKHR" : "glDebugMessageCallback";
    return name ? reinterpret_cast<DebugMessageCallback>(SDL_GL_GetProcAddress(name)) : nullptr;
}

// The raised error flags, clearing them. A lost context may keep answering with an error, so the
// reading stops after a few.
std::vector<GLenum> readErrorFlags() {
    std::vector<GLenum> raised;
    for (GLenum e = glGetError(); e != GL_NO_ERROR && raised.size() < 8; e = glGetError())
        raised.push_back(e);
    return raised;
}

} // namespace

std::string glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", unsigned(error));
        return hex;
    }
}

GlErrorCheck::GlErrorCheck(bool errorFlagsOnly) {
    readErrorFlags(); // what came before is not ours to report
    if (errorFlagsOnly) return;
    if (const DebugMessageCallback install = debugMessageCallback()) {
        install(&GlErrorCheck::receive, this);
        // Synchronous: each message arrives inside the call that raised it, before the next call.
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        method_ = Method::DebugMessages;
    }
}

GlErrorCheck::~GlErrorCheck() {
    if (method_ != Method::DebugMessages) return;
    glDisable(GL_DEBUG_OUTPUT);
    if (const DebugMessageCallback install = debugMessageCallback()) install(nullptr, nullptr);
}

void APIENTRY GlErrorCheck::receive(GLenum, GLenum type, GLuint, GLenum, GLsizei length,
                                    const GLchar* message, const void* self) {
    // Drivers also send notes on shaders and performance; only errors count.
    if (type != GL_DEBUG_TYPE_ERROR) return;
    auto& check = *static_cast<GlErrorCheck*>(const_cast<void*>(self));
    check.messages_.emplace_back(message,
                                 length >= 0 ? std::size_t(length) : std::string_view(message).size());
}

std::vector<std::string> GlErrorCheck::checkpoint(std::string_view stage) {
    std::vector<std::string> errors = std::move(messages_);
    messages_.clear();
    // An error that sent a message also raised its flag; read the flags either way so they clear.
    const std::vector<GLenum> raised = readErrorFlags();
    if (errors.empty())
        for (GLenum e : raised)
            errors.push_back(glErrorName(e) + " raised");
    for (std::string& e : errors)
        e.append(", while ").append(stage);
    return errors;
}

} // namespace throng
