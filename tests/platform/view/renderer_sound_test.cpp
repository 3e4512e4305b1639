// Renderers' own material colours, animation parameters and the record of played sounds.

#include "platform/view/renderer.h"
#include "platform/view/sound.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

// Checks three kinds of stand-alone state on scene objects: named material colours, named
// animation switches, and a log of played sounds. Colours are copied with a clone and then go
// their own way. An animation switch can be set through a place that the caller keeps between
// calls. Sounds are numbered as they are recorded, and the log holds a limited number of the
// newest. A reader remembers the last number it took and asks for what came after it.
TEST(ViewRenderer, NamedColoursBelongToEachCopyOfTheMaterial) {
    World world;
    SceneObject* tpl = world.createTemplate("Person");
    auto* look = tpl->add<Renderer>();
    // Set on the template before cloning, so both clones start out red; changing one afterwards
    // must not reach the other.
    look->setColor("_RimColor", {1, 0, 0, 1});
    SceneObject* a = world.clone(*tpl);
    SceneObject* b = world.clone(*tpl);
    a->get<Renderer>()->setColor("_RimColor", {0, 0, 1, 1});
    EXPECT_EQ(a->get<Renderer>()->getColor("_RimColor"), Color(0, 0, 1, 1));
    EXPECT_EQ(b->get<Renderer>()->getColor("_RimColor"), Color(1, 0, 0, 1)) << "a clone keeps its own copy";
    EXPECT_FALSE(b->get<Renderer>()->hasColor("_Glow"));
    // Asking for a colour that was never set gives all zeros instead of failing.
    EXPECT_EQ(b->get<Renderer>()->getColor("_Glow"), Color(0));
}

TEST(ViewAnimator, BoolParametersReadBackAndUnknownOnesAreFalse) {
    World world;
    auto* anim = world.createObject("Leader")->add<Animator>();
    // Nothing has been set yet, so an unknown name has to read as false.
    EXPECT_FALSE(anim->getBool("Run"));
    anim->setBool("Run", true);
    anim->setBool("Idle", true);
    anim->setBool("Idle", false);
    EXPECT_TRUE(anim->getBool("Run"));
    EXPECT_FALSE(anim->getBool("Idle"));
    EXPECT_FALSE(anim->getBool("run")) << "names are case-sensitive";
}

// A kept place finds the parameter again whenever the list no longer has the name there, and
// sets nothing else.
struct PlacedSetCase {
    const char* name;
    std::vector<const char*> before; // the list's names, all false
    std::size_t place;               // as kept by the caller
    std::size_t placeAfter;
};
// GoogleTest finds this function by the argument's type and uses it to print the case by its name.
void PrintTo(const PlacedSetCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacedSet : public ::testing::TestWithParam<PlacedSetCase> {};

TEST_P(PlacedSet, SetsTheNamedParameterOnlyAndKeepsWhereItIs) {
    const PlacedSetCase& c = GetParam();
    World world;
    auto* anim = world.createObject("Walker")->add<Animator>();
    for (const char* name : c.before)
        anim->parameters.push_back({name, false});
    std::size_t place = c.place;
    // The place is passed by reference: the call reads it as a hint and writes back where the name
    // was found or added.
    anim->setBool("isRunning", true, place);
    EXPECT_EQ(place, c.placeAfter);
    EXPECT_TRUE(anim->getBool("isRunning"));
    std::size_t running = 0;
    for (const Animator::BoolParameter& p : anim->parameters) {
        // Adds 1 for a matching name and 0 otherwise, so a duplicate entry would give 2.
        running += p.name == "isRunning";
        EXPECT_EQ(p.value, p.name == "isRunning") << p.name;
    }
    EXPECT_EQ(running, 1u) << "the name is listed once";
    // Uses the place as just updated, so the second call goes through a hint that fits the list.
    anim->setBool("isRunning", false, place);
    EXPECT_FALSE(anim->getBool("isRunning"));
}

// In ListReordered place 2 now holds Run, so the name is looked up and found at 0. In
// ListShortened place 2 lies beyond the two entries. A name missing from the list is added at its
// end, at 2 after two entries and at 0 in an empty list. The row names become parts of test names,
// so they must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacedSet,
    ::testing::Values(PlacedSetCase{"FoundTheFirstTime", {"Idle", "Run", "isRunning"}, Animator::kNoPlace, 2},
                      PlacedSetCase{"KeptPlace", {"Idle", "Run", "isRunning"}, 2, 2},
                      PlacedSetCase{"ListReordered", {"isRunning", "Idle", "Run"}, 2, 0},
                      PlacedSetCase{"ListShortened", {"Run", "isRunning"}, 2, 1},
                      PlacedSetCase{"MissingIsAdded", {"Idle", "Run"}, Animator::kNoPlace, 2},
                      PlacedSetCase{"EmptyList", {}, 0, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ViewSound, PlaysAreRecordedWithTheirFrameUnlessMutedOrWithoutAClip) {
    World world;
    SceneObject* o = world.createObject("Leader");
    auto* source = o->add<SoundSource>();
    source->play(); // no clip yet
    // One step, so that the sounds below carry frame 1 and not the starting value.
    world.step(1.0 / 60);
    source->clip = {"sounds/pop"};
    source->volume = 0.5f;
    source->play();
    // The given volume is multiplied by the source's own: 0.5 x 0.5 = 0.25.
    source->playOneShot({"sounds/join"}, 0.5f);
    source->mute = true;
    source->play();

    auto& sounds = world.service<SoundLog>();
    // An assertion that ends the test, because the lines below index both entries. The play
    // without a clip and the muted one left none.
    ASSERT_EQ(sounds.history().size(), 2u);
    EXPECT_EQ(sounds.history()[0].clip, "sounds/pop");
    EXPECT_EQ(sounds.history()[0].frame, 1);
    EXPECT_EQ(sounds.history()[0].volume, 0.5f);
    EXPECT_EQ(sounds.history()[1].clip, "sounds/join");
    EXPECT_EQ(sounds.history()[1].volume, 0.25f);
    EXPECT_EQ(sounds.history()[1].source.get(), o);
    // Numbers start at 1, and plays that were not recorded use none up.
    EXPECT_EQ(sounds.history()[1].sequence, 2u);
    EXPECT_EQ(sounds.lastSequence(), 2u);
    EXPECT_EQ(sounds.count("sounds/pop"), 1);
}

PlayedSound soundOf(std::string clip) {
    PlayedSound sound;
    sound.clip = std::move(clip);
    return sound;
}

// Clips are named from 1 upwards, in step with the log's own numbering, so a sound's name tells
// its sequence number.
SoundLog logOf(int sounds) {
    SoundLog log;
    for (int i = 1; i <= sounds; ++i)
        log.record(soundOf("sounds/" + std::to_string(i)));
    return log;
}

TEST(ViewSound, TheHistoryKeepsOnlyTheNewestInOrder) {
    const SoundLog sounds = logOf(5000);
    const SoundLog::History history = sounds.history();
    ASSERT_EQ(history.size(), SoundLog::kHistoryLimit);
    // The oldest kept sound is number 5000 - limit + 1 at index 0, and the last index holds 5000.
    for (std::size_t i = 0; i < history.size(); ++i)
        ASSERT_EQ(history[i].clip, "sounds/" + std::to_string(5000 - SoundLog::kHistoryLimit + i + 1))
            << "the history holds the newest, oldest first, at " << i;
    EXPECT_EQ(sounds.count("sounds/5000"), 1);
    // Counting covers only the sounds still held, so one pushed out of the history counts as 0.
    EXPECT_EQ(sounds.count("sounds/1"), 0);
}

TEST(ViewSound, SinceGivesTheSoundsAfterANumberOldestFirst) {
    constexpr int kLimit = int(SoundLog::kHistoryLimit);
    // Rows are given relative to the limit so that they hold for any size of it. With 3 x limit
    // recorded, the log still has numbers 2 x limit + 1 onwards, so a reader asking from 5 gets
    // those and misses the rest. A number beyond the last one gives nothing.
    struct Row {
        const char* name;
        int recorded;
        std::uint64_t after;
        int expectedFirst; // 0: none
        int expectedCount;
    } rows[] = {
        {"an empty log", 0, 0, 0, 0},
        {"all of a short log", 3, 0, 1, 3},
        {"the tail of a short log", 3, 1, 2, 2},
        {"nothing new", 3, 3, 0, 0},
        {"a number from a later log", 3, 9, 0, 0},
        {"the tail of a full ring", kLimit + 100, kLimit + 90, kLimit + 91, 10},
        {"the ring's newest when the reader fell behind", 3 * kLimit, 5, 2 * kLimit + 1, kLimit},
        {"a whole ring, exactly", 2 * kLimit, kLimit, kLimit + 1, kLimit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SoundLog log = logOf(row.recorded);
        const SoundLog::History fresh = log.since(row.after);
        ASSERT_EQ(fresh.size(), std::size_t(row.expectedCount));
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const std::uint64_t expected = std::uint64_t(row.expectedFirst) + i;
            ASSERT_EQ(fresh[i].sequence, expected);
            ASSERT_EQ(fresh[i].clip, "sounds/" + std::to_string(expected));
        }
    }
}

TEST(ViewSound, AReaderTakesEachSoundOnceAlsoAfterTheLogIsCleared) {
    SoundLog log;
    SoundReader reader;
    std::vector<std::string> taken;
    // Each call asks the same reader again, so a sound handed out twice would appear twice in the
    // list.
    auto take = [&] {
        const SoundLog::History fresh = reader.takeNew(log);
        for (std::size_t i = 0; i < fresh.size(); ++i)
            taken.push_back(fresh[i].clip);
    };
    log.record(soundOf("a"));
    log.record(soundOf("b"));
    take();
    take();
    log.record(soundOf("c"));
    // Clearing drops the sounds but does not restart the numbering: d becomes number 4. Starting
    // again at 1 would put it behind the reader, which had got to 2, and it would never be taken.
    log.clear();
    log.record(soundOf("d"));
    take();
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "b", "d"}))
        << "c went with the clear, before it was taken";
    EXPECT_EQ(reader.last(), 4u);
}

} // namespace
} // namespace throng
