#include "match/match_status.h"

#include "match/game_managers.h"

namespace throng {

namespace {

// The button on the main screen bound to the match manager's "onplayClick", once the manager's
// second step has set the first match up (a click before that would be undone by it).
const SceneObject* playControlOf(const GameManagers& match) {
    const SceneObject* mainScreen = match.hudMain.get();
    if (!match.started() || !mainScreen || !mainScreen->activeInHierarchy()) return nullptr;
    std::vector<Button*> buttons;
    mainScreen->getAllInChildren<Button>(buttons);
    for (const Button* button : buttons)
        for (const OperationBinding& call : button->onClick)
            if (call.target.get() == &match && call.operation == "onplayClick" &&
                button->object().activeInHierarchy())
                return &button->object();
    return nullptr;
}

const Agent* liveAgent(const SceneObject* leader) {
    return leader && !leader->markedForDestroy() ? leader->get<Agent>() : nullptr;
}

// The world's match manager. The one this thread knows is this world's as a rule; front ends ask
// every frame, and the scene is searched only when it is not.
const GameManagers* matchOf(const World& world) {
    const GameManagers* match = GameManagers::GM.get();
    if (match && &match->world() == &world && match->object().activeInHierarchy()) return match;
    return world.findFirst<GameManagers>();
}

} // namespace

std::optional<MatchStatus> matchStatus(const World& world) {
    const GameManagers* match = matchOf(world);
    if (!match) return std::nullopt;
    MatchStatus status;
    status.playControl = playControlOf(*match);
    status.acceptsStartTouch = match->canstart;
    status.started = match->gameisStarted;
    status.secondsLeft = match->timer;
    status.bombs = match->currbombcount;
    status.leaders = match->players.size();
    if (!match->players.empty()) status.playerLeader = match->players.front().get();
    return status;
}

std::vector<LeaderStatus> matchLeaders(const World& world) {
    std::vector<LeaderStatus> leaders;
    const GameManagers* match = matchOf(world);
    if (!match) return leaders;
    leaders.reserve(match->players.size());
    for (const Ref<SceneObject>& ref : match->players) {
        const Agent* agent = liveAgent(ref.get());
        leaders.push_back(agent ? LeaderStatus{&agent->object(), agent->amount} : LeaderStatus{});
    }
    return leaders;
}

void matchPeople(const World& world, std::vector<PersonStatus>& out) {
    out.clear();
    std::vector<NpcAgent*> people;
    world.findAll(people);
    out.reserve(people.size());
    for (const NpcAgent* person : people) {
        const SceneObject& o = person->object();
        if (o.markedForDestroy() || !o.activeInHierarchy()) continue;
        PersonStatus status;
        status.object = &o;
        status.walker = person->currentState == NpcAgent::State::Wondering;
        if (!status.walker) {
            status.leader = person->player.get();
            const Agent* crowd = status.leader ? status.leader->get<Agent>() : nullptr;
            status.crowd = crowd ? crowd->amount : 0;
        }
        status.shielded = person->isinbomb;
        out.push_back(status);
    }
}

} // namespace throng
