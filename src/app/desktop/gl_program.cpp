/*
 * Compiles the vertex shader, then the fragment shader, then links them, stopping at the first
 * failure with its log in error, the GL objects made so far deleted and 0 returned.
 */
#include "app/desktop/gl_program.h"

#include <string_view>

namespace throng {

namespace {

GLuint compile(GLenum type, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(type);
    // GLSL allows only comments and white space before #version, so that line goes in first and
    // source must not carry its own.
    const char* parts[] = {shaderVersion(), source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

const char* shaderVersion() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // A null version string, as without a current context, falls to the desktop line.
    return version && std::string_view(version).starts_with("OpenGL ES") ? "#version 300 es\n"
                                                                         : "#version 330 core\n";
}

GLuint linkProgram(const char* vertexSource, const char* fragmentSource, std::string& error) {
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, error);
    if (!vs) return 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it once the program is deleted, so
    // callers have just the program to release.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("shader link: ") + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace throng
