#pragma once
// Pictures of the figure for people far from the camera. At start-up the figure is drawn from
// every side and height, at a few points of its stride, into one texture; a distant person is then
// two triangles facing the eye that show the picture nearest its view. A software renderer shades
// the vertices and sets up the triangles on the calling thread, so a picture spares that thread
// the figure's 48 vertices and 52 triangles (its rasterisers pay about as much for the picture's
// pixels as for the boxes'), and it still shows the arms and legs.
//
// A picture keeps the figure's own normals, not its colours: the scene's shader lights each pixel
// with the light and view turned into the figure's own space and tints it with the person's colour,
// so one texture serves every crowd. The figure is the same mirrored left to right with its stride
// reversed, so pictures are kept for one side of it and mirrored for the other.

#include "app/desktop/gl.h"

#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace throng {

// A vertex shader's source with the lines that swing a figure's legs and arms about the hip and
// shoulder in place of its line "SWING_LIMB", shared by the scene's shader and the pictures' so
// both pose the figure alike. They move p and n (the vertex's position and normal, in the
// figure's space) by aLimb (its limb number) and iSwing (the cosine and sine of the leg swing and
// of the arm swing).
std::string withFigureSwing(const char* source);

// Where a vertex of the figure look lies, and which way its face turns, with the legs turned by
// legTurn and the arms by armTurn about the hip and shoulder (radians, opposite sides opposite
// ways), as the lines withFigureSwing() puts in move it.
struct SwungPoint {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
};
SwungPoint swungFigurePoint(glm::vec3 position, glm::vec3 normal, float limb, float legTurn, float armTurn);

class FigureSprites {
public:
    // The views kept: the eye's bearing from the figure's front to its back every 15 degrees (the
    // other side mirrored), its height above the figure's horizon every 15 degrees, and the swing
    // of the stride (the sine of its phase) from -1 to 1 in thirds.
    static constexpr int kBearings = 13;
    static constexpr int kHeights = 7;
    static constexpr int kPoses = 7;
    static constexpr float kStepDegrees = 15;
    static constexpr int kCells = kBearings * kHeights * kPoses;
    // Each picture's share of the texture, a texel around it left clear so pictures never blend.
    static constexpr glm::ivec2 kCellTexels{40, 72};
    static constexpr int kCellsAcross = 51;

    struct Cell {
        // The picture's rectangle across the view, in the figure's own units: x along the view's
        // right and y along its up, from the figure's feet.
        glm::vec2 low{0.0f}, high{0.0f};
        // Its texels in the texture: first texel, and how many each way.
        glm::ivec2 texel{0}, texels{0};
        // How far the figure's nearest point lies from its feet toward the eye.
        float front = 0;
    };
    // The picture for a view: the cell and whether it is drawn mirrored.
    struct Choice {
        int cell = 0;
        bool mirrored = false;
    };

    FigureSprites();
    ~FigureSprites();
    FigureSprites(const FigureSprites&) = delete;
    FigureSprites& operator=(const FigureSprites&) = delete;

    // The view a bearing and height step stand for, in the figure's own space (the figure faces
    // +z): its right and up across the picture, and the direction toward the eye.
    static glm::mat3 viewAxes(int bearing, int height);
    static int cellOf(int bearing, int height, int pose) {
        return (bearing * kHeights + height) * kPoses + pose;
    }
    // The picture nearest a view: towardEye is the unit direction from the figure to the eye in
    // its own space, swing the sine of its stride's phase (0 standing).
    static Choice choose(glm::vec3 towardEye, float swing);

    const std::vector<Cell>& cells() const { return cells_; }
    glm::ivec2 textureSize() const;
    // Texels per unit of the figure's own space, the same in every picture.
    float texelsPerUnit() const { return texelsPerUnit_; }

    // Draws the pictures into the texture; needs a current GL context and leaves the default
    // framebuffer bound. False with a reason when the texture cannot be drawn into.
    bool make(std::string& error);
    GLuint texture() const { return texture_; }

private:
    std::vector<Cell> cells_;
    float texelsPerUnit_ = 1;
    GLuint texture_ = 0;
};

} // namespace throng
