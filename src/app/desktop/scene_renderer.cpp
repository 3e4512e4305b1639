#include "app/desktop/scene_renderer.h"

#include "app/desktop/gl_program.h"
#include "app/desktop/ground_cover.h"
#include "app/desktop/view_volume.h"
#include "platform/nav/city.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <numbers>
#include <string>

namespace throng {

namespace {

// Faces are flat, so their light is worked out per vertex, and so is the fog: the ground is a grid
// of cells and long boxes go out in pieces (see kLongestPiece), so the distance to the eye changes
// little across a triangle and the fog between its corners is the fog of every point on it. One
// colour passes to the fragment stage, since a software rasteriser interpolates every value that
// passes for every pixel.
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
layout(location = 9) in vec4 iSwing;
uniform mat4 uViewProjection;
uniform vec3 uViewPosition;
uniform vec3 uLightDirection;
uniform vec3 uFogColor;
SHADING out vec4 vColor;
void main() {
    vec3 p = aPosition;
    vec3 n = aNormal;
SWING_LIMB
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vec4 world = model * vec4(p, 1.0);
    vec3 normal = normalize(mat3(model) * n);
    vec3 toEye = uViewPosition - world.xyz;
    float diffuse = max(dot(normal, uLightDirection), 0.0);
    // A material with a rim colour wears it: the crowd's colour is the whole body's colour,
    // shaded, with a lighter edge along the silhouette so figures stand apart in a crowd.
    vec3 body = iRim.a > 0.5 ? iRim.rgb : iColor.rgb;
    vec3 color = body * (AMBIENT_LIGHT + DIFFUSE_LIGHT * diffuse);
    float facing = 1.0 - max(dot(normal, normalize(toEye)), 0.0);
    color += mix(body, vec3(1.0), 0.6) * (facing * facing * 0.45 * iRim.a);
    float fog = clamp((length(toEye) - 80.0) / 260.0, 0.0, MOST_FOG);
    vColor = vec4(mix(color, uFogColor, fog), iColor.a);
    gl_Position = uViewProjection * world;
}
)";

constexpr const char* kFragmentShader = R"(
precision mediump float;
SHADING in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

// A person far away as a picture of the figure: a rectangle facing the eye, lit per pixel by the
// normals the picture keeps, with the light and the eye turned into the figure's own space (and
// mirrored with the picture), so it shows the figure's light and lighter edge in its colours.
constexpr const char* kPictureVertexShader = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iPlace;
layout(location = 2) in vec4 iRect;
layout(location = 3) in vec4 iTexture;
layout(location = 4) in vec4 iTurn;
layout(location = 5) in vec4 iBody;
uniform mat4 uViewProjection;
uniform vec3 uViewPosition;
uniform vec3 uLightDirection;
uniform vec3 uFogColor;
out vec2 vUv;
flat out vec3 vLight;
flat out vec3 vToEye;
flat out vec3 vBody;
flat out vec3 vEdge;
flat out vec3 vFog;
vec3 intoFigure(vec3 v) {
    return vec3((v.x * iTurn.x - v.z * iTurn.y) * iTurn.z, v.y, v.x * iTurn.y + v.z * iTurn.x);
}
void main() {
    float scale = iPlace.w;
    vec3 feet = iPlace.xyz;
    vec3 toEye = uViewPosition - (feet + vec3(0.0, FIGURE_MIDDLE * scale, 0.0));
    vec3 d = normalize(toEye);
    vec3 across = vec3(-d.z, 0.0, d.x);
    vec3 right = dot(across, across) > 1e-8 ? normalize(across) : vec3(-1.0, 0.0, 0.0);
    vec3 up = cross(right, d);
    vec2 at = mix(iRect.xy, iRect.zw, aCorner);
    vec3 world = feet + scale * (at.x * right + at.y * up);
    // Moved toward the eye along its line of sight, which keeps its place on the screen, the
    // picture lies as near as the figure's nearest point, so what stands behind the figure stays
    // behind it.
    float depth = dot(uViewPosition - feet, d);
    world = uViewPosition + (world - uViewPosition) * ((depth - scale * iTurn.w) / depth);
    gl_Position = uViewProjection * vec4(world, 1.0);
    vUv = mix(iTexture.xy, iTexture.zw, aCorner);
    vLight = intoFigure(uLightDirection);
    vToEye = intoFigure(d);
    float fog = clamp((length(toEye) - 80.0) / 260.0, 0.0, MOST_FOG);
    vBody = iBody.rgb * (1.0 - fog);
    vEdge = mix(iBody.rgb, vec3(1.0), 0.6) * (0.45 * iBody.a * (1.0 - fog));
    vFog = uFogColor * fog;
}
)";

constexpr const char* kPictureFragmentShader = R"(
precision mediump float;
in vec2 vUv;
flat in vec3 vLight;
flat in vec3 vToEye;
flat in vec3 vBody;
flat in vec3 vEdge;
flat in vec3 vFog;
uniform sampler2D uPictures;
out vec4 fragColor;
void main() {
    vec4 texel = texture(uPictures, vUv);
    if (texel.a < 0.5) discard;
    vec3 n = (2.0 * texel.rgb - texel.a) / texel.a;
    float diffuse = max(dot(n, vLight), 0.0);
    float facing = 1.0 - max(dot(n, vToEye), 0.0);
    fragColor = vec4(vBody * (AMBIENT_LIGHT + DIFFUSE_LIGHT * diffuse) + vEdge * (facing * facing) + vFog, 1.0);
}
)";

// The height on the figure that its view is taken toward (its middle), in its own units.
constexpr float kFigureMiddle = 0.9f;

// Stretches the offscreen picture over the scene's part of the window: two triangles that make
// the viewport's rectangle (software rasterisers fill a screen-aligned rectangle on a fast path),
// their corners made from the vertex number alone.
constexpr const char* kStretchVertexShader = R"(
out vec2 vUv;
const vec2 kCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));
void main() {
    vec2 corner = kCorners[gl_VertexID];
    vUv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kStretchFragmentShader = R"(
precision mediump float;
in vec2 vUv;
uniform sampler2D uPicture;
out vec4 fragColor;
void main() {
    fragColor = texture(uPicture, vUv);
}
)";

// A number for the shaders, written with a point for the decimals whatever the locale.
std::string define(const char* name, float value) {
    char number[32];
    const auto written = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 4);
    return std::string("#define ") + name + " " + std::string(number, written.ptr) + "\n";
}

// The light's values, shared with the checks of texts drawn over the city.
const std::string& lightDefinitions() {
    static const std::string definitions = define("AMBIENT_LIGHT", kAmbientLight) +
                                           define("DIFFUSE_LIGHT", kDiffuseLight) +
                                           define("MOST_FOG", kMostFog);
    return definitions;
}

// A stable number per object for the phase of its stride, so a crowd does not march in step.
float phaseOf(const SceneObject& object) {
    const auto h = std::hash<const void*>()(&object);
    return float((h >> 4) % 628) * 0.01f;
}

bool runs(const Animator* animator) {
    if (!animator) return false;
    // A figure whose pose follows its motion says so with "isRunning"; that wins over the
    // game's own Run and Idle flags, which members leave as they were before the match.
    if (animator->hasParameter("isRunning")) return animator->getBool("isRunning");
    if (animator->getBool("Idle")) return false;
    return animator->getBool("Run") || animator->getBool("isRunning") || animator->getBool("run");
}

// The order looks' opaque instances are drawn in: what hides much first, the ground last.
constexpr MeshKind kOpaqueOrder[] = {MeshKind::Box,   MeshKind::Figure, MeshKind::DistantFigure,
                                     MeshKind::Crown, MeshKind::Bomb,   MeshKind::Sphere,
                                     MeshKind::Plane};
static_assert(std::size(kOpaqueOrder) == std::size_t(MeshKind::Count));

} // namespace

SceneRenderer::~SceneRenderer() {
    releaseTarget();
    for (Look& look : looks_) {
        glDeleteVertexArrays(1, &look.vertexArray);
        GLuint buffers[] = {look.vertexBuffer, look.indexBuffer, look.instanceBuffer};
        glDeleteBuffers(3, buffers);
    }
    for (const Program* program : {&smooth_, &flat_, &pictureProgram_})
        if (program->id) glDeleteProgram(program->id);
    glDeleteVertexArrays(1, &pictureVertexArray_);
    GLuint pictureBuffers[] = {pictureCorners_, pictureBuffer_};
    glDeleteBuffers(2, pictureBuffers);
    if (stretchProgram_) glDeleteProgram(stretchProgram_);
    glDeleteVertexArrays(1, &stretchVertexArray_);
    glDeleteVertexArrays(1, &cityVertexArray_);
    GLuint cityBuffers[] = {cityVertexBuffer_, cityIndexBuffer_, cityGroundIndexBuffer_};
    glDeleteBuffers(3, cityBuffers);
    for (const GroundIndices& ground : groundIndices_)
        glDeleteBuffers(1, &ground.buffer);
}

bool SceneRenderer::makeProgram(Program& program, bool flat, std::string& error) {
    const std::string definitions =
        lightDefinitions() + (flat ? "#define SHADING flat\n" : "#define SHADING\n");
    program.id = linkProgram((definitions + withFigureSwing(kVertexShader)).c_str(),
                             (definitions + kFragmentShader).c_str(), error);
    if (!program.id) return false;
    program.viewProjection = glGetUniformLocation(program.id, "uViewProjection");
    program.viewPosition = glGetUniformLocation(program.id, "uViewPosition");
    program.lightDirection = glGetUniformLocation(program.id, "uLightDirection");
    program.fogColor = glGetUniformLocation(program.id, "uFogColor");
    return true;
}

bool SceneRenderer::makePictureProgram(std::string& error) {
    Program& program = pictureProgram_;
    const std::string definitions = lightDefinitions() + define("FIGURE_MIDDLE", kFigureMiddle);
    program.id = linkProgram((definitions + kPictureVertexShader).c_str(),
                             (definitions + kPictureFragmentShader).c_str(), error);
    if (!program.id) return false;
    program.viewProjection = glGetUniformLocation(program.id, "uViewProjection");
    program.viewPosition = glGetUniformLocation(program.id, "uViewPosition");
    program.lightDirection = glGetUniformLocation(program.id, "uLightDirection");
    program.fogColor = glGetUniformLocation(program.id, "uFogColor");
    glUseProgram(program.id);
    glUniform1i(glGetUniformLocation(program.id, "uPictures"), 0);
    glUseProgram(0);
    return true;
}

void SceneRenderer::useProgram(bool flat) {
    useProgram(flat ? flat_ : smooth_);
}

void SceneRenderer::useProgram(const Program& program) {
    if (program.id == programInUse_) return;
    glUseProgram(program.id);
    programInUse_ = program.id;
}

bool SceneRenderer::init(std::string& error) {
    if (!makeProgram(smooth_, false, error) || !makeProgram(flat_, true, error)) return false;
    stretchProgram_ = linkProgram(kStretchVertexShader, kStretchFragmentShader, error);
    if (!stretchProgram_) return false;
    glUseProgram(stretchProgram_);
    glUniform1i(glGetUniformLocation(stretchProgram_, "uPicture"), 0);
    glUseProgram(0);
    glGenVertexArrays(1, &stretchVertexArray_);

    if (!makePictureProgram(error)) return false;
    // Without the pictures, distant people are drawn with the distant figure.
    std::string picturesProblem;
    picturesReady_ = sprites_.make(picturesProblem);
    glGenVertexArrays(1, &pictureVertexArray_);
    glBindVertexArray(pictureVertexArray_);
    glGenBuffers(1, &pictureCorners_);
    glBindBuffer(GL_ARRAY_BUFFER, pictureCorners_);
    const float corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenBuffers(1, &pictureBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, pictureBuffer_);
    for (GLuint a = 0; a < 5; ++a) {
        glEnableVertexAttribArray(1 + a);
        glVertexAttribPointer(1 + a, 4, GL_FLOAT, GL_FALSE, sizeof(Picture),
                              reinterpret_cast<void*>(std::size_t(a) * sizeof(glm::vec4)));
        glVertexAttribDivisor(1 + a, 1);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glGenVertexArrays(1, &cityVertexArray_);
    glBindVertexArray(cityVertexArray_);
    glGenBuffers(1, &cityVertexBuffer_);
    glGenBuffers(1, &cityIndexBuffer_);
    glGenBuffers(1, &cityGroundIndexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, cityVertexBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cityIndexBuffer_);
    const auto field = [](std::size_t offset) { return reinterpret_cast<void*>(offset); };
    const GLsizei stride = sizeof(CityMesh::Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, field(offsetof(CityMesh::Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, field(offsetof(CityMesh::Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, field(offsetof(CityMesh::Vertex, limb)));
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride, field(offsetof(CityMesh::Vertex, color)));
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, stride, field(offsetof(CityMesh::Vertex, rim)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    for (std::size_t k = 0; k < looks_.size(); ++k) {
        Look& look = looks_[k];
        const MeshData mesh = makeMesh(MeshKind(k));
        look.indexCount = GLsizei(mesh.indices.size());
        look.flat = mesh.flat;
        glm::vec3 low(1e9f), high(-1e9f);
        for (const MeshVertex& v : mesh.vertices)
            low = glm::min(low, v.position), high = glm::max(high, v.position);
        look.boundsCentre = (low + high) * 0.5f;
        look.boundsRadius = glm::length(high - low) * 0.5f;
        // Swinging limbs reach a little beyond the standing pose.
        if (MeshKind(k) == MeshKind::Figure || MeshKind(k) == MeshKind::DistantFigure)
            look.boundsRadius *= 1.2f;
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

void SceneRenderer::collect(const World& world, const SceneCensus& census, const glm::vec3& eye,
                            const glm::mat4& viewProjection, SceneDrawStats& stats) {
    const auto planes = viewVolumePlanes(viewProjection);
    prepareCity(census, planes, eye);
    for (Look& look : looks_)
        look.opaque.clear(), look.faded.clear();
    pictures_.clear();
    const float time = float(world.time.time());
    for (const Renderer* r : census.renderers) {
        if (!r->visible || !r->enabled() || r->opacity <= 0.0f || city_.covers(r)) continue;
        const SceneObject& o = r->object();
        MeshKind kind = meshKindOf(r->mesh);
        const bool figure = kind == MeshKind::Figure;
        // People are drawn larger than their colliders so they read from the high follow camera.
        const glm::vec3 scale = o.lossyScale() * (figure ? kFigureLookScale : 1.0f);
        const glm::vec3 position = o.position();
        // Most of a big city is out of view: a sphere about the object's origin that holds the
        // model however it is turned decides that before anything else is worked out.
        const Look& bounds = looks_[std::size_t(kind)];
        const float largest = std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
        if (outsideViewVolume(planes, position,
                              (glm::length(bounds.boundsCentre) + bounds.boundsRadius) * largest)) {
            ++stats.culled;
            continue;
        }
        const glm::quat rotation = o.rotation();
        if (figure && hiddenBehindBuildings(position, rotation, scale)) {
            ++stats.hidden;
            continue;
        }
        Instance instance;
        instance.model = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) *
                         glm::scale(glm::mat4(1.0f), scale);
        instance.color = r->color;
        instance.color.w *= glm::clamp(r->opacity, 0.0f, 1.0f);
        // The rim colour's own alpha is the crowd's 0.7; here alpha only says the look has one.
        instance.rim =
            r->hasColor(kRimColor) ? glm::vec4(glm::vec3(r->getColor(kRimColor)), 1.0f) : glm::vec4(0.0f);
        if (figure) {
            const Animator* animator = o.getInParent<Animator>();
            float swing = 0;
            if (runs(animator)) {
                // The stride: legs and arms swing with it, and the body bobs twice a stride.
                const float stride = time * 10.0f * animator->speed + phaseOf(o);
                swing = std::sin(stride);
                const float leg = kLegSwing * swing, arm = kArmSwing * swing;
                instance.swing = {std::cos(leg), std::sin(leg), std::cos(arm), std::sin(arm)};
                instance.model = glm::translate(instance.model, {0.0f, kStrideBob * std::abs(swing), 0.0f});
            }
            const glm::vec3 offset = position - eye;
            if (glm::dot(offset, offset) > kDistantFigureMetres * kDistantFigureMetres) {
                ++stats.distantFigures;
                Picture picture;
                if (pictureOf(instance, rotation, scale, swing, eye, picture)) {
                    pictures_.push_back(picture);
                    ++stats.pictures;
                    continue;
                }
                kind = MeshKind::DistantFigure;
            }
        }
        Look& look = looks_[std::size_t(kind)];
        std::vector<Instance>& list = instance.color.w < 0.999f ? look.faded : look.opaque;
        const glm::ivec2 pieces = kind == MeshKind::Box ? boxPieces(scale) : glm::ivec2(1);
        if (pieces == glm::ivec2(1)) {
            list.push_back(instance);
            continue;
        }
        const glm::mat4 whole = instance.model;
        for (int x = 0; x < pieces.x; ++x)
            for (int z = 0; z < pieces.y; ++z) {
                instance.model = boxPiece(whole, pieces, x, z);
                list.push_back(instance);
            }
    }
    // Opaque objects go near to far, so what lies behind fails the depth test before it is shaded;
    // planes highest first, so the street's fragments hide the park's under it. Faded objects go
    // far to near, so the nearer ones blend over the farther.
    for (std::size_t k = 0; k < looks_.size(); ++k) {
        const bool plane = MeshKind(k) == MeshKind::Plane;
        sortByDistance(looks_[k].opaque, eye, plane ? SortOrder::HighestFirst : SortOrder::NearFirst);
        sortByDistance(looks_[k].faded, eye, SortOrder::FarFirst);
    }
    pictureSorting_.clear();
    for (const Picture& picture : pictures_) {
        const glm::vec3 offset = glm::vec3(picture.place) - eye;
        pictureSorting_.emplace_back(glm::dot(offset, offset), picture);
    }
    std::stable_sort(pictureSorting_.begin(), pictureSorting_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < pictures_.size(); ++i)
        pictures_[i] = pictureSorting_[i].second;
}

bool SceneRenderer::pictureOf(const Instance& instance, const glm::quat& rotation, const glm::vec3& scale,
                              float swing, const glm::vec3& eye, Picture& picture) const {
    // A picture shows the figure upright and alike in every direction, opaque.
    const glm::vec3 up = rotation * glm::vec3(0, 1, 0);
    if (!picturesReady_ || !picturesWanted_ || up.y < 0.9999f || instance.color.w < 0.999f) return false;
    if (!(scale.y > 0) || std::abs(scale.x - scale.y) > 1e-3f * scale.y ||
        std::abs(scale.z - scale.y) > 1e-3f * scale.y)
        return false;
    const glm::vec3 feet(instance.model[3]);
    const glm::vec3 toEye = eye - (feet + glm::vec3(0, kFigureMiddle * scale.y, 0));
    const float distance = glm::length(toEye);
    if (!(distance > 0)) return false;
    const glm::vec3 ahead = rotation * glm::vec3(0, 0, 1);
    const glm::vec2 heading = glm::normalize(glm::vec2(ahead.x, ahead.z)); // sine, cosine
    const glm::vec3 d = toEye / distance;
    // Into the figure's own space, where it faces +z.
    const glm::vec3 own{d.x * heading.y - d.z * heading.x, d.y, d.x * heading.x + d.z * heading.y};
    const FigureSprites::Choice choice = FigureSprites::choose(own, swing);
    const FigureSprites::Cell& cell = sprites_.cells()[std::size_t(choice.cell)];
    const glm::vec2 size(sprites_.textureSize());
    const glm::vec2 low = glm::vec2(cell.texel) / size, high = glm::vec2(cell.texel + cell.texels) / size;
    picture.place = glm::vec4(feet, scale.y);
    if (choice.mirrored) {
        picture.rect = {-cell.high.x, cell.low.y, -cell.low.x, cell.high.y};
        picture.texture = {high.x, low.y, low.x, high.y};
    } else {
        picture.rect = {cell.low, cell.high};
        picture.texture = {low, high};
    }
    picture.turn = {heading.y, heading.x, choice.mirrored ? -1.0f : 1.0f, cell.front};
    picture.body = instance.rim.w > 0.5f ? glm::vec4(glm::vec3(instance.rim), 1.0f)
                                         : glm::vec4(glm::vec3(instance.color), 0.0f);
    return true;
}

int SceneRenderer::drawPictures() {
    if (pictures_.empty()) return 0;
    useProgram(pictureProgram_);
    glBindVertexArray(pictureVertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, pictureBuffer_);
    if (pictures_.size() > pictureCapacity_)
        pictureCapacity_ = std::max(pictures_.size(), pictureCapacity_ * 2);
    // Orphan last frame's data rather than wait for the draw that still reads it.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pictureCapacity_ * sizeof(Picture)), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(pictures_.size() * sizeof(Picture)), pictures_.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sprites_.texture());
    // A picture faces the eye whichever way its corners wind.
    glDisable(GL_CULL_FACE);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(pictures_.size()));
    glEnable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

bool SceneRenderer::hiddenBehindBuildings(const glm::vec3& position, const glm::quat& rotation,
                                          const glm::vec3& scale) const {
    // Only a figure standing upright has its box about its feet.
    const glm::vec3 up = rotation * glm::vec3(0, 1, 0);
    if (up.y < 0.9999f || !(scale.x > 0 && scale.y > 0 && scale.z > 0)) return false;
    const float reach = kRunningReach * std::max(scale.x, scale.z);
    return city_.hidesBox(position - glm::vec3(reach, 0, reach),
                          position + glm::vec3(reach, kRunningTop * scale.y, reach));
}

void SceneRenderer::prepareCity(const SceneCensus& census, const std::array<glm::vec4, 6>& planes,
                                const glm::vec3& eye) {
    cityBuildings_.clear();
    Renderer* ground = nullptr;
    for (const CityGenerator* city : census.cities)
        for (const SceneObject* piece : city->object().children())
            if (auto* r = piece->get<Renderer>(); r && meshKindOf(r->mesh) == MeshKind::Box)
                cityBuildings_.push_back(r);
            else if (r && !ground && meshKindOf(r->mesh) == MeshKind::Plane)
                ground = r;
    if (!city_.madeFrom(cityBuildings_, ground)) {
        city_.build(cityBuildings_, ground);
        glBindBuffer(GL_ARRAY_BUFFER, cityVertexBuffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(city_.vertices().size() * sizeof(CityMesh::Vertex)),
                     city_.vertices().data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The index list belongs to the vertex array, so it is filled with that bound.
        glBindVertexArray(cityVertexArray_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(city_.indices().size() * sizeof(std::uint32_t)),
                     city_.indices().data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
    }
    city_.prepare(planes, eye);
}

void SceneRenderer::bindCity() {
    useProgram(false);
    glBindVertexArray(cityVertexArray_);
    // The mesh is in world space: the per-object values stay at "in place, not swinging".
    glVertexAttrib4f(3, 1, 0, 0, 0);
    glVertexAttrib4f(4, 0, 1, 0, 0);
    glVertexAttrib4f(5, 0, 0, 1, 0);
    glVertexAttrib4f(6, 0, 0, 0, 1);
    glVertexAttrib4f(9, 1, 0, 1, 0);
}

int SceneRenderer::drawCity(const std::vector<CityMesh::Run>& runs) {
    if (runs.empty()) return 0;
    bindCity();
    for (const CityMesh::Run& run : runs)
        glDrawElements(GL_TRIANGLES, GLsizei(run.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(std::size_t(run.firstIndex) * sizeof(std::uint32_t)));
    return int(runs.size());
}

int SceneRenderer::drawCityGround() {
    const std::vector<std::uint32_t>& indices = city_.groundIndices();
    if (indices.empty()) return 0;
    bindCity();
    // The list changes every frame, so it has a buffer of its own, bound only for this draw.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cityGroundIndexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cityIndexBuffer_);
    return 1;
}

void SceneRenderer::sortByDistance(std::vector<Instance>& instances, const glm::vec3& eye, SortOrder order) {
    if (instances.size() < 2) return;
    sorting_.clear();
    for (const Instance& instance : instances) {
        const glm::vec3 at(instance.model[3]);
        const float near = glm::dot(at - eye, at - eye);
        sorting_.emplace_back(order == SortOrder::NearFirst  ? near
                              : order == SortOrder::FarFirst ? -near
                                                             : -at.y,
                              instance);
    }
    std::stable_sort(sorting_.begin(), sorting_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < instances.size(); ++i)
        instances[i] = sorting_[i].second;
}

int SceneRenderer::drawLook(Look& look, std::vector<Instance>& instances) {
    if (instances.empty()) return 0;
    useProgram(look.flat);
    upload(look, instances);
    glDrawElementsInstanced(GL_TRIANGLES, look.indexCount, GL_UNSIGNED_SHORT, nullptr,
                            GLsizei(instances.size()));
    return 1;
}

void SceneRenderer::upload(Look& look, const std::vector<Instance>& instances) {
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
}

// Points the look's per-instance attributes at one of the instances in its buffer.
void SceneRenderer::pointInstancesAt(std::size_t first) {
    for (GLuint a = 0; a < 7; ++a)
        glVertexAttribPointer(
            3 + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
            reinterpret_cast<void*>(first * sizeof(Instance) + std::size_t(a) * sizeof(glm::vec4)));
}

int SceneRenderer::drawGrounds(Look& look, const glm::vec3& eye, const glm::mat4& viewProjection) {
    std::vector<Instance>& grounds = look.opaque;
    const glm::mat4* streets = city_.groundPlacement();
    if (grounds.empty() || (grounds.size() < 2 && !streets)) return drawLook(look, grounds);
    // Highest first: each ground leaves out the cells that the grounds drawn before it hide, the
    // city's streets first of all.
    useProgram(look.flat);
    upload(look, grounds);
    if (groundIndices_.size() < grounds.size()) groundIndices_.resize(grounds.size());
    int calls = 0;
    for (std::size_t i = 0; i < grounds.size(); ++i) {
        GroundCells hidden;
        if (streets) hidden |= groundCellsHidden(grounds[i].model, *streets, eye, viewProjection);
        for (std::size_t above = 0; above < i; ++above)
            hidden |= groundCellsHidden(grounds[i].model, grounds[above].model, eye, viewProjection);
        GLsizei count = look.indexCount;
        if (hidden.any()) {
            GroundIndices& kept = groundIndices_[i];
            if (!kept.buffer || kept.hidden != hidden) {
                const std::vector<std::uint16_t> indices = groundIndicesWithout(hidden);
                if (!kept.buffer) glGenBuffers(1, &kept.buffer);
                // The vertex array keeps the index list bound, so this one is put back after the draw.
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, kept.buffer);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint16_t)),
                             indices.data(), GL_STATIC_DRAW);
                kept.hidden = hidden;
                kept.count = GLsizei(indices.size());
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, kept.buffer);
            count = kept.count;
        }
        pointInstancesAt(i);
        if (count > 0) glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr, 1), ++calls;
        if (hidden.any()) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, look.indexBuffer);
    }
    pointInstancesAt(0);
    return calls;
}

bool SceneRenderer::prepareTarget(glm::ivec2 size) {
    if (target_.framebuffer && target_.size == size) return true;
    releaseTarget();
    glGenFramebuffers(1, &target_.framebuffer);
    glGenTextures(1, &target_.color);
    glBindTexture(GL_TEXTURE_2D, target_.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setTextureSampling(GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &target_.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, target_.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target_.depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        releaseTarget();
        return false;
    }
    target_.size = size;
    return true;
}

void SceneRenderer::releaseTarget() {
    if (!target_.framebuffer) return;
    glDeleteFramebuffers(1, &target_.framebuffer);
    glDeleteTextures(1, &target_.color);
    glDeleteRenderbuffers(1, &target_.depth);
    target_ = {};
}

SceneDrawStats SceneRenderer::draw(const World& world, glm::ivec2 framebufferSize, int bottomMargin,
                                   float renderScale) {
    census_.take(world);
    return draw(world, census_, framebufferSize, bottomMargin, renderScale);
}

SceneDrawStats SceneRenderer::draw(const World& world, const SceneCensus& census, glm::ivec2 framebufferSize,
                                   int bottomMargin, float renderScale) {
    SceneDrawStats stats;
    const Camera* camera = Camera::main(world);
    if (!camera)
        if (auto* list = world.findService<CameraList>(); list && !list->cameras.empty())
            camera = list->cameras.front().get();

    const Color background = camera ? camera->backgroundColor : Color(0.19f, 0.3f, 0.47f, 1.0f);
    // The scene's part of the window, and the picture it is drawn into: the window itself at
    // scale 1 (or when no offscreen picture can be made), a smaller one below.
    const glm::ivec2 view{framebufferSize.x, std::max(1, framebufferSize.y - bottomMargin)};
    const float scale = glm::clamp(renderScale, 0.25f, 1.0f);
    const glm::ivec2 drawn = glm::max(glm::ivec2(glm::round(glm::vec2(view) * scale)), glm::ivec2(1));
    const bool offscreen = camera && drawn != view && prepareTarget(drawn);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(background.x, background.y, background.z, 1.0f);
    if (!offscreen) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (bottomMargin > 0) {
        // The stretched picture covers the scene's part of the window: only the strip below it is
        // cleared, and the window's depth is not used.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, framebufferSize.x, bottomMargin);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    if (!camera) return stats;

    if (offscreen) {
        glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
        glViewport(0, 0, drawn.x, drawn.y);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glViewport(0, bottomMargin, view.x, view.y);
    }

    const glm::vec3 eye = camera->viewPosition();
    const glm::mat4 viewProjection = camera->projectionMatrix() * camera->viewMatrix();
    const auto gatherStart = std::chrono::steady_clock::now();
    collect(world, census, eye, viewProjection, stats);
    stats.gatherSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gatherStart).count();

    const glm::vec3 light = glm::normalize(glm::vec3(0.35f, 0.85f, -0.4f));
    for (const Program* program : {&flat_, &smooth_, &pictureProgram_}) {
        glUseProgram(program->id);
        glUniformMatrix4fv(program->viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
        glUniform3fv(program->viewPosition, 1, glm::value_ptr(eye));
        glUniform3fv(program->lightDirection, 1, glm::value_ptr(light));
        glUniform3f(program->fogColor, background.x, background.y, background.z);
    }
    programInUse_ = pictureProgram_.id;

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW); // the camera's view flips handedness
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    // The city's buildings first: they hide the most.
    stats.drawCalls += drawCity(city_.runs());
    stats.instances += city_.drawnBuildings();
    for (MeshKind kind : kOpaqueOrder) {
        Look& look = looks_[std::size_t(kind)];
        // The city's streets before the other grounds, which may lie under them.
        if (kind == MeshKind::Plane) stats.drawCalls += drawCityGround();
        stats.drawCalls +=
            kind == MeshKind::Plane ? drawGrounds(look, eye, viewProjection) : drawLook(look, look.opaque);
        stats.instances += int(look.opaque.size());
        if (kind == MeshKind::DistantFigure) {
            stats.drawCalls += drawPictures();
            stats.instances += int(pictures_.size());
        }
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (Look& look : looks_) {
        stats.drawCalls += drawLook(look, look.faded);
        stats.instances += int(look.faded.size());
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glBindVertexArray(0);
    glUseProgram(0);

    if (offscreen) {
        // A draw rather than a framebuffer blit: software rasterisers stretch with a blit on the
        // calling thread, but share a draw out among their rendering threads.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, bottomMargin, view.x, view.y);
        glUseProgram(stretchProgram_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, target_.color);
        glBindVertexArray(stretchVertexArray_);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
    }
    return stats;
}

} // namespace throng
