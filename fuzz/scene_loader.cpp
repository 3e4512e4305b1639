// Fuzzes the scene loader: any text, as a scene file. The world is kept inside a load that never
// ends (as the loader's own dry run is), so no creation step runs and every execution stays within
// the loader: parsing, limits, field values, references, templates and their copies.

#include "platform/scene/scene_loader.h"

#include "game/kinds.h"
#include "platform/core/world.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (throng::registerAllKinds(), true);
    (void)registered;
    throng::World world;
    world.beginLoad();
    throng::loadSceneFromString(world, std::string_view(reinterpret_cast<const char*>(data), size),
                                "fuzz.json");
    return 0;
}
