/*
 * Draws the figure mesh once for each combination of bearing, height and stride pose into one
 * texture of normals, and picks which of those pictures suits a given view. The constructor works
 * on the CPU: it swings the vertices, measures each picture's rectangle and gives it a place in
 * the texture. make() then draws with those rectangles, so the swing in the shader text and in
 * swungFigurePoint() must stay the same. choose() turns a direction and a swing back into a cell
 * number, using the same steps that viewAxes() and poseSwing() use forwards.
 */
#include "app/desktop/figure_sprites.h"

#include "app/desktop/gl_program.h"
#include "app/desktop/meshes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/gtc/type_ptr.hpp>
#include <limits>

namespace throng {

namespace {

// The figure's limbs as the vertex shaders swing them: where they turn, and the statement that
// withFigureSwing() puts in place of SWING_LIMB.
constexpr const char* kSwingConstants = R"(
const float kHip = 0.8;
const float kShoulder = 1.4;
)";
// Pasted text, so the shader around it must already have p, n, aLimb and iSwing in scope. Limbs 1
// and 2 turn at the hip, 3 and 4 at the shoulder, and anything below 0.5 stays still. Limbs 1 and
// 4 take the positive side, 2 and 3 the negative, so leg 1 moves with arm 4.
constexpr const char* kSwingStatement = R"(
    if (aLimb > 0.5) {
        // Legs and arms swing about the hip and shoulder, opposite sides in opposite directions;
        // iSwing holds the cosine and sine of this frame's leg swing and arm swing.
        bool leg = aLimb < 2.5;
        float side = (aLimb < 1.5 || aLimb > 3.5) ? 1.0 : -1.0;
        float pivot = leg ? kHip : kShoulder;
        vec2 turn = leg ? iSwing.xy : iSwing.zw;
        float c = turn.x;
        float s = turn.y * side;
        p.y -= pivot;
        p = vec3(p.x, c * p.y - s * p.z, s * p.y + c * p.z);
        p.y += pivot;
        n = vec3(n.x, c * n.y - s * n.z, s * n.y + c * n.z);
    }
)";

// Each picture keeps the figure's normals in its own space, premultiplied by coverage so that
// filtering between texels inside and outside the figure blends only the inside's normals.
constexpr const char* kPictureVertexShader = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aLimb;
uniform mat3 uAxes;  // the view's right, up and direction toward the eye
uniform vec4 uRect;  // the picture's rectangle across the view
uniform vec4 iSwing;
uniform float uReach;
flat out vec3 vNormal;
void main() {
    vec3 p = aPosition;
    vec3 n = aNormal;
SWING_LIMB
    vec3 v = transpose(uAxes) * p;
    vNormal = n;
    gl_Position = vec4((v.xy - uRect.xy) / (uRect.zw - uRect.xy) * 2.0 - 1.0, -v.z / uReach, 1.0);
}
)";

// Alpha 1 marks a covered texel, while cleared texels are 0 in all four channels. A filtered texel
// that is half covered therefore holds half the encoded normal and alpha 0.5, and dividing by
// alpha gives the encoded normal back.
constexpr const char* kPictureFragmentShader = R"(
precision mediump float;
flat in vec3 vNormal;
out vec4 fragColor;
void main() {
    fragColor = vec4(normalize(vNormal) * 0.5 + 0.5, 1.0);
}
)";

float stepRadians() {
    return glm::radians(FigureSprites::kStepDegrees);
}

// Spreads the poses evenly from -1 to 1, both ends included, so kPoses must be at least 2. Were it
// 5, pose 3 would give -1 + 6/4 = 0.5.
float poseSwing(int pose) {
    return -1.0f + 2.0f * float(pose) / float(FigureSprites::kPoses - 1);
}

} // namespace

// The constants go ahead of the source, so a #version line inside the source would no longer come
// first, as GLSL requires. Only the first mark is replaced; a source without one just gains the
// constants.
std::string withFigureSwing(const char* source) {
    std::string out = std::string(kSwingConstants) + source;
    const std::string mark = "SWING_LIMB\n";
    if (const auto at = out.find(mark); at != std::string::npos)
        out.replace(at, mark.size(), kSwingStatement);
    return out;
}

// The CPU twin of kSwingStatement, turning about the x axis through the pivot; the pivot heights
// must equal the shader's kHip and kShoulder or the measured rectangles would not fit the drawn
// figure. For limb 1 and a quarter turn, c is 0 and s is 1, so a point one unit below the hip ends
// level with it, one unit toward -z.
SwungPoint swungFigurePoint(glm::vec3 position, glm::vec3 normal, float limb, float legTurn, float armTurn) {
    if (limb < 0.5f) return {position, normal};
    const bool leg = limb < 2.5f;
    const float side = (limb < 1.5f || limb > 3.5f) ? 1.0f : -1.0f;
    const float pivot = leg ? kHipHeight : kShoulderHeight;
    const float turn = (leg ? legTurn : armTurn) * side;
    const float c = std::cos(turn), s = std::sin(turn);
    const glm::vec3 p = position - glm::vec3(0, pivot, 0);
    return {glm::vec3(p.x, c * p.y - s * p.z, s * p.y + c * p.z) + glm::vec3(0, pivot, 0),
            glm::vec3(normal.x, c * normal.y - s * normal.z, s * normal.y + c * normal.z)};
}

// The columns are right, up and toward the eye, all of unit length and perpendicular. At bearing 0
// and height 0 they are -x, +y and +z.
glm::mat3 FigureSprites::viewAxes(int bearing, int height) {
    const float b = float(bearing) * stepRadians(), e = float(height) * stepRadians();
    const glm::vec3 towardEye{std::sin(b) * std::cos(e), std::sin(e), std::cos(b) * std::cos(e)};
    // Level with the ground, so the figure stands upright in every picture.
    const glm::vec3 right{-std::cos(b), 0.0f, std::sin(b)};
    return {right, glm::cross(right, towardEye), towardEye};
}

// Expects a direction of unit length. Pictures exist only for bearings from 0 upward, so a
// negative bearing uses the picture for its absolute value and asks for mirroring. Directions
// beyond the grid, such as an eye below level, take the nearest edge picture.
FigureSprites::Choice FigureSprites::choose(glm::vec3 towardEye, float swing) {
    const float bearing = std::atan2(towardEye.x, towardEye.z);
    // Rounding can leave y slightly beyond 1, where asin would return NaN.
    const float height = std::asin(std::clamp(towardEye.y, -1.0f, 1.0f));
    const bool mirrored = bearing < 0;
    const auto nearest = [](float value, int steps) {
        return std::clamp(int(std::lround(value)), 0, steps - 1);
    };
    const int b = nearest(std::abs(bearing) / stepRadians(), kBearings);
    const int h = nearest(height / stepRadians(), kHeights);
    // Mirrored left to right, the left limbs take the right ones' place, so the stride reverses.
    const float s = mirrored ? -swing : swing;
    // The inverse of poseSwing(): were kPoses 5, a swing of 0.5 would give 0.75 * 4 = 3. Mirrored,
    // it becomes -0.5 and gives pose 1.
    const int p = nearest((s + 1.0f) * 0.5f * float(kPoses - 1), kPoses);
    return {cellOf(b, h, p), mirrored};
}

FigureSprites::FigureSprites() : cells_(std::size_t(kCells)) {
    const MeshData figure = makeMesh(MeshKind::Figure);
    glm::vec2 largest(0.0f);
    for (int b = 0; b < kBearings; ++b)
        for (int h = 0; h < kHeights; ++h)
            for (int p = 0; p < kPoses; ++p) {
                const glm::mat3 axes = viewAxes(b, h);
                const float swing = poseSwing(p);
                Cell& cell = cells_[std::size_t(cellOf(b, h, p))];
                // The bounds start inside out, so the first vertex sets both of them.
                cell.low = glm::vec2(std::numeric_limits<float>::max());
                cell.high = -cell.low;
                cell.front = -std::numeric_limits<float>::max();
                for (const MeshVertex& v : figure.vertices) {
                    const glm::vec3 at =
                        swungFigurePoint(v.position, v.normal, v.limb, kLegSwing * swing, kArmSwing * swing)
                            .position;
                    const glm::vec2 across{glm::dot(at, axes[0]), glm::dot(at, axes[1])};
                    cell.low = glm::min(cell.low, across), cell.high = glm::max(cell.high, across);
                    cell.front = std::max(cell.front, glm::dot(at, axes[2]));
                }
                // Width and height are maximised separately over all the cells, because one scale
                // serves every picture and the figure must not change size between them.
                largest = glm::max(largest, cell.high - cell.low);
            }
    // Of each cell's texels, one each way is the clear gutter before it and one each side of the
    // figure a clear margin, so that filtering at a picture's edge reads only its own cell.
    const glm::vec2 room = glm::vec2(kCellTexels - 4);
    texelsPerUnit_ = std::min(room.x / largest.x, room.y / largest.y);
    for (int i = 0; i < kCells; ++i) {
        Cell& cell = cells_[std::size_t(i)];
        // Were kCellTexels 64, the room would be 60, so a picture takes at most 62 texels and,
        // starting at texel 1, ends at 62. The spare last texel absorbs a rounding error that
        // lifts the ceil by one.
        cell.texels = glm::ivec2(glm::ceil((cell.high - cell.low) * texelsPerUnit_)) + 2;
        cell.texel = glm::ivec2(i % kCellsAcross, i / kCellsAcross) * kCellTexels + 1;
        cell.low -= 1.0f / texelsPerUnit_;
        // Measured from the texel count rather than from the old high, so the rectangle and the
        // viewport keep the same proportions. A figure 30.4 texels wide gets 33: one before it and
        // 1.6 after.
        cell.high = cell.low + glm::vec2(cell.texels) / texelsPerUnit_;
    }
}

FigureSprites::~FigureSprites() {
    // Deleting the texture needs its GL context to be current still.
    if (texture_) glDeleteTextures(1, &texture_);
}

glm::ivec2 FigureSprites::textureSize() const {
    // The row count rounds up so that a part-filled last row has space: 10 cells at 4 across need
    // 3 rows.
    return kCellTexels * glm::ivec2(kCellsAcross, (kCells + kCellsAcross - 1) / kCellsAcross);
}

// Needs a current GL context. A repeated call redraws into the same texture name. If linking fails
// it returns before touching the texture.
bool FigureSprites::make(std::string& error) {
    const GLuint program =
        linkProgram(withFigureSwing(kPictureVertexShader).c_str(), kPictureFragmentShader, error);
    if (!program) return false;
    const glm::ivec2 size = textureSize();
    if (!texture_) glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // This only reserves storage; the contents are undefined until the clear below.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setTextureSampling(GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);

    GLuint framebuffer = 0, depth = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    const MeshData figure = makeMesh(MeshKind::Figure);
    GLuint vertexArray = 0, buffers[2] = {};
    if (complete) {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        glViewport(0, 0, size.x, size.y);
        glClearColor(0, 0, 0, 0);
        // One clear serves all the pictures, colour and depth, since their cells do not overlap.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(figure.vertices.size() * sizeof(MeshVertex)),
                     figure.vertices.data(), GL_STATIC_DRAW);
        // The vertex array records this binding, so it has to be bound first.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(figure.indices.size() * sizeof(std::uint16_t)),
                     figure.indices.data(), GL_STATIC_DRAW);
        const auto field = [](std::size_t offset) { return reinterpret_cast<void*>(offset); };
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              field(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              field(offsetof(MeshVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              field(offsetof(MeshVertex, limb)));

        glUseProgram(program);
        const GLint axesAt = glGetUniformLocation(program, "uAxes");
        const GLint rectAt = glGetUniformLocation(program, "uRect");
        const GLint swingAt = glGetUniformLocation(program, "iSwing");
        // Depth is -v.z / 4, so points up to 4 units either way along the view survive clipping,
        // and those nearer the eye get the smaller depth that GL_LESS keeps.
        glUniform1f(glGetUniformLocation(program, "uReach"), 4.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        for (int b = 0; b < kBearings; ++b)
            for (int h = 0; h < kHeights; ++h)
                for (int p = 0; p < kPoses; ++p) {
                    const Cell& cell = cells_[std::size_t(cellOf(b, h, p))];
                    const float leg = kLegSwing * poseSwing(p), arm = kArmSwing * poseSwing(p);
                    // The viewport maps the cell's rectangle exactly onto its own texels.
                    glViewport(cell.texel.x, cell.texel.y, cell.texels.x, cell.texels.y);
                    const glm::mat3 axes = viewAxes(b, h);
                    glUniformMatrix3fv(axesAt, 1, GL_FALSE, glm::value_ptr(axes));
                    glUniform4f(rectAt, cell.low.x, cell.low.y, cell.high.x, cell.high.y);
                    // The same angles as in the constructor, passed as cosine and sine in the
                    // order the shader reads them: legs in xy, arms in zw.
                    glUniform4f(swingAt, std::cos(leg), std::sin(leg), std::cos(arm), std::sin(arm));
                    glDrawElements(GL_TRIANGLES, GLsizei(figure.indices.size()), GL_UNSIGNED_SHORT, nullptr);
                }
        glDisable(GL_DEPTH_TEST);
        glUseProgram(0);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Only the viewport gets its earlier value back; depth testing, culling and blending stay
        // off for whatever is drawn next.
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &depth);
    // If the framebuffer was incomplete these names are still 0, which GL ignores when deleting.
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(2, buffers);
    glDeleteProgram(program);
    if (!complete) {
        glDeleteTextures(1, &texture_);
        // Zero keeps the destructor from deleting the name again and lets a later make() generate
        // a new one.
        texture_ = 0;
        error = "the figures' pictures: the texture cannot be drawn into";
        return false;
    }
    return true;
}

} // namespace throng
