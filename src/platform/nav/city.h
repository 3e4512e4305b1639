#pragma once
// The city: a flat ground cut into square blocks by streets, each block filled with box
// buildings of random heights. Made from a few numbers rather than written out box by box, so a
// scene, a test and a benchmark all get the same streets from the same seed.

#include "platform/core/component.h"
#include "platform/nav/nav_geometry.h"
#include "platform/nav/navigation.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace throng {

struct CityParams {
    glm::vec2 groundSize{200.0f, 200.0f}; // m along x and z, from the origin
    float blockSize = 25.0f;              // m from one street's centre line to the next
    float streetWidth = 7.0f;             // m
    int lotsAcross = 3;                   // buildings per block along x
    int lotsDeep = 2;                     // along z
    float minBuildingHeight = 6.0f;       // m
    float maxBuildingHeight = 24.0f;      // m
    int seed = 1;
};

struct CityGeometry {
    glm::vec2 groundSize{0.0f};
    std::vector<AxisBox> buildings; // standing on the ground (y = 0)

    // The ground as walkable triangles with the buildings as holes.
    NavGeometry navGeometry() const;
    // On the ground and at least `clearance` m from every building.
    bool isOnStreet(glm::vec2 xz, float clearance = 0.0f) const;
};

// Values that cannot make a city (a street wider than a block, no lots) are replaced by the
// defaults; the reason goes to `problem` when given.
CityGeometry generateCity(const CityParams& params, std::string* problem = nullptr);

// Makes the city under its object when created: a "Ground" child (scaled to the ground's size,
// centred on it) and one "Building" child per box (positioned at its centre, scaled to its full
// size, a unit cube's placement), then has the Navigation service build its mesh. Place the
// object at the origin, unrotated and unscaled: the city's coordinates are the world's.
class CityGenerator : public Component {
public:
    static constexpr const char* kindName = "CityGenerator";

    // Layout
    glm::vec2 groundSize{200.0f, 200.0f}; // m along x and z, from the origin
    float blockSize = 25.0f;              // m from one street's centre line to the next
    float streetWidth = 7.0f;             // m
    int lotsAcross = 3;                   // buildings per block along x
    int lotsDeep = 2;                     // along z
    float minBuildingHeight = 6.0f;       // m
    float maxBuildingHeight = 24.0f;      // m
    int seed = 1;
    // Navigation mesh
    float navCellSize = 0.3f;    // m
    float navAgentRadius = 0.4f; // m
    // Looks: copied for the ground and for every building when set, so the scene decides what
    // they carry (renderer, box collider, layer); bare objects otherwise.
    Ref<SceneObject> groundTemplate;
    Ref<SceneObject> buildingTemplate;
    // Objects laid out for the ground's size (a wall along its edge, the land around it, start
    // markers), in parents that stand at the origin like the city. When the ground is resized they
    // keep their places against it: inside the ground a position scales with it, outside it keeps
    // its distance from the nearest edge, and a size along x or z that spans at least half the
    // ground grows by as much as the ground does.
    std::vector<Ref<SceneObject>> fitToGround;

    // Limits a scene's city must keep: beyond them the city would not fit in memory, in an int or in
    // one navigation tile.
    static constexpr float kMaxGroundSize = 2000.0f; // m each way
    static constexpr int kMaxLotsPerBlock = 16;      // each way
    static constexpr int kMaxBuildings = 10'000;
    static constexpr float kMinNavCellSize = 0.05f;   // m
    static constexpr float kMaxNavCellSize = 2.0f;    // m
    static constexpr int kMaxNavCellsAcross = 4096;   // ground size / cell size, each way
    static constexpr float kMaxNavAgentRadius = 5.0f; // m

    static void describe(KindBuilder<CityGenerator>& k);
    std::string fieldProblem() const override;
    void onCreate() override;

    // Makes the city again on a ground of this size (its pieces and the navigation mesh, which
    // the size keys in the mesh cache) and moves the fitToGround objects along. A size outside
    // the limits above is refused: the city stays as it is, and the reason is logged and returned.
    std::string resize(glm::vec2 groundSize);

    CityParams params() const;
    const CityGeometry& geometry() const { return geometry_; }
    const std::vector<AxisBox>& buildings() const { return geometry_.buildings; }
    const NavBuildReport& navBuildReport() const { return navBuild_; }

private:
    void generate();

    CityGeometry geometry_;
    NavBuildReport navBuild_;
};

} // namespace throng
