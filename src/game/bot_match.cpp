/*
 * Plays one match in a private world and turns what is left of it into a BotMatchResult. The
 * clock, the seed and the stored score are set before the scene loads, so its components already
 * start with them. In each frame the bot's input goes in first, the world steps, and the match
 * manager's state is read afterwards. Once the loop ends, the manager's lists and the stored
 * counters supply the standings, rank and totals.
 */
#include "game/bot_match.h"

#include "crowd/agent.h"
#include "game/framing.h"
#include "game/player_bot.h"
#include "match/game_managers.h"
#include "platform/core/clock.h"
#include "platform/nav/navigation.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace throng {

namespace {

constexpr double kHalfTime = 30;     // s into the match where the framing is measured
constexpr double kSetupSeconds = 5;  // before the bot's first touch starts the match
constexpr int kPointsPerLevel = 100; // total score per level step

// The total score that calculateLevel turns into `level`.
int totalScoreFor(int level) {
    // Half a step on top keeps the total off a band's boundary, where calculateLevel() takes the
    // higher level: level 3 gives 350, which only the band 300 to 400 contains.
    return level <= 0 ? 0 : level * kPointsPerLevel + kPointsPerLevel / 2;
}

// Live leaders come first, in the order `pls` holds them, then the eliminated ones from the last
// out to the first.
std::vector<StandingRow> standingsOf(const GameManagers& gm, bool playerEliminated) {
    std::vector<StandingRow> rows;
    const SceneObject* own = gm.players.empty() ? nullptr : gm.players[0].get();
    for (const Ref<Agent>& ref : gm.pls) {
        const Agent* a = ref.get();
        if (!a || a->object().markedForDestroy()) continue;
        const bool isOwn = &a->object() == own;
        // An eliminated player's leader stays in the manager's lists, so it is skipped here and
        // gets its row from the removed names.
        if (isOwn && playerEliminated) continue;
        rows.push_back({a->myname, a->amount, a->killed, false, isOwn});
    }
    // The later a leader went out, the better it stands among those that did.
    for (auto name = gm.removednames.rbegin(); name != gm.removednames.rend(); ++name) {
        // DestroyPlayer() pushes the player's name and then ends the match, so only the newest
        // entry is compared; an earlier rival of the same name is not mistaken for the player.
        const bool isOwn = playerEliminated && name == gm.removednames.rbegin() && own && own->get<Agent>() &&
                           own->get<Agent>()->myname == *name;
        rows.push_back({*name, isOwn ? 1 : 0, 0, true, isOwn});
    }
    // Adds the player's row when the newest removed name was not its own; without a marked row
    // rankOf() would return 0.
    if (playerEliminated && std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.player; }))
        if (const Agent* a = own ? own->get<Agent>() : nullptr)
            rows.push_back({a->myname, a->amount, a->killed, true, true});
    return rows;
}

int rankOf(const std::vector<StandingRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].player) return int(i) + 1;
    return 0;
}

} // namespace

BotMatchResult playBotMatch(const BotMatchOptions& options,
                            const std::function<void(const MatchProgress&)>& progress) {
    BotMatchResult result;
    World world;
    // Every leader and walker reseeds from the clock, so the clock belongs to the seed too.
    world.clock.fix(LocalClock::defaultFixedStart +
                    std::int64_t(options.seed) * 37 * LocalClock::ticksPerSecond);
    world.random.seed(options.seed);
    Prefs& prefs = world.addService(std::make_unique<Prefs>(world.log));
    prefs.setInt("totalscore", totalScoreFor(options.level));
    if (!options.navCache.empty()) world.service<Navigation>().cacheFolder = options.navCache;
    if (SceneLoadResult loaded = loadScene(world, options.scene); !loaded) {
        result.error = loaded.error;
        return result;
    }
    world.runPendingStarts(); // the match manager sets itself up in its second step
    GameManagers* gm = GameManagers::GM.get();
    if (!gm) {
        result.error = options.scene.string() + ": the scene has no GameManagers, so it has no match to play";
        return result;
    }
    // Read after the manager's start, which may have replaced the scene's match length.
    const int gameTime = gm->gameTime;
    PlayerBot bot(options.seed);
    double startedAt = -1;
    double nextProgress = 0;
    // Bounds the loop even if the match never starts or ends: a 120 s match at 60 frames per
    // second gets (5 + 120 + 10) * 60, about 8100 frames.
    const auto frameLimit = std::int64_t((kSetupSeconds + gameTime + 10) / options.frameSeconds);
    for (std::int64_t frame = 0; frame < frameLimit && !bot.matchOver(); ++frame) {
        bot.beforeFrame(world, world.input);
        world.step(options.frameSeconds);
        gm = GameManagers::GM.get();
        if (!gm || !gm->gameisStarted) continue;
        // Match time counts from the first frame seen as started; the leader count is taken there
        // because later eliminations shrink the list.
        if (startedAt < 0) {
            startedAt = world.time.time();
            result.leaders = int(gm->players.size());
        }
        const double seconds = world.time.time() - startedAt;
        const Agent* own = gm->players.empty() || !gm->players[0] ? nullptr : gm->players[0]->get<Agent>();
        if (own) result.peakSize = std::max(result.peakSize, own->amount);
        // The initial -1 doubles as the mark for not yet measured, so the count is taken once.
        if (result.inViewAtHalfTime < 0 && seconds >= kHalfTime)
            result.inViewAtHalfTime = peopleInView(world);
        if (progress && seconds >= nextProgress) {
            progress({seconds, own ? own->amount : 0, gm->myrank, int(gm->players.size())});
            // Steps by a whole second instead of restarting from the current time, so reports do
            // not drift.
            nextProgress += 1;
        }
    }
    gm = GameManagers::GM.get();
    if (!gm || startedAt < 0) {
        result.error = "the match never started";
        return result;
    }
    result.seconds = world.time.time() - startedAt;
    const SceneObject* killer = gm->killer.get();
    // DestroyPlayer() records `killer` when the player's leader goes out; running out of time
    // leaves it unset.
    result.eliminated = killer != nullptr;
    if (result.eliminated)
        if (const Agent* k = killer->get<Agent>()) result.eliminator = k->myname;
    result.standings = standingsOf(*gm, result.eliminated);
    result.rank = rankOf(result.standings);
    const Agent* own = gm->players.empty() || !gm->players[0] ? nullptr : gm->players[0]->get<Agent>();
    // After an elimination the manager's score holds the crowd at that moment.
    result.size = result.eliminated ? gm->score : own ? own->amount : 0;
    for (std::size_t k = 1; k < gm->players.size(); ++k)
        if (const Agent* rival = gm->players[k] ? gm->players[k]->get<Agent>() : nullptr)
            result.rivalSizes.push_back(rival->amount);
    result.recruited = prefs.getInt("tome", 0);
    result.taken = prefs.getInt("tomeanother", 0);
    result.kills = prefs.getInt("kills", 0);
    return result;
}

} // namespace throng
