#pragma once
// One start-up for every front end: the world opened from the start options, with its
// preferences, navigation cache and trace writer. The window adds only its drawing, sound and
// input; the headless runner only its script.

#include "app/game_backend/game_backend.h"
#include "app/start_options.h"
#include "app/trace.h"
#include "platform/core/world.h"
#include "platform/nav/nav_build.h"

#include <filesystem>
#include <memory>
#include <string>

namespace throng {

class Prefs;
class TestAdNetwork;

struct GameWorld {
    std::unique_ptr<GameBackend> backend; // outlives the world, whose client talks to its service
    World world;
    Prefs* prefs = nullptr;        // the world's preferences store
    TestAdNetwork* ads = nullptr;  // the world's ad network: the test network, nothing leaves the machine
    TraceWriter trace;             // open when the options name a trace
    std::filesystem::path dataDir; // the data folder; empty when there is none
};

// Where built navigation meshes are kept: "navigation" in the data folder; empty (none kept) with
// --memory-prefs or without a data folder.
std::filesystem::path navigationCacheFolder(const StartOptions& options);

// Opens, in this order: the trace file; the debug log's echo; the local clock and the seed (the
// scene's creation steps already read them); the preferences and the navigation cache, both in
// the data folder unless --memory-prefs keeps them in memory; the test ad network; the backend
// (the service at --backend, or the game's own with its database in the data folder); the
// settings the game reads when it sets itself up (--match-time, --people, --banner); then the
// scene (a file, the city demo or the gallery). `buildProgress` sees the
// navigation mesh being built. Returns the message that stops the run, or "" when the world is ready.
std::string openWorld(const StartOptions& options, GameWorld& game,
                      const NavBuildProgress& buildProgress = {});

} // namespace throng
