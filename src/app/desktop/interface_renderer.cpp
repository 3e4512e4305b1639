/*
 * Copies a frame's ImGui vertices and indices into two GL buffers, then walks the draw commands
 * and issues one GL draw per run of neighbouring triangles with the same fill. init() has to
 * succeed before draw(), as it makes the programs, vertex array, buffers and font texture. In a
 * frame, draw() saves the context, setState() lays down a known baseline, fillOf() sorts the
 * triangles and use() switches only what differs from the last fill. That last fill lives in
 * fill_, which must match the real GL state or use() skips a needed switch.
 */
#include "app/desktop/interface_renderer.h"

#include "app/desktop/gl_program.h"

#include <cstddef>
#include <cstdint>
#include <imgui.h>
#include <utility>

namespace throng {

namespace {

// Positions come in ImGui's pixels (origin top left, y down) and leave in clip space through one
// scale and offset. Texture coordinates keep full precision: the font atlas is thousands of texels wide.
constexpr const char* kVertexShader = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec4 uTransform;
out highp vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPosition * uTransform.xy + uTransform.zw, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(
precision mediump float;
uniform sampler2D uTexture;
in highp vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor * texture(uTexture, vUv);
}
)";

// For shapes drawn with the atlas's white texel, whose sample is exactly 1: the same colours
// without a texture read per pixel.
constexpr const char* kPlainFragmentShader = R"(
precision mediump float;
in highp vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

// ImGui can be built with 16-bit or 32-bit indices; the GL type follows ImDrawIdx so that
// glDrawElements steps through the buffer at the width it was filled with.
constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;

// The state draw() changes, as it found it.
struct SavedState {
    // Held as GLint because glGetIntegerv writes that type; restore() casts back. `texture` is the
    // 2D binding of unit 0, whichever unit `activeTexture` names.
    GLint program = 0, activeTexture = 0, texture = 0, vertexArray = 0, arrayBuffer = 0;
    GLint viewport[4] = {}, scissorBox[4] = {};
    GLint blendSourceRgb = 0, blendDestinationRgb = 0, blendSourceAlpha = 0, blendDestinationAlpha = 0;
    GLint blendEquationRgb = 0, blendEquationAlpha = 0;
    GLboolean blend = GL_FALSE, cullFace = GL_FALSE, depthTest = GL_FALSE, scissorTest = GL_FALSE;

    // Leaves texture unit 0 active, which the binds in draw() and the sampler set in init() rely
    // on. The element buffer needs no entry, since its binding belongs to the vertex array.
    static SavedState read() {
        SavedState s;
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        // Must be read before the switch to unit 0 on the next line, or the caller's unit would be
        // lost.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSourceRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDestinationRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSourceAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDestinationAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquationRgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEquationAlpha);
        s.blend = glIsEnabled(GL_BLEND);
        s.cullFace = glIsEnabled(GL_CULL_FACE);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        return s;
    }

    void restore() const {
        glUseProgram(GLuint(program));
        // Comes before the active unit is put back: the saved binding is unit 0's, and would
        // otherwise land on the caller's unit.
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glActiveTexture(GLenum(activeTexture));
        glBindVertexArray(GLuint(vertexArray));
        // The array buffer binding is not part of a vertex array, so it is restored on its own.
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        glBlendEquationSeparate(GLenum(blendEquationRgb), GLenum(blendEquationAlpha));
        glBlendFuncSeparate(GLenum(blendSourceRgb), GLenum(blendDestinationRgb), GLenum(blendSourceAlpha),
                            GLenum(blendDestinationAlpha));
        const auto turn = [](GLenum capability, GLboolean on) {
            on ? glEnable(capability) : glDisable(capability);
        };
        turn(GL_BLEND, blend);
        turn(GL_CULL_FACE, cullFace);
        turn(GL_DEPTH_TEST, depthTest);
        turn(GL_SCISSOR_TEST, scissorTest);
    }
};

// Points the vertex attributes at the vertex that index 0 stands for: a desktop 3.2 or ES 3.2
// context would take it as the base vertex of the draw, ES 3.0 has only this.
void pointVerticesAt(std::size_t firstVertex) {
    // Byte offset into the buffer: with ImGui's default 20-byte vertex, firstVertex 100 gives base
    // 2000, with uv at 2008 and col at 2016. The calls below record the currently bound array
    // buffer in the current vertex array, so both must be bound beforehand.
    const std::size_t base = firstVertex * sizeof(ImDrawVert);
    const auto at = [base](std::size_t field) { return reinterpret_cast<const void*>(base + field); };
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), at(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), at(offsetof(ImDrawVert, uv)));
    // Normalised, so colour bytes 0 to 255 reach the shader as 0 to 1.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), at(offsetof(ImDrawVert, col)));
}

ImU32 alphaOf(const ImDrawVert& v) {
    return v.col >> IM_COL32_A_SHIFT & 0xFF;
}

} // namespace

void uploadCoverage(int width, int height, const unsigned char* coverage) {
    // Rows are packed, while GL's default alignment of 4 would read a 5-texel row as 8 bytes and
    // skew the picture. The caller's alignment is put back after the upload.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // Read as white with the coverage for alpha, as a four-channel white picture would be.
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    // Set one channel at a time, as ES 3.0 has no call for all four; the four enum values are
    // consecutive, so R + k reaches each.
    for (int k = 0; k < 4; ++k)
        glTexParameteri(GL_TEXTURE_2D, GLenum(GL_TEXTURE_SWIZZLE_R + k), swizzle[k]);
}

// Tests run from the cheapest outcome to draw to the dearest, and `textured` is what the caller
// wants when no shortcut applies.
InterfaceRenderer::Fill InterfaceRenderer::fillOf(const ImDrawVert& a, const ImDrawVert& b,
                                                  const ImDrawVert& c, Fill textured, bool fromAtlas) const {
    // Alpha interpolates linearly, so a triangle with none at its corners has none anywhere:
    // drawing it would leave every pixel as it was.
    if (alphaOf(a) == 0 && alphaOf(b) == 0 && alphaOf(c) == 0) return Fill::Hidden;
    // Exact comparison works because ImGui copies the white texel's coordinate unchanged into
    // solid shapes. With all three corners there, every pixel between samples the same point.
    const auto white = [this](const ImDrawVert& v) { return v.uv.x == whiteUv_.x && v.uv.y == whiteUv_.y; };
    if (!fromAtlas || !white(a) || !white(b) || !white(c)) return textured;
    // One corner below 255 is enough to need blending: alphas 255, 255, 0, as on a softened edge,
    // give Plain.
    return alphaOf(a) == 0xFF && alphaOf(b) == 0xFF && alphaOf(c) == 0xFF ? Fill::PlainOpaque : Fill::Plain;
}

// Needs the GL context still current. After a failed init() some names are still 0, which the
// delete calls ignore. The premultiplied texture is only borrowed and is not deleted here.
InterfaceRenderer::~InterfaceRenderer() {
    if (program_) glDeleteProgram(program_);
    if (plainProgram_) glDeleteProgram(plainProgram_);
    glDeleteVertexArrays(1, &vertexArray_);
    const GLuint buffers[] = {vertexBuffer_, indexBuffer_};
    glDeleteBuffers(2, buffers);
    glDeleteTextures(1, &fontTexture_);
}

bool InterfaceRenderer::init(std::string& error) {
    program_ = linkProgram(kVertexShader, kFragmentShader, error);
    if (!program_) return false;
    transform_ = glGetUniformLocation(program_, "uTransform");
    plainProgram_ = linkProgram(kVertexShader, kPlainFragmentShader, error);
    if (!plainProgram_) return false;
    plainTransform_ = glGetUniformLocation(plainProgram_, "uTransform");
    glUseProgram(program_);
    // glUniform1i writes to the program in use, hence the glUseProgram before it. Unit 0 is the
    // one draw() binds textures on.
    glUniform1i(glGetUniformLocation(program_, "uTexture"), 0);
    glUseProgram(0);

    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_); // kept by the vertex array
    for (GLuint attribute : {0u, 1u, 2u})
        glEnableVertexAttribArray(attribute);
    // Unbound so that later element buffer binds elsewhere do not change what this vertex array
    // holds.
    glBindVertexArray(0);

    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "throng";
    // Lets ImGui give commands a VtxOffset, so one list can pass 65,536 vertices with 16-bit
    // indices; draw() must therefore honour that offset.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    uploadFonts();
    return true;
}

void InterfaceRenderer::uploadFonts() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Builds the atlas first if that has not been done; the pixels stay the atlas's own.
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    // The same texture name is refilled on later calls, so IDs already handed out still point at
    // the font.
    if (!fontTexture_) glGenTextures(1, &fontTexture_);
    glBindTexture(GL_TEXTURE_2D, fontTexture_);
    // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, without which
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    uploadCoverage(width, height, pixels);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    atlas.SetTexID(ImTextureID(std::intptr_t(fontTexture_)));
    // Read after the atlas is built, since a rebuild can move the white texel; a stale value would
    // make fillOf() miss solid shapes.
    whiteUv_ = atlas.TexUvWhitePixel;
}

void InterfaceRenderer::setState(int framebufferWidth, int framebufferHeight, const ImDrawData& data) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own source factor of one so that coverage adds up: 0.5 over 0.5 gives 0.75,
    // where the colour factors would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    const ImVec2 min = data.DisplayPos, size = data.DisplaySize;
    for (const auto& [program, transform] :
         {std::pair{plainProgram_, plainTransform_}, std::pair{program_, transform_}}) {
        glUseProgram(program);
        // For a display at (100, 0) sized 800 x 600, x = 100 becomes 0.25 - 1 - 0.25 = -1 and x =
        // 900 becomes 1; y = 0 becomes 1 and y = 600 becomes -1. draw() has already turned away
        // empty sizes, so nothing divides by zero.
        glUniform4f(transform, 2.0f / size.x, -2.0f / size.y, -1.0f - 2.0f * min.x / size.x,
                    1.0f + 2.0f * min.y / size.y);
    }
    // True because the loop above ends on program_ and blending was set for straight alpha;
    // reordering the pairs would break it.
    fill_ = Fill::Textured;
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
}

// Each of program, blending and blend factors is compared separately. Going from Premultiplied to
// PlainOpaque also resets the factors, so a later step to Plain has only to turn blending on.
void InterfaceRenderer::use(Fill fill) {
    if (fill == fill_) return;
    const auto plain = [](Fill f) { return f == Fill::Plain || f == Fill::PlainOpaque; };
    if (plain(fill) != plain(fill_)) glUseProgram(plain(fill) ? plainProgram_ : program_);
    // An opaque colour replaces what is under it, so blending would change nothing.
    if ((fill == Fill::PlainOpaque) != (fill_ == Fill::PlainOpaque))
        fill == Fill::PlainOpaque ? glDisable(GL_BLEND) : glEnable(GL_BLEND);
    if ((fill == Fill::Premultiplied) != (fill_ == Fill::Premultiplied)) {
        if (fill == Fill::Premultiplied)
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    fill_ = fill;
}

void InterfaceRenderer::draw(const ImDrawData& data) {
    const int width = int(data.DisplaySize.x * data.FramebufferScale.x);
    const int height = int(data.DisplaySize.y * data.FramebufferScale.y);
    // Returns before any GL state is touched, for instance for a minimised window of zero size.
    if (width <= 0 || height <= 0 || data.TotalIdxCount <= 0) return;
    const SavedState saved = SavedState::read();
    setState(width, height, data);

    // Every list goes into the buffers before the first draw, so no draw waits on an upload.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.TotalVtxCount) * GLsizeiptr(sizeof(ImDrawVert)), nullptr,
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.TotalIdxCount) * GLsizeiptr(sizeof(ImDrawIdx)),
                 nullptr, GL_STREAM_DRAW);
    // Lists are packed back to back; the drawing loop walks them in the same order and counts the
    // same offsets in elements.
    GLintptr vertexBytes = 0, indexBytes = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        const auto vertices = GLsizeiptr(list.VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert));
        const auto indices = GLsizeiptr(list.IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx));
        glBufferSubData(GL_ARRAY_BUFFER, vertexBytes, vertices, list.VtxBuffer.Data);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices, list.IdxBuffer.Data);
        vertexBytes += vertices;
        indexBytes += indices;
    }

    const ImVec2 origin = data.DisplayPos, scale = data.FramebufferScale;
    std::size_t listVertex = 0, listIndex = 0;
    // Values no real command has, so the first one sets its pointers and texture.
    std::size_t pointedAt = SIZE_MAX;
    GLint boundTexture = -1;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            // A callback may change GL state, so the baseline is set again and the cached pointer
            // and texture are forgotten. ImDrawCallback_ResetRenderState is a marker value and
            // must not be called.
            if (command.UserCallback) {
                if (command.UserCallback != ImDrawCallback_ResetRenderState)
                    command.UserCallback(&list, &command);
                setState(width, height, data);
                pointedAt = SIZE_MAX;
                boundTexture = -1;
                continue;
            }
            // The clip rectangle in framebuffer pixels; GL counts rows from the bottom.
            const ImVec2 clipMin{(command.ClipRect.x - origin.x) * scale.x,
                                 (command.ClipRect.y - origin.y) * scale.y};
            const ImVec2 clipMax{(command.ClipRect.z - origin.x) * scale.x,
                                 (command.ClipRect.w - origin.y) * scale.y};
            // Also keeps negative sizes from glScissor, which rejects them.
            if (clipMax.x <= clipMin.x || clipMax.y <= clipMin.y || command.ElemCount == 0) continue;
            // With height 600, a clip from y = 100 to 150 becomes a box starting at row 450, 50
            // high.
            glScissor(int(clipMin.x), int(float(height) - clipMax.y), int(clipMax.x - clipMin.x),
                      int(clipMax.y - clipMin.y));
            const auto texture = GLint(std::intptr_t(command.GetTexID()));
            if (const std::size_t first = listVertex + command.VtxOffset; first != pointedAt) {
                pointVerticesAt(first);
                pointedAt = first;
            }
            // The command's triangles go out in runs of one fill, in their order.
            const ImDrawIdx* indices = list.IdxBuffer.Data + command.IdxOffset;
            // Indices count from the command's VtxOffset, here as in the attribute pointers, so
            // the triangles examined are the ones GL draws.
            const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
            const bool fromAtlas = GLuint(texture) == fontTexture_;
            const Fill textured = premultipliedTexture_ && GLuint(texture) == premultipliedTexture_
                                      ? Fill::Premultiplied
                                      : Fill::Textured;
            const std::size_t firstIndex = listIndex + command.IdxOffset;
            std::size_t runStart = 0;
            Fill runFill = Fill::Hidden;
            // Runs one step past the last triangle, where a made-up Hidden fill flushes the final
            // run. For fills Plain, Plain, Textured (9 indices), i = 6 draws indices 0 to 5 and i
            // = 9 draws 6 to 8.
            for (std::size_t i = 0; i <= command.ElemCount; i += 3) {
                const Fill fill = i == command.ElemCount
                                      ? Fill::Hidden
                                      : fillOf(vertices[indices[i]], vertices[indices[i + 1]],
                                               vertices[indices[i + 2]], textured, fromAtlas);
                if (i > 0 && fill == runFill) continue;
                if (runFill != Fill::Hidden) {
                    // Plain runs sample nothing, so the bind waits for a run that does.
                    if ((runFill == Fill::Textured || runFill == Fill::Premultiplied) &&
                        texture != boundTexture) {
                        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
                        boundTexture = texture;
                    }
                    use(runFill);
                    glDrawElements(
                        GL_TRIANGLES, GLsizei(i - runStart), kIndexType,
                        reinterpret_cast<const void*>((firstIndex + runStart) * sizeof(ImDrawIdx)));
                }
                runStart = i;
                runFill = fill;
            }
        }
        listVertex += std::size_t(list.VtxBuffer.Size);
        listIndex += std::size_t(list.IdxBuffer.Size);
    }
    saved.restore();
}

} // namespace throng
