#include "app/desktop/scene_renderer.h"

#include "platform/view/camera.h"
#include "platform/view/renderer.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <numbers>
#include <string>
#include <string_view>

namespace throng {

namespace {

constexpr std::string_view kRimColor = "_RimColor";
constexpr float kFigureLookScale = 1.6f;

// GLSL that reads the same under "#version 330 core" and "#version 300 es".
const char* shaderVersion() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version && std::string_view(version).starts_with("OpenGL ES") ? "#version 300 es\n"
                                                                         : "#version 330 core\n";
}

constexpr const char* kVertexShader = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aLimb;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec4 iRim;
layout(location = 9) in vec4 iParams;
uniform mat4 uViewProjection;
uniform float uTime;
out vec3 vNormal;
out vec3 vWorld;
out vec4 vColor;
out vec4 vRim;
const float kHip = 0.8;
const float kShoulder = 1.4;
void main() {
    vec3 p = aPosition;
    vec3 n = aNormal;
    float stride = uTime * 10.0 * iParams.w + iParams.y;
    if (aLimb > 0.5) {
        // Legs and arms swing about the hip and shoulder, opposite sides in opposite directions.
        bool leg = aLimb < 2.5;
        float side = (aLimb < 1.5 || aLimb > 3.5) ? 1.0 : -1.0;
        float pivot = leg ? kHip : kShoulder;
        float swing = iParams.x * (leg ? 0.75 : 0.9) * sin(stride) * side;
        float c = cos(swing);
        float s = sin(swing);
        p.y -= pivot;
        p = vec3(p.x, c * p.y - s * p.z, s * p.y + c * p.z);
        p.y += pivot;
        n = vec3(n.x, c * n.y - s * n.z, s * n.y + c * n.z);
    }
    p.y += iParams.x * 0.07 * abs(sin(stride));
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vec4 world = model * vec4(p, 1.0);
    vWorld = world.xyz;
    vNormal = mat3(model) * n;
    vColor = vec4(iColor.rgb, iColor.a * iParams.z);
    vRim = iRim;
    gl_Position = uViewProjection * world;
}
)";

constexpr const char* kFragmentShader = R"(
precision mediump float;
in vec3 vNormal;
in vec3 vWorld;
in vec4 vColor;
in vec4 vRim;
uniform vec3 uViewPosition;
uniform vec3 uLightDirection;
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    vec3 toEye = uViewPosition - vWorld;
    float distance = length(toEye);
    vec3 v = toEye / distance;
    float diffuse = max(dot(n, uLightDirection), 0.0);
    // A material with a rim colour wears it: the crowd's colour is the whole body's colour,
    // shaded, with a lighter edge along the silhouette so figures stand apart in a crowd.
    vec3 body = vRim.a > 0.5 ? vRim.rgb : vColor.rgb;
    vec3 color = body * (0.42 + 0.62 * diffuse);
    float rim = pow(1.0 - max(dot(n, v), 0.0), 2.0);
    color += mix(body, vec3(1.0), 0.6) * (rim * 0.45 * vRim.a);
    float fog = clamp((distance - 80.0) / 260.0, 0.0, 0.55);
    fragColor = vec4(mix(color, uFogColor, fog), vColor.a);
}
)";

GLuint compile(GLenum type, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(type);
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

// A stable number per object for the phase of its stride, so a crowd does not march in step.
float phaseOf(const SceneObject& object) {
    const auto h = std::hash<const void*>()(&object);
    return float((h >> 4) % 628) * 0.01f;
}

// The six planes of the view volume (inside: dot(plane.xyz, p) + plane.w >= 0).
std::array<glm::vec4, 6> frustumPlanes(const glm::mat4& m) {
    const glm::mat4 t = glm::transpose(m);
    std::array<glm::vec4, 6> planes{t[3] + t[0], t[3] - t[0], t[3] + t[1],
                                    t[3] - t[1], t[3] + t[2], t[3] - t[2]};
    for (glm::vec4& p : planes)
        p /= glm::length(glm::vec3(p));
    return planes;
}

bool outside(const std::array<glm::vec4, 6>& planes, const glm::vec3& centre, float radius) {
    for (const glm::vec4& p : planes)
        if (glm::dot(glm::vec3(p), centre) + p.w < -radius) return true;
    return false;
}

bool runs(const Animator* animator) {
    if (!animator) return false;
    // A figure whose pose follows its motion says so with "isRunning"; that wins over the
    // game's own Run and Idle flags, which members leave as they were before the match.
    if (animator->hasParameter("isRunning")) return animator->getBool("isRunning");
    if (animator->getBool("Idle")) return false;
    return animator->getBool("Run") || animator->getBool("isRunning") || animator->getBool("run");
}

} // namespace

SceneRenderer::~SceneRenderer() {
    for (Look& look : looks_) {
        glDeleteVertexArrays(1, &look.vertexArray);
        GLuint buffers[] = {look.vertexBuffer, look.indexBuffer, look.instanceBuffer};
        glDeleteBuffers(3, buffers);
    }
    if (program_) glDeleteProgram(program_);
}

bool SceneRenderer::init(std::string& error) {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
    if (!vs) return false;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
    if (!fs) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program_, sizeof log, nullptr, log);
        error = std::string("shader link: ") + log;
        return false;
    }
    viewProjection_ = glGetUniformLocation(program_, "uViewProjection");
    viewPosition_ = glGetUniformLocation(program_, "uViewPosition");
    time_ = glGetUniformLocation(program_, "uTime");
    lightDirection_ = glGetUniformLocation(program_, "uLightDirection");
    fogColor_ = glGetUniformLocation(program_, "uFogColor");

    for (std::size_t k = 0; k < looks_.size(); ++k) {
        Look& look = looks_[k];
        const MeshData mesh = makeMesh(MeshKind(k));
        look.indexCount = GLsizei(mesh.indices.size());
        glm::vec3 low(1e9f), high(-1e9f);
        for (const MeshVertex& v : mesh.vertices)
            low = glm::min(low, v.position), high = glm::max(high, v.position);
        look.boundsCentre = (low + high) * 0.5f;
        look.boundsRadius = glm::length(high - low) * 0.5f;
        // Swinging limbs reach a little beyond the standing pose.
        if (MeshKind(k) == MeshKind::Figure) look.boundsRadius *= 1.2f;
        glGenVertexArrays(1, &look.vertexArray);
        glBindVertexArray(look.vertexArray);
        glGenBuffers(1, &look.vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, look.vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(MeshVertex)),
                     mesh.vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<void*>(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<void*>(offsetof(MeshVertex, limb)));
        glGenBuffers(1, &look.indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, look.indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint16_t)),
                     mesh.indices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &look.instanceBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, look.instanceBuffer);
        for (GLuint a = 0; a < 7; ++a) {
            glEnableVertexAttribArray(3 + a);
            glVertexAttribPointer(3 + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(std::size_t(a) * sizeof(glm::vec4)));
            glVertexAttribDivisor(3 + a, 1);
        }
        glBindVertexArray(0);
    }
    return true;
}

void SceneRenderer::collect(const World& world, const glm::vec3& eye, const glm::mat4& viewProjection,
                            SceneDrawStats& stats) {
    const auto planes = frustumPlanes(viewProjection);
    for (Look& look : looks_)
        look.opaque.clear(), look.faded.clear();
    renderers_.clear();
    world.findAll(renderers_);
    for (const Renderer* r : renderers_) {
        if (!r->visible || !r->enabled() || r->opacity <= 0.0f) continue;
        const SceneObject& o = r->object();
        const MeshKind kind = meshKindOf(r->mesh);
        Look& look = looks_[std::size_t(kind)];
        // People are drawn larger than their colliders so they read from the high follow camera.
        const glm::vec3 scale = o.lossyScale() * (kind == MeshKind::Figure ? kFigureLookScale : 1.0f);
        Instance instance;
        instance.model = glm::translate(glm::mat4(1.0f), o.position()) * glm::mat4_cast(o.rotation()) *
                         glm::scale(glm::mat4(1.0f), scale);
        instance.color = r->color;
        // The rim colour's own alpha is the crowd's 0.7; here alpha only says the look has one.
        instance.rim =
            r->hasColor(kRimColor) ? glm::vec4(glm::vec3(r->getColor(kRimColor)), 1.0f) : glm::vec4(0.0f);
        const float largest = std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
        if (outside(planes, glm::vec3(instance.model * glm::vec4(look.boundsCentre, 1.0f)),
                    look.boundsRadius * largest)) {
            ++stats.culled;
            continue;
        }
        const Animator* animator = kind == MeshKind::Figure ? o.getInParent<Animator>() : nullptr;
        instance.params = {runs(animator) ? 1.0f : 0.0f, phaseOf(o), glm::clamp(r->opacity, 0.0f, 1.0f),
                           animator ? animator->speed : 1.0f};
        (instance.params.z * instance.color.w < 0.999f ? look.faded : look.opaque).push_back(instance);
    }
    // Faded objects are drawn far to near so the nearer ones blend over the farther.
    for (Look& look : looks_)
        std::sort(look.faded.begin(), look.faded.end(), [&](const Instance& a, const Instance& b) {
            return glm::distance(glm::vec3(a.model[3]), eye) > glm::distance(glm::vec3(b.model[3]), eye);
        });
}

int SceneRenderer::drawLook(Look& look, std::vector<Instance>& instances) {
    if (instances.empty()) return 0;
    glBindVertexArray(look.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, look.instanceBuffer);
    const std::size_t bytes = instances.size() * sizeof(Instance);
    if (instances.size() > look.instanceCapacity) {
        look.instanceCapacity = std::max(instances.size(), look.instanceCapacity * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(look.instanceCapacity * sizeof(Instance)), nullptr,
                     GL_STREAM_DRAW);
    } else {
        // Orphan last frame's data rather than wait for the draw that still reads it.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(look.instanceCapacity * sizeof(Instance)), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), instances.data());
    glDrawElementsInstanced(GL_TRIANGLES, look.indexCount, GL_UNSIGNED_SHORT, nullptr,
                            GLsizei(instances.size()));
    return 1;
}

SceneDrawStats SceneRenderer::draw(const World& world, glm::ivec2 framebufferSize, int bottomMargin) {
    SceneDrawStats stats;
    const Camera* camera = Camera::main(world);
    if (!camera)
        if (auto* list = world.findService<CameraList>(); list && !list->cameras.empty())
            camera = list->cameras.front().get();

    const Color background = camera ? camera->backgroundColor : Color(0.19f, 0.3f, 0.47f, 1.0f);
    glViewport(0, bottomMargin, framebufferSize.x, framebufferSize.y - bottomMargin);
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!camera) return stats;

    const glm::vec3 eye = camera->viewPosition();
    const glm::mat4 viewProjection = camera->projectionMatrix() * camera->viewMatrix();
    const auto gatherStart = std::chrono::steady_clock::now();
    collect(world, eye, viewProjection, stats);
    stats.gatherSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gatherStart).count();

    glUseProgram(program_);
    glUniformMatrix4fv(viewProjection_, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform3fv(viewPosition_, 1, glm::value_ptr(eye));
    glUniform1f(time_, float(world.time.time()));
    const glm::vec3 light = glm::normalize(glm::vec3(0.35f, 0.85f, -0.4f));
    glUniform3fv(lightDirection_, 1, glm::value_ptr(light));
    glUniform3f(fogColor_, background.x, background.y, background.z);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW); // the camera's view flips handedness
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (Look& look : looks_) {
        stats.drawCalls += drawLook(look, look.opaque);
        stats.instances += int(look.opaque.size());
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (Look& look : looks_) {
        stats.drawCalls += drawLook(look, look.faded);
        stats.instances += int(look.faded.size());
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glBindVertexArray(0);
    glUseProgram(0);
    return stats;
}

} // namespace throng
