#pragma once
// Draws Dear ImGui's draw data with only the OpenGL calls that a 3.3 core and an ES 3.0 context
// both offer: one program (its "#version" chosen as the scene renderer's is), the font atlas as a
// texture, one vertex and one index buffer filled anew each frame, a scissor rectangle per command.
// It sets the state it draws with and puts back what it changed, so the scene renderer and the
// loading screen find the context as they left it.

#include "app/desktop/gl.h"

#include <string>

struct ImDrawData;

namespace throng {

class InterfaceRenderer {
public:
    InterfaceRenderer() = default;
    ~InterfaceRenderer();
    InterfaceRenderer(const InterfaceRenderer&) = delete;
    InterfaceRenderer& operator=(const InterfaceRenderer&) = delete;

    // Needs a current GL context and ImGui's context; false with the reason when the shaders do
    // not build. Uploads the font atlas as it stands.
    bool init(std::string& error);
    // Uploads ImGui's font atlas again (after the fonts changed) and gives the atlas its texture.
    void uploadFonts();
    // Draws into the bound framebuffer, whose size is the draw data's display size times its
    // framebuffer scale.
    void draw(const ImDrawData& data);

private:
    void setState(int framebufferWidth, int framebufferHeight, const ImDrawData& data);

    GLuint program_ = 0;
    GLint transform_ = -1;
    GLuint vertexArray_ = 0;
    GLuint vertexBuffer_ = 0;
    GLuint indexBuffer_ = 0;
    GLuint fontTexture_ = 0;
};

} // namespace throng
