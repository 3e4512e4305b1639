#pragma once
// Draws the 3D scene from the engine model: every active renderer as its look, seen by the main
// camera. Each look is one instanced draw call for the opaque objects and one for the faded
// ones, however many people there are. People swing their limbs in the vertex shader while their
// animator says they run.

#include "app/desktop/gl.h"
#include "app/desktop/meshes.h"
#include "platform/core/world.h"

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace throng {

class Camera;
class Renderer;

struct SceneDrawStats {
    int drawCalls = 0;
    int instances = 0;
    int culled = 0;           // outside the view, not sent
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
    // Clears to the camera's background and draws the scene into the bound framebuffer.
    // bottomMargin: framebuffer rows left free at the bottom (the banner strip).
    SceneDrawStats draw(const World& world, glm::ivec2 framebufferSize, int bottomMargin = 0);

private:
    struct Instance {
        glm::mat4 model{1.0f};
        glm::vec4 color{1.0f};
        glm::vec4 rim{0.0f};
        glm::vec4 params{0.0f}; // run amount, limb phase, opacity, unused
    };
    struct Look {
        GLuint vertexArray = 0;
        GLuint vertexBuffer = 0;
        GLuint indexBuffer = 0;
        GLuint instanceBuffer = 0;
        GLsizei indexCount = 0;
        glm::vec3 boundsCentre{0.0f}; // a sphere around the model in its own space
        float boundsRadius = 1;
        std::size_t instanceCapacity = 0;
        std::vector<Instance> opaque;
        std::vector<Instance> faded;
    };

    void collect(const World& world, const glm::vec3& eye, const glm::mat4& viewProjection,
                 SceneDrawStats& stats);
    int drawLook(Look& look, std::vector<Instance>& instances);

    GLuint program_ = 0;
    GLint viewProjection_ = -1;
    GLint viewPosition_ = -1;
    GLint time_ = -1;
    GLint lightDirection_ = -1;
    GLint fogColor_ = -1;
    std::array<Look, std::size_t(MeshKind::Count)> looks_{};
    std::vector<Renderer*> renderers_; // gathered each frame, only read
};

} // namespace throng
