#pragma once
// Draws the 3D scene from the engine model: every active renderer as its look, seen by the main
// camera. Each look is one instanced draw call for the opaque objects and one for the faded
// ones, however many people there are. People swing their limbs in the vertex shader while their
// animator says they run.
//
// The generated city's buildings and streets' ground are one mesh made once (city_mesh.h), which
// leaves out the ground and walls that buildings hide. Software rasterisers pay for every
// fragment, so opaque objects go near to far (a hidden fragment fails the depth test
// before it is shaded): the buildings and boxes that hide the most first, then figures and small
// objects, the ground last; a ground under another (the park under the streets) leaves out the
// cells the one above hides (ground_cover.h). People far from the camera standing upright are
// drawn as pictures of the figure (figure_sprites.h), two triangles each; people the city's
// buildings hide whole are not sent at all. Below render scale 1 the scene is drawn into
// a smaller offscreen picture and stretched over its part of the window.

#include "app/desktop/city_mesh.h"
#include "app/desktop/figure_sprites.h"
#include "app/desktop/gl.h"
#include "app/desktop/ground_cover.h"
#include "app/desktop/meshes.h"
#include "app/desktop/scene_census.h"
#include "platform/core/world.h"

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace throng {

class Camera;
class CityGenerator;
class Renderer;

struct SceneDrawStats {
    int drawCalls = 0;
    int instances = 0;
    int culled = 0;           // outside the view, not sent
    int hidden = 0;           // figures behind buildings, not sent
    int distantFigures = 0;   // farther than kDistantFigureMetres, drawn as pictures or the distant figure
    int pictures = 0;         // of those, drawn as pictures
    double gatherSeconds = 0; // walking the scene for renderers, on the CPU
};

class SceneRenderer {
public:
    SceneRenderer() = default;
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Needs a current GL context; false with a reason when the shaders do not build.
    bool init(std::string& error);
    // Clears the window's framebuffer to the camera's background and draws the scene into it
    // (below render scale 1 the stretched picture covers the scene's part, and only the rows
    // below it are cleared).
    // bottomMargin: framebuffer rows left free at the bottom (the banner strip). renderScale: the
    // share of the pixels each way the scene is drawn at (0.25 to 1).
    SceneDrawStats draw(const World& world, glm::ivec2 framebufferSize, int bottomMargin = 0,
                        float renderScale = 1);
    // The same with the renderers and city generators of this frame's walk over the world.
    SceneDrawStats draw(const World& world, const SceneCensus& census, glm::ivec2 framebufferSize,
                        int bottomMargin = 0, float renderScale = 1);

    // Whether people far away are drawn as pictures of the figure (the default) or all with the
    // distant figure.
    void setDistantPictures(bool on) { picturesWanted_ = on; }

    // Farther than this from the camera, people are drawn as pictures of the figure, or with the
    // distant figure when they do not stand upright or the pictures cannot be made.
    static constexpr float kDistantFigureMetres = 40;

private:
    struct Instance {
        glm::mat4 model{1.0f};
        glm::vec4 color{1.0f};
        glm::vec4 rim{0.0f};
        glm::vec4 swing{1.0f, 0.0f, 1.0f, 0.0f}; // cosine and sine of the legs' and the arms' swing
    };
    // A person drawn as a picture of the figure.
    struct Picture {
        glm::vec4 place{0.0f}; // the feet (x, y, z) and the figure's scale
        glm::vec4 rect{0.0f}; // the picture's rectangle across the view, from the feet, in the figure's units
        glm::vec4 texture{0.0f}; // its texture coordinates at the rectangle's low and high corners
        glm::vec4 turn{0.0f};    // cosine and sine of the heading, 1 or -1 when mirrored, the figure's front
        glm::vec4 body{0.0f};    // the body's colour, and 1 with a lighter edge
    };
    struct Look {
        GLuint vertexArray = 0;
        GLuint vertexBuffer = 0;
        GLuint indexBuffer = 0;
        GLuint instanceBuffer = 0;
        GLsizei indexCount = 0;
        bool flat = false;            // its triangles wear their last corner's values
        glm::vec3 boundsCentre{0.0f}; // a sphere around the model in its own space
        float boundsRadius = 1;
        std::size_t instanceCapacity = 0;
        std::vector<Instance> opaque;
        std::vector<Instance> faded;
    };
    // The offscreen picture the scene is drawn into below render scale 1.
    struct Target {
        GLuint framebuffer = 0;
        GLuint color = 0; // a texture
        GLuint depth = 0; // a renderbuffer
        glm::ivec2 size{0};
    };

    enum class SortOrder { NearFirst, FarFirst, HighestFirst };
    // Whether a person is drawn as a picture, and the picture when it is.
    bool pictureOf(const Instance& instance, const glm::quat& rotation, const glm::vec3& scale, float swing,
                   const glm::vec3& eye, Picture& picture) const;
    int drawPictures();

    void collect(const World& world, const SceneCensus& census, const glm::vec3& eye,
                 const glm::mat4& viewProjection, SceneDrawStats& stats);
    void sortByDistance(std::vector<Instance>& instances, const glm::vec3& eye, SortOrder order);
    // Makes the city's mesh again when its buildings are not the ones it was made from, then
    // finds which of them it draws this frame.
    void prepareCity(const SceneCensus& census, const std::array<glm::vec4, 6>& planes, const glm::vec3& eye);
    // Draws runs of the city's mesh, and its ground's triangles of this frame.
    void bindCity();
    int drawCity(const std::vector<CityMesh::Run>& runs);
    // Whether a figure standing here is hidden whole by the city's buildings this frame.
    bool hiddenBehindBuildings(const glm::vec3& position, const glm::quat& rotation,
                               const glm::vec3& scale) const;
    int drawCityGround();
    int drawLook(Look& look, std::vector<Instance>& instances);
    // Fills the look's instance buffer and leaves its vertex array bound.
    void upload(Look& look, const std::vector<Instance>& instances);
    void pointInstancesAt(std::size_t first);
    // The opaque grounds, highest first, each without the cells the grounds above it hide.
    int drawGrounds(Look& look, const glm::vec3& eye, const glm::mat4& viewProjection);
    bool prepareTarget(glm::ivec2 size);
    void releaseTarget();

    // The scene's shaders: values between a triangle's corners blended, or each triangle in the
    // values of its last corner (for looks whose faces share corners).
    struct Program {
        GLuint id = 0;
        GLint viewProjection = -1;
        GLint viewPosition = -1;
        GLint lightDirection = -1;
        GLint fogColor = -1;
    };
    bool makeProgram(Program& program, bool flat, std::string& error);
    bool makePictureProgram(std::string& error);
    void useProgram(bool flat);
    void useProgram(const Program& program);

    Program smooth_;
    Program flat_;
    Program pictureProgram_;
    GLuint programInUse_ = 0;
    FigureSprites sprites_;
    bool picturesReady_ = false;
    bool picturesWanted_ = true;
    GLuint pictureVertexArray_ = 0;
    GLuint pictureCorners_ = 0;
    GLuint pictureBuffer_ = 0;
    std::size_t pictureCapacity_ = 0;
    std::vector<Picture> pictures_;
    std::vector<std::pair<float, Picture>> pictureSorting_;
    GLuint stretchProgram_ = 0;
    GLuint stretchVertexArray_ = 0;
    std::array<Look, std::size_t(MeshKind::Count)> looks_{};
    SceneCensus census_;                              // the walk of a draw that is given none
    std::vector<std::pair<float, Instance>> sorting_; // reused to sort a look's instances by distance
    Target target_;
    CityMesh city_;
    GLuint cityVertexArray_ = 0;
    GLuint cityVertexBuffer_ = 0;
    GLuint cityIndexBuffer_ = 0;
    GLuint cityGroundIndexBuffer_ = 0;
    std::vector<Renderer*> cityBuildings_;
    // A ground's index list without its hidden cells, by its place among the opaque grounds.
    struct GroundIndices {
        GLuint buffer = 0;
        GroundCells hidden;
        GLsizei count = 0;
    };
    std::vector<GroundIndices> groundIndices_;
};

} // namespace throng
