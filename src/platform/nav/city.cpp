/*
 * Lays out box buildings on a flat ground from a few numbers and a seed, then puts them in the
 * scene. generateCity does the layout without touching the world; CityGenerator::generate makes
 * child objects from its boxes and passes the same boxes to the navigation build as holes.
 * onCreate and resize both end up in generate, but resize first checks the limits in fieldProblem.
 * geometry_ keeps the latest layout, and resize compares its ground size before and after to move
 * the fitted objects.
 */
#include "platform/nav/city.h"

#include "platform/core/codecs.h"
#include "platform/core/world.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace throng {

namespace {

// splitmix64: the city must come out the same from the same seed on every machine.
struct CityRandom {
    std::uint64_t state;
    // The cast through 32 bits gives a negative seed one fixed unsigned value, and the + 1 keeps
    // seed 0 from starting at state zero.
    explicit CityRandom(int seed) : state(std::uint64_t(std::uint32_t(seed)) * 0x9e3779b97f4a7c15ull + 1) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fill a double exactly, giving a fraction below 1. Narrowing to float can
    // round that up to 1, so hi itself may come out.
    float range(float lo, float hi) { return lo + (hi - lo) * float(double(next() >> 11) * 0x1.0p-53); }
};

// Returns an empty string when the values can make a city. Sizes are tested as !(x > 0) rather
// than x <= 0 so that a NaN fails too.
std::string checkParams(const CityParams& p) {
    if (!(p.groundSize.x > 0) || !(p.groundSize.y > 0)) return "the ground needs a size above zero";
    if (!(p.blockSize > 0) || !(p.streetWidth > 0) || p.streetWidth >= p.blockSize)
        return "a street (" + std::to_string(p.streetWidth) + " m) must be narrower than a block (" +
               std::to_string(p.blockSize) + " m) and both above zero";
    if (p.lotsAcross < 1 || p.lotsDeep < 1) return "a block needs at least one lot each way";
    if (!(p.minBuildingHeight > 0) || p.maxBuildingHeight < p.minBuildingHeight)
        return "building heights need 0 < min <= max";
    return {};
}

} // namespace

CityGeometry generateCity(const CityParams& asked, std::string* problem) {
    CityParams p = asked;
    if (std::string bad = checkParams(p); !bad.empty()) {
        if (problem) *problem = bad + "; using the default city";
        // One bad value replaces the whole set, not just itself; only the seed survives.
        const int seed = p.seed;
        p = CityParams{};
        p.seed = seed;
    }
    CityGeometry city;
    city.groundSize = p.groundSize;
    CityRandom random(p.seed);
    // Whole blocks only: the pitch stretches a little so the streets meet the ground's edges.
    const int blocksX = std::max(1, int(std::lround(p.groundSize.x / p.blockSize)));
    const int blocksZ = std::max(1, int(std::lround(p.groundSize.y / p.blockSize)));
    // A 210 m ground with 25 m blocks gives 8.4, so 8 blocks with a pitch of 26.25 m.
    const glm::vec2 pitch{p.groundSize.x / float(blocksX), p.groundSize.y / float(blocksZ)};
    const float halfStreet = p.streetWidth * 0.5f;
    city.buildings.reserve(std::size_t(blocksX * blocksZ * p.lotsAcross * p.lotsDeep));
    for (int bz = 0; bz < blocksZ; ++bz) {
        for (int bx = 0; bx < blocksX; ++bx) {
            // Each block gives up half a street on every side, so two neighbours leave a full
            // street between them and the ground's rim gets half of one. With the defaults the
            // first block spans 3.5 to 21.5 m and the next starts at 28.5.
            const glm::vec2 lo = glm::vec2(float(bx), float(bz)) * pitch + halfStreet;
            const glm::vec2 hi = glm::vec2(float(bx + 1), float(bz + 1)) * pitch - halfStreet;
            const glm::vec2 lot = (hi - lo) / glm::vec2(float(p.lotsAcross), float(p.lotsDeep));
            // A ground smaller than a street still counts as one block, but nothing is left to
            // build on: 5 m less a 7 m street is negative.
            if (lot.x <= 0 || lot.y <= 0) continue;
            for (int lz = 0; lz < p.lotsDeep; ++lz) {
                for (int lx = 0; lx < p.lotsAcross; ++lx) {
                    // One draw per lot, in this loop order. Another draw or a different order
                    // would change the heights that a given seed produces.
                    const float height = random.range(p.minBuildingHeight, p.maxBuildingHeight);
                    const glm::vec2 centre = lo + (glm::vec2(float(lx), float(lz)) + 0.5f) * lot;
                    // Lots fill the block without gaps, so neighbouring buildings touch: by
                    // default 18 m splits into three of 6 m across and two of 9 m deep. A centre
                    // at half the height stands the box on y = 0.
                    city.buildings.push_back(
                        {{centre.x, height * 0.5f, centre.y}, {lot.x * 0.5f, height * 0.5f, lot.y * 0.5f}});
                }
            }
        }
    }
    return city;
}

NavGeometry CityGeometry::navGeometry() const {
    NavGeometry g;
    addGroundRectangle(g, {0.0f, 0.0f}, groundSize);
    g.holes = buildings;
    return g;
}

// The y of `xz` is the world's z. The clearance is also kept from the ground's edges.
bool CityGeometry::isOnStreet(glm::vec2 xz, float clearance) const {
    if (xz.x < clearance || xz.y < clearance || xz.x > groundSize.x - clearance ||
        xz.y > groundSize.y - clearance)
        return false;
    for (const AxisBox& b : buildings) {
        // The footprint grows by the clearance as a rectangle, so its corners refuse points up to
        // about 1.41 clearances away. A point exactly on the grown edge counts as blocked.
        const glm::vec2 lo = glm::vec2(b.center.x - b.halfSize.x, b.center.z - b.halfSize.z) - clearance;
        const glm::vec2 hi = glm::vec2(b.center.x + b.halfSize.x, b.center.z + b.halfSize.z) + clearance;
        if (xz.x >= lo.x && xz.x <= hi.x && xz.y >= lo.y && xz.y <= hi.y) return false;
    }
    return true;
}

// --- The component --------------------------------------------------------------------------

void CityGenerator::describe(KindBuilder<CityGenerator>& k) {
    // Only settings are listed; geometry_ and navBuild_ are results that generate() fills. The
    // messages of fieldProblem() begin with these names, so a renamed field needs its message
    // changed too.
    k.field("groundSize", &CityGenerator::groundSize);
    k.field("blockSize", &CityGenerator::blockSize);
    k.field("streetWidth", &CityGenerator::streetWidth);
    k.field("lotsAcross", &CityGenerator::lotsAcross);
    k.field("lotsDeep", &CityGenerator::lotsDeep);
    k.field("minBuildingHeight", &CityGenerator::minBuildingHeight);
    k.field("maxBuildingHeight", &CityGenerator::maxBuildingHeight);
    k.field("seed", &CityGenerator::seed);
    k.field("navCellSize", &CityGenerator::navCellSize);
    k.field("navAgentRadius", &CityGenerator::navAgentRadius);
    k.field("groundTemplate", &CityGenerator::groundTemplate);
    k.field("buildingTemplate", &CityGenerator::buildingTemplate);
    k.field("fitToGround", &CityGenerator::fitToGround);
}

// Returns the first limit broken, or an empty string. The order matters: lots are bounded before
// they are multiplied, and the cell size before it divides.
std::string CityGenerator::fieldProblem() const {
    const auto number = [](float v) {
        std::string text = std::to_string(v);
        // std::to_string writes six decimals, so "0.300000" becomes "0.3". The point stops the
        // stripping, which keeps the zeros of 200 in "200.000000".
        while (text.size() > 1 && text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text;
    };
    if (!(groundSize.x > 0 && groundSize.x <= kMaxGroundSize && groundSize.y > 0 &&
          groundSize.y <= kMaxGroundSize))
        return "groundSize: expected above 0 and at most " + number(kMaxGroundSize) + " m each way, found [" +
               number(groundSize.x) + ", " + number(groundSize.y) + "]";
    if (lotsAcross < 1 || lotsAcross > kMaxLotsPerBlock || lotsDeep < 1 || lotsDeep > kMaxLotsPerBlock)
        return "lotsAcross, lotsDeep: expected 1.." + std::to_string(kMaxLotsPerBlock) + " each, found " +
               std::to_string(lotsAcross) + " x " + std::to_string(lotsDeep);
    if (blockSize > 0) {
        // Counts blocks with the same rounding as generateCity, but in double, since a tiny block
        // size would overflow an int. With the default blocks and lots, a 2000 m ground makes 80 *
        // 80 * 6 = 38400 buildings and is refused.
        const double blocks = std::max(1.0, std::round(double(groundSize.x) / blockSize)) *
                              std::max(1.0, std::round(double(groundSize.y) / blockSize));
        if (const double buildings = blocks * lotsAcross * lotsDeep; buildings > kMaxBuildings)
            return "blockSize: " + number(blockSize) + " m blocks of " + std::to_string(lotsAcross) + " x " +
                   std::to_string(lotsDeep) + " lots make " + std::to_string((long long)buildings) +
                   " buildings, more than " + std::to_string(kMaxBuildings);
    }
    if (!(navCellSize >= kMinNavCellSize && navCellSize <= kMaxNavCellSize))
        return "navCellSize: expected " + number(kMinNavCellSize) + ".." + number(kMaxNavCellSize) +
               " m, found " + number(navCellSize);
    // A 2000 m ground needs cells of about 0.49 m or larger to pass.
    if (std::max(groundSize.x, groundSize.y) / navCellSize > float(kMaxNavCellsAcross))
        return "navCellSize: " + number(navCellSize) + " m cells make more than " +
               std::to_string(kMaxNavCellsAcross) + " across the ground; use larger cells";
    if (!(navAgentRadius >= 0 && navAgentRadius <= kMaxNavAgentRadius))
        return "navAgentRadius: expected 0.." + number(kMaxNavAgentRadius) + " m, found " +
               number(navAgentRadius);
    return {};
}

CityParams CityGenerator::params() const {
    CityParams p;
    p.groundSize = groundSize;
    p.blockSize = blockSize;
    p.streetWidth = streetWidth;
    p.lotsAcross = lotsAcross;
    p.lotsDeep = lotsDeep;
    p.minBuildingHeight = minBuildingHeight;
    p.maxBuildingHeight = maxBuildingHeight;
    p.seed = seed;
    return p;
}

void CityGenerator::onCreate() {
    generate();
}

namespace {

// One axis of a fitted object: `size` is the ground's extent along it before, `grown` after.
void fitAxis(float& position, float& extent, float size, float grown) {
    // When the ground grows from 200 to 300, a wall at 205 moves to 305, a marker at 50 moves to
    // 75, and something at -5 stays, since the edge at the origin does not move. `size` must be
    // above zero.
    if (position > size)
        position += grown - size;
    else if (position >= 0)
        position *= grown / size;
    // copysign lets a mirrored object grow outwards as well: from 200 to 300, a scale of -200
    // becomes -300, while a 4 m thickness is left alone.
    if (std::abs(extent) >= size * 0.5f) extent += std::copysign(grown - size, extent);
}

} // namespace

std::string CityGenerator::resize(glm::vec2 asked) {
    const glm::vec2 asSet = groundSize;
    // Taken from the layout rather than the field, because generateCity may have fallen back to
    // its default size. It must be read before generate() replaces geometry_.
    const glm::vec2 before = geometry_.groundSize;
    // fieldProblem() reads the members, so the new size is set first and put back if refused.
    groundSize = asked;
    if (std::string problem = fieldProblem(); !problem.empty()) {
        groundSize = asSet;
        problem = "CityGenerator on " + object().path() + " cannot resize: " + problem;
        log().error(problem);
        return problem;
    }
    generate();
    const glm::vec2 after = geometry_.groundSize;
    for (const Ref<SceneObject>& fitted : fitToGround) {
        SceneObject* o = fitted.get();
        if (!o) continue;
        fitAxis(o->localPosition.x, o->localScale.x, before.x, after.x);
        fitAxis(o->localPosition.z, o->localScale.z, before.y, after.y);
    }
    return {};
}

// Old pieces are recognised by name among the direct children, so any other child called "Ground"
// or "Building" goes as well. They must go before the new pieces, which bear the same names, are
// made.
void CityGenerator::generate() {
    World& w = world();
    SceneObject& self = object();
    std::string problem;
    geometry_ = generateCity(params(), &problem);
    if (!problem.empty()) log().error("CityGenerator on " + self.path() + ": " + problem);

    // A clone of a generated city carries the old pieces; they are made again here.
    for (SceneObject* child : std::vector<SceneObject*>(self.children()))
        if (child->name == "Ground" || child->name == "Building") w.destroy(child);

    auto piece = [&](const Ref<SceneObject>& look, const char* name, glm::vec3 position, glm::vec3 size) {
        SceneObject* made =
            look ? w.clone(*look, position, glm::quat(1, 0, 0, 0), &self) : w.createObject(name, &self);
        // Clones are renamed too, because the removal above finds pieces by name.
        made->name = name;
        made->localPosition = position;
        made->localScale = size;
    };
    piece(groundTemplate, "Ground", {geometry_.groundSize.x * 0.5f, 0.0f, geometry_.groundSize.y * 0.5f},
          {geometry_.groundSize.x, 1.0f, geometry_.groundSize.y});
    for (const AxisBox& b : geometry_.buildings)
        piece(buildingTemplate, "Building", b.center, b.halfSize * 2.0f);

    NavBuildSettings settings;
    if (navCellSize > 0.05f)
        settings.cellSize = navCellSize;
    else
        log().error("CityGenerator on " + self.path() + ": navCellSize must be above 0.05 m; using 0.3");
    // A negative radius leaves the default of NavBuildSettings in place.
    if (navAgentRadius >= 0) settings.agentRadius = navAgentRadius;
    // The mesh comes from the computed boxes, not from the child objects, so a template's shape
    // has no effect on where agents can walk.
    navBuild_ = w.service<Navigation>().build(geometry_.navGeometry(), settings);
    // A failed build is logged and the pieces stay in the scene; navBuildReport() gives callers
    // the outcome.
    if (!navBuild_.ok)
        log().error("CityGenerator on " + self.path() + ": " + navBuild_.error);
    else if (navBuild_.cacheRejected)
        log().info("navigation mesh rebuilt: " + navBuild_.cacheNote);
}

} // namespace throng
