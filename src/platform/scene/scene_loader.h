#pragma once
// Scene files: JSON that describes scene objects, their components with field values, and
// templates (object trees held outside the scene that behaviours clone at run time).
//
//     {
//       "templates": [
//         {"name": "Walker", "tag": "Walker", "components": {"Agent": {"speed": 3}},
//          "children": [{"name": "Body", "components": {"Renderer": {}}}]}
//       ],
//       "objects": [
//         {"name": "Canvas", "components": {"Canvas": {}}, "children": [...]},
//         {"template": "@Walker", "name": "Walker 1", "position": [4, 0, 2],
//          "overrides": {"Agent": {"speed": 5}, "Body:Renderer": {"color": "#ff0000"}}}
//       ]
//     }
//
// Positions, rotations (Euler degrees [x, y, z]) and scales are local to the parent. References
// name objects by path: "/Root/Child" in the scene, "@Template/Child" among templates, "Name[i]"
// for the i-th of equally named siblings. They resolve within what the file makes and may point
// forward. Inside a template, references to that template's own parts follow each copy, as in
// cloning. docs/scene-files.md has the whole format.
//
// A load is all or nothing: the file is built once in a scratch world to find any error (values a
// component cannot work with included, and the limits below), and
// only a file without errors is built into the given world, inside one load scope, so creation
// steps run once the whole scene exists.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

class World;
class SceneObject;

// Limits a scene file must keep; a file beyond one is refused with a line naming it.
inline constexpr std::size_t kMaxSceneFileBytes = 64u << 20; // 64 MiB
inline constexpr int kMaxSceneNesting = 64;                  // brackets inside brackets
inline constexpr int kMaxSceneObjectDepth = 32;              // children inside children
inline constexpr std::size_t kMaxSceneObjects = 100'000;     // objects and template parts made

struct SceneLoadResult {
    // Empty on success; otherwise one line naming the file, the object, the component and the
    // field: "scenes/main.json: /Canvas/Timer: Text.fontSize: expected a number, found \"big\"".
    std::string error;
    // What the load made, in file order (valid until the next frame ends).
    std::vector<SceneObject*> objects;
    std::vector<SceneObject*> templates;

    explicit operator bool() const { return error.empty(); }
};

SceneLoadResult loadScene(World& world, const std::filesystem::path& file);
// `name` stands for the file in messages.
SceneLoadResult loadSceneFromString(World& world, std::string_view json, std::string_view name);

} // namespace throng
