#pragma once
// Draws Dear ImGui's draw data with only the OpenGL calls that a 3.3 core and an ES 3.0 context
// both offer: two programs (their "#version" chosen as the scene renderer's is), the font atlas as
// a texture, one vertex and one index buffer filled anew each frame, a scissor rectangle per
// command. A software rasteriser pays for every pixel's texture read and blend, so each command's
// triangles go out in runs by what they need: shapes filled from the atlas's white texel (panels,
// plain images, bars) are drawn without a texture, opaque ones also without blending, and
// triangles with no alpha at any corner are not drawn. The pixels come out as they would from
// the one textured, blended draw. A texture named premultiplied (the text pictures') holds colours
// already multiplied by their alpha and is blended as such.
// It sets the state it draws with and puts back what it changed, so the scene renderer and the
// loading screen find the context as they left it.

#include "app/desktop/gl.h"

#include <imgui.h>
#include <string>

namespace throng {

// Fills the bound texture with a white picture of `width` x `height` whose alpha is `coverage`
// (one byte a texel, rows packed): one channel kept, sampled as (1, 1, 1, coverage).
void uploadCoverage(int width, int height, const unsigned char* coverage);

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
    // The texture whose texels hold premultiplied colours (0: none).
    void setPremultipliedTexture(GLuint texture) { premultipliedTexture_ = texture; }

private:
    // What a triangle needs drawn.
    enum class Fill {
        Hidden,      // no alpha at any corner: nothing to draw
        PlainOpaque, // the white texel at full alpha: neither texture nor blending
        Plain,       // the white texel: no texture
        Textured,
        Premultiplied, // textured, the texels' colours premultiplied by their alpha
    };
    Fill fillOf(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, Fill textured,
                bool fromAtlas) const;
    void setState(int framebufferWidth, int framebufferHeight, const ImDrawData& data);
    void use(Fill fill); // the program and blending for the fill

    GLuint program_ = 0;
    GLint transform_ = -1;
    GLuint plainProgram_ = 0;
    GLint plainTransform_ = -1;
    Fill fill_ = Fill::Textured; // what the program and blending are set for
    ImVec2 whiteUv_{-1, -1};     // the atlas's white texel
    GLuint vertexArray_ = 0;
    GLuint vertexBuffer_ = 0;
    GLuint indexBuffer_ = 0;
    GLuint fontTexture_ = 0;
    GLuint premultipliedTexture_ = 0;
};

} // namespace throng
