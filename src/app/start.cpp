#include "app/start.h"

#include "ads/ad_settings.h"
#include "ads/admob_controller.h"
#include "app/demo_scenes.h"
#include "match/match_settings.h"
#include "match/match_status.h"
#include "platform/ads/test_ad_network.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"

#include <memory>

namespace throng {

namespace {

// The store belongs to the world, so behaviours reach it like any other service; the navigation
// meshes it builds are kept beside it, keyed by the city's geometry.
void openStores(const StartOptions& options, GameWorld& game) {
    World& world = game.world;
    game.dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    if (options.memoryPrefs || game.dataDir.empty()) {
        game.prefs = &world.addService(std::make_unique<Prefs>(world.log));
        return;
    }
    game.prefs = &world.addService(std::make_unique<Prefs>(world.log, game.dataDir));
    world.service<Navigation>().cacheFolder = navigationCacheFolder(options);
}

std::string loadChosenScene(const StartOptions& options, World& world) {
    if (options.gallery) {
        buildGallery(world);
        return {};
    }
    if (options.city) {
        buildCityDemo(world, options.people.value_or(options.bench ? 2000 : 60),
                      int(options.seed.value_or(1)));
        return {};
    }
    if (SceneLoadResult loaded = loadScene(world, options.scene); !loaded) return loaded.error;
    if (options.banner && !AdmobController::instance)
        return "--banner: " + options.scene.string() + " has no AdmobController";
    const bool hasMatch = matchStatus(world).has_value();
    if (options.matchSeconds && !hasMatch)
        return "--match-time: " + options.scene.string() + " has no GameManagers to time";
    if (options.people && !hasMatch)
        return "--people: " + options.scene.string() + " has no GameManagers to fill";
    return {};
}

} // namespace

std::filesystem::path navigationCacheFolder(const StartOptions& options) {
    if (options.memoryPrefs) return {};
    const std::filesystem::path data = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    return data.empty() ? data : data / "navigation";
}

std::string openWorld(const StartOptions& options, GameWorld& game, const NavBuildProgress& buildProgress) {
    if (!game.trace.open(options.trace)) return options.trace + ": cannot write the trace file";
    World& world = game.world;
    world.log.echoToStderr = options.logToStderr;
    if (options.clockTicks) world.clock.fix(*options.clockTicks);
    if (options.seed) world.random.seed(*options.seed);
    openStores(options, game);
    TestAdSettings ads;
    if (options.adFillRate) ads.fillRate = *options.adFillRate;
    if (options.adDelay) ads.loadDelay = *options.adDelay;
    // A full-screen ad holds the game; without a window nobody closes it, so it plays out.
    ads.hold = options.headless ? AdHold::ByOutcome : AdHold::UntilClosed;
    game.ads = installTestAdNetwork(world, ads);
    const bool keepsFiles = !options.memoryPrefs && !game.dataDir.empty();
    game.backend =
        GameBackend::open(world, options.backend, keepsFiles ? game.dataDir : std::filesystem::path());

    Navigation& navigation = world.service<Navigation>();
    navigation.setThreads(options.threads);
    world.service<Physics>().setThreads(options.threads);
    navigation.onBuildProgress = buildProgress;
    // The match reads its settings when it sets itself up, in its second step (the first frame);
    // the ad controller reads its own in its creation step.
    auto settings = std::make_unique<MatchSettings>();
    settings->matchSeconds = options.matchSeconds;
    settings->peopleInPlay = options.people;
    world.addService(std::move(settings));
    world.addService(std::make_unique<AdSettings>()).banner = options.banner;
    std::string problem = loadChosenScene(options, world);
    navigation.onBuildProgress = {};
    return problem;
}

} // namespace throng
