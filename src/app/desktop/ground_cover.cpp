#include "app/desktop/ground_cover.h"

#include <array>
#include <cmath>

namespace throng {

namespace {

// A ground's extent on the ground plane and its height, when it lies flat and square to the axes.
struct FlatGround {
    glm::vec2 low{0.0f}; // x, z
    glm::vec2 high{0.0f};
    float height = 0;
    bool facesUp = false; // its triangles face the sky, so it is drawn when seen from above
};

bool flat(const glm::mat4& model, FlatGround& ground) {
    // The grid's x and z axes must stay horizontal and on the world's x and z axes.
    if (model[0].y != 0 || model[0].z != 0 || model[2].x != 0 || model[2].y != 0) return false;
    const glm::vec2 centre{model[3].x, model[3].z},
        half{std::abs(model[0].x) * 0.5f, std::abs(model[2].z) * 0.5f};
    ground.low = centre - half;
    ground.high = centre + half;
    ground.height = model[3].y;
    ground.facesUp = model[0].x * model[2].z > 0;
    return true;
}

// Whether the near plane's corners all lie above the height: then the near plane cuts no part of
// a ground at that height out of the view.
bool nearPlaneAbove(const glm::mat4& viewProjection, float height) {
    const glm::mat4 inverse = glm::inverse(viewProjection);
    for (const glm::vec2 corner : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(-1, 1), glm::vec2(1, 1)}) {
        const glm::vec4 p = inverse * glm::vec4(corner, -1.0f, 1.0f);
        if (!(p.w > 0) || !(p.y / p.w > height)) return false;
    }
    return true;
}

} // namespace

GroundCells groundCellsHidden(const glm::mat4& lower, const glm::mat4& upper, const glm::vec3& eye,
                              const glm::mat4& viewProjection) {
    GroundCells hidden;
    FlatGround below, above;
    if (!flat(lower, below) || !flat(upper, above) || !above.facesUp) return hidden;
    if (!(eye.y > above.height && above.height > below.height)) return hidden;
    if (!nearPlaneAbove(viewProjection, above.height)) return hidden;
    // The line of sight to a point of the lower ground crosses the upper one's height at the point
    // drawn towards the eye by this share of the way: a cell is hidden where all of it, drawn in,
    // lands inside the upper ground (with a margin, so an edge pixel is never in doubt).
    const float share = (eye.y - above.height) / (eye.y - below.height);
    const glm::vec2 eyeAt{eye.x, eye.z};
    const glm::vec2 margin = (above.high - above.low) * 1e-4f;
    const glm::vec2 insideLow = above.low + margin, insideHigh = above.high - margin;
    const glm::vec2 cell = (below.high - below.low) / float(kPlaneCells);
    const glm::vec2 sign{lower[0].x < 0 ? -1.0f : 1.0f, lower[2].z < 0 ? -1.0f : 1.0f};
    for (int z = 0; z < kPlaneCells; ++z)
        for (int x = 0; x < kPlaneCells; ++x) {
            // The grid's cell (x, z) in the model's own axes; a mirrored axis runs the other way.
            const glm::vec2 index{sign.x > 0 ? float(x) : float(kPlaneCells - 1 - x),
                                  sign.y > 0 ? float(z) : float(kPlaneCells - 1 - z)};
            const glm::vec2 low = below.low + cell * index, high = low + cell;
            const glm::vec2 drawnLow = eyeAt + (low - eyeAt) * share,
                            drawnHigh = eyeAt + (high - eyeAt) * share;
            if (glm::all(glm::greaterThan(drawnLow, insideLow)) &&
                glm::all(glm::lessThan(drawnHigh, insideHigh)))
                hidden.set(std::size_t(z) * kPlaneCells + std::size_t(x));
        }
    return hidden;
}

std::vector<std::uint16_t> groundIndicesWithout(const GroundCells& hidden) {
    static const std::vector<std::uint16_t> all = makeMesh(MeshKind::Plane).indices;
    constexpr std::size_t perCell = 6;
    std::vector<std::uint16_t> kept;
    kept.reserve(all.size());
    for (std::size_t c = 0; c < hidden.size(); ++c)
        if (!hidden.test(c))
            kept.insert(kept.end(), all.begin() + std::ptrdiff_t(c * perCell),
                        all.begin() + std::ptrdiff_t((c + 1) * perCell));
    return kept;
}

} // namespace throng
