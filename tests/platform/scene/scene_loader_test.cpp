// Scene files: what a good file builds, and the one message a bad file gets.

#include "platform/core/codecs.h"
#include "platform/platform_kinds.h"
#include "platform/scene/scene_loader.h"
#include "support/test_kinds.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace throng {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own empty world and
// nothing loaded by one can be seen by the next.
class SceneLoading : public ::testing::Test {
protected:
    // Both sets of kinds must be registered before the first load, because the scenes below name
    // components such as Text and CityGenerator as well as Probe and Counter, and an unregistered
    // name is refused as an unknown kind.
    void SetUp() override {
        registerPlatformKinds();
        registerTestKinds();
    }
    // No file is read here: "test.json" is just the label the loader puts in front of its
    // messages, which is why each expected text below begins with it.
    SceneLoadResult load(std::string_view json) { return loadSceneFromString(world, json, "test.json"); }
    template <class T>
    T* on(std::string_view path) {
        // A path that finds no object and an object without a T both give null, so a test that
        // goes on to use the result should assert it first, or a failed lookup crashes the run
        // instead of failing one test.
        SceneObject* o = world.find(path);
        return o ? o->get<T>() : nullptr;
    }
    World world;
};

// One row of the table: name becomes the test's name, json is the whole scene text, and message is
// compared with the error character by character, so a change in the loader's wording has to be
// repeated here.
struct BadScene {
    const char* name;
    const char* json;
    const char* message;
};

const BadScene badScenes[] = {
    {"malformed JSON gives its line and column", "{\n  \"objects\": [\n    {\"name\": \"A\",}\n  ]\n}",
     "test.json: malformed JSON at line 3, column 18: syntax error while parsing object key - unexpected "
     "'}'; "
     "expected string literal"},
    {"unknown key on an object", R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})",
     "test.json: /A: unknown key \"postion\"; did you mean \"position\"? (keys: name, tag, layer, active, "
     "position, "
     "rotation, scale, components, children)"},
    {"object without a name", R"({"objects": [{"name": "A", "children": [{"tag": "x"}]}]})",
     "test.json: /A/?: an object needs a \"name\" string"},
    {"unknown component kind",
     R"({"objects": [{"name": "A", "children": [{"name": "B", "components": {"Prob": {}}}]}]})",
     "test.json: /A/B: unknown component kind \"Prob\"; did you mean \"Probe\"?"},
    {"unknown field", R"({"objects": [{"name": "A", "components": {"Probe": {"sped": 2}}}]})",
     "test.json: /A: Probe.sped: unknown field; did you mean \"speed\"? (fields: label, speed, tint, target, "
     "counter, "
     "targets, onPoke)"},
    {"wrong type",
     R"({"objects": [{"name": "Canvas", "children": [{"name": "Timer", "components": {"Probe": {"speed": "big"}}}]}]})",
     "test.json: /Canvas/Timer: Probe.speed: expected a number, found \"big\""},
    {"wrong type inside a list",
     R"({"objects": [{"name": "A", "components": {"Probe": {"targets": ["/A", 3]}}}]})",
     "test.json: /A: Probe.targets: [1]: expected a reference (a path string) or null, found 3"},
    {"wrong type of an object property", R"({"objects": [{"name": "A", "position": [1, 2]}]})",
     "test.json: /A: position: expected a list of 3 numbers [x, y, z], found [1,2]"},
    {"reference to nothing",
     R"({"objects": [{"name": "A", "children": [{"name": "B"}], "components": {"Probe": {"target": "/A/C"}}}]})",
     "test.json: /A: Probe.target: \"/A/C\" names nothing: /A has no child \"C\""},
    {"reference to a template that does not exist",
     R"({"objects": [{"name": "A", "components": {"Probe": {"target": "@Ghost"}}}]})",
     "test.json: /A: Probe.target: \"@Ghost\" names nothing: no template \"Ghost\""},
    {"reference to an object without the component",
     R"({"objects": [{"name": "A", "components": {"Probe": {"counter": "/A"}}}]})",
     "test.json: /A: Probe.counter: \"/A\" has no Counter component"},
    {"binding to an operation nobody has",
     R"({"objects": [{"name": "A", "components": {"Counter": {}, "Probe": {"onPoke": {"target": "/A", "call": "explode"}}}}]})",
     "test.json: /A: Probe.onPoke: no component on \"/A\" has an operation \"explode\""},
    {"instance of a template that does not exist",
     R"({"templates": [{"name": "Walker"}], "objects": [{"template": "@Walkr", "name": "W"}]})",
     "test.json: /W: template: no template \"@Walkr\"; did you mean \"@Walker\"?"},
    {"instance overriding a part the template lacks",
     R"({"templates": [{"name": "Walker", "children": [{"name": "Body"}]}],
         "objects": [{"template": "@Walker", "overrides": {"Bdy:Probe": {"speed": 2}}}]})",
     "test.json: /Walker: overrides: \"Bdy:Probe\": @Walker has no part \"Bdy\""},
    {"instance overriding a component the part lacks",
     R"({"templates": [{"name": "Walker", "components": {"Counter": {}}}],
         "objects": [{"template": "@Walker", "overrides": {"Probe": {"speed": 2}}}]})",
     "test.json: /Walker: overrides: \"Probe\": /Walker has no Probe component (it has Counter)"},
    {"instance with a bad override value",
     R"({"templates": [{"name": "Walker", "components": {"Counter": {}}}],
         "objects": [{"template": "@Walker", "name": "W", "overrides": {"Counter": {"step": 1.5}}}]})",
     "test.json: /W: Counter.step: expected an integer, found 1.5"},
    {"run-time state set by the scene",
     R"({"objects": [{"name": "W", "components": {"Counter": {"lastAdded": 3}}}]})",
     "test.json: /W: Counter.lastAdded: is run-time state, which a scene cannot set"},
    {"template that contains a copy of itself",
     R"({"templates": [{"name": "A", "children": [{"template": "@B"}]}, {"name": "B", "children": [{"template": "@A"}]}]})",
     "test.json: @A/B/A: template: @A contains a copy of itself (@A -> @B -> @A)"},
};

// GoogleTest finds this overload through the namespace of BadScene, so it has to stay beside the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const BadScene& row, std::ostream* out) {
    *out << row.name;
}

// The fixture supplies the world and load, and WithParamInterface adds GetParam, which returns the
// row being run.
class BadScenes : public SceneLoading, public ::testing::WithParamInterface<BadScene> {};

// The object made beforehand shows that a refused file neither removes nor adds anything:
// afterwards it must still be the one root. The empty log shows that the loader found the fault
// before running any component's creation step.
TEST_P(BadScenes, StopWithOneMessageAndLeaveTheWorldUntouched) {
    SceneObject* before = world.createObject("Before");
    const SceneLoadResult result = load(GetParam().json);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, GetParam().message);
    EXPECT_TRUE(result.objects.empty());
    // This has to be an ASSERT, since the next line reads element 0 and must not run on an empty
    // list.
    ASSERT_EQ(world.roots().size(), 1u);
    EXPECT_EQ(world.roots()[0], before);
    EXPECT_TRUE(world.templates().empty());
    // The streamed part is evaluated only when the check fails, so lines()[0] is never read from
    // an empty log.
    EXPECT_TRUE(world.log.lines().empty()) << "no creation step may run: " << world.log.lines()[0].text;
}

// Test names may hold only ASCII letters, digits and underscores and must differ within the suite.
// Two row names that differ only in punctuation would therefore clash once it has been replaced.
INSTANTIATE_TEST_SUITE_P(Scene, BadScenes, ::testing::ValuesIn(badScenes),
                         [](const ::testing::TestParamInfo<BadScene>& row) {
                             std::string name = row.param.name;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can have for bytes above 127. A name such as
                             // "wrong type" comes out as wrong_type.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Files that once crashed the loader or were read as some other value: each is refused with one
// line naming the place and the limit, before anything is created.
std::string oneObject(const std::string& components) {
    // The argument is pasted in as it stands, so it must be complete "Kind": {...} text. The
    // closing characters end the components, the object, the list and the file, in that order. The
    // text in front is 42 characters long and the messages that give a column depend on it: after
    // "Probe": {"speed": the value starts at column 62.
    return R"({"objects": [{"name": "A", "components": {)" + components + "}}]}";
}

// Puts depth empty lists inside one another as the label's value. Five levels are already open by
// then, so with a limit of 64 the 60th bracket is the first one too many. The brackets start at
// column 62, which puts that one at column 121 however many follow, and so both nesting rows
// expect the same message.
std::string nested(int depth) {
    return oneObject(R"("Probe": {"label": )" + std::string(std::size_t(depth), '[') +
                     std::string(std::size_t(depth), ']') + "}");
}

// Templates T0 .. T{count-1}, each holding `copies` copies of the next; one copy of T0 in the scene.
std::string templateChain(int count, int copies) {
    std::string templates;
    for (int i = 0; i < count; ++i) {
        std::string children;
        // The test on i leaves the last template without children, as it would otherwise name a
        // template that is not in the file. With count 2 and copies 1, T0 holds one copy of T1 and
        // T1 holds nothing.
        for (int c = 0; i + 1 < count && c < copies; ++c)
            children += std::string(c ? ", " : "") + R"({"template": "@T)" + std::to_string(i + 1) + R"("})";
        // The separator goes in front of every entry but the first, because JSON does not allow a
        // trailing comma.
        templates += std::string(i ? ", " : "") + R"({"name": "T)" + std::to_string(i) +
                     R"(", "children": [)" + children + "]}";
    }
    // The text grows only with count times copies, while the objects it stands for multiply at
    // each level. That is how a short file can ask for a huge scene.
    return R"({"templates": [)" + templates + R"(], "objects": [{"template": "@T0"}]})";
}

// Fields not given keep the generator's defaults, so a row sets just the values that lead to the
// limit it tests.
std::string city(const std::string& fields) {
    return oneObject(R"("CityGenerator": {)" + fields + "}");
}

// Here json is a function, so a long text, such as the one with 200,000 brackets each way, is
// built when its own test runs and not kept in the table.
struct RefusedScene {
    const char* name;
    std::function<std::string()> json;
    const char* message;
};

// Several rows sit just past an edge: 18446744073709551615 is 2^64 - 1, which would turn into -1
// if it wrapped, and -2147483649 is one below the smallest int32. The chain of 40 templates stops
// at T32, the 33rd object down. Nine templates with ten copies each would make 1 + 10 + ... + 10^8
// = 111,111,111 objects from T0 alone. The ground of 1e12 is reported as 999999995904 because that
// is the nearest float. Cells of 0.1 m on 1000 m come to 10,000 across, above 4096.
const RefusedScene refusedScenes[] = {
    {"a number too large for a double", [] { return oneObject(R"("Probe": {"speed": 1e400})"); },
     "test.json: a number too large at line 1, column 62: 1e400 (numbers must fit a double, about ±1.8e308)"},
    {"a number too large for a float", [] { return oneObject(R"("Probe": {"speed": -1e300})"); },
     "test.json: /A: Probe.speed: expected a number within the float range (about ±3.4e38), found -1e+300"},
    {"a position too large for a float",
     [] { return R"({"objects": [{"name": "A", "position": [0, 1e39, 0]}]})"; },
     "test.json: /A: position: expected a number within the float range (about ±3.4e38), found 1e+39"},
    {"an integer past int64 does not wrap",
     [] { return oneObject(R"("Text": {"fontSize": 18446744073709551615})"); },
     "test.json: /A: Text.fontSize: expected an int32 (-2147483648..2147483647), found 18446744073709551615"},
    {"an integer past int32", [] { return oneObject(R"("Counter": {"step": -2147483649})"); },
     "test.json: /A: Counter.step: expected an int32 (-2147483648..2147483647), found -2147483649"},
    {"an enumeration number past its names", [] { return oneObject(R"("Text": {"alignment": 999})"); },
     "test.json: /A: Text.alignment: expected an enumeration number 0..8, found 999"},
    {"nesting past the limit", [] { return nested(kMaxSceneNesting); },
     "test.json: line 1, column 121: lists and objects nest deeper than 64 levels"},
    {"nesting far past the limit", [] { return nested(200'000); },
     "test.json: line 1, column 121: lists and objects nest deeper than 64 levels"},
    {"objects nested through template copies", [] { return templateChain(40, 1); },
     "test.json: @T0/T1/T2/T3/T4/T5/T6/T7/T8/T9/T10/T11/T12/T13/T14/T15/T16/T17/T18/T19/T20/T21/T22/T23/T24/"
     "T25/T26/T27/T28/T29/T30/T31/T32: objects nest deeper than 32 levels (template copies included)"},
    {"a template copied tenfold over nine levels", [] { return templateChain(9, 10); },
     "test.json: @T0/T1/T2/T3/T4[8]/T5[9]/T6[9]/T7[9]/T8: the file makes more than 100000 objects (template "
     "copies "
     "included)"},
    {"a navigation cell too large", [] { return city(R"("navCellSize": 500)"); },
     "test.json: /A: CityGenerator.navCellSize: expected 0.05..2 m, found 500"},
    {"a ground too large", [] { return city(R"("groundSize": [1e12, 200])"); },
     "test.json: /A: CityGenerator.groundSize: expected above 0 and at most 2000 m each way, found "
     "[999999995904, 200]"},
    {"too many lots in a block", [] { return city(R"("lotsAcross": 1000, "lotsDeep": 1000)"); },
     "test.json: /A: CityGenerator.lotsAcross, lotsDeep: expected 1..16 each, found 1000 x 1000"},
    {"lots whose product is past an int", [] { return city(R"("lotsAcross": 100000, "lotsDeep": 100000)"); },
     "test.json: /A: CityGenerator.lotsAcross, lotsDeep: expected 1..16 each, found 100000 x 100000"},
    {"too many buildings",
     [] {
         // 2000 / 10 gives 200 blocks each way, so 200 x 200 x 6 lots = 240,000 buildings. The 1 m
         // cells make 2000 across, which stays under the 4096 limit, so only the building count is
         // at fault.
         return city(R"("groundSize": [2000, 2000], "blockSize": 10, "streetWidth": 2, "navCellSize": 1)");
     },
     "test.json: /A: CityGenerator.blockSize: 10 m blocks of 3 x 2 lots make 240000 buildings, more than "
     "10000"},
    {"navigation cells too many across",
     [] { return city(R"("groundSize": [1000, 1000], "blockSize": 100, "navCellSize": 0.1)"); },
     "test.json: /A: CityGenerator.navCellSize: 0.1 m cells make more than 4096 across the ground; use "
     "larger "
     "cells"},
    {"a template overridden out of range",
     [] {
         // The template by itself is valid, so this row shows that ranges are checked on the
         // values an instance ends up with after its overrides. The instance has no name of its
         // own and takes the template's, hence /C in the message.
         return R"({"templates": [{"name": "C", "components": {"CityGenerator": {}}}],
                    "objects": [{"template": "@C", "overrides": {"CityGenerator": {"navCellSize": 0}}}]})";
     },
     "test.json: /C: CityGenerator.navCellSize: expected 0.05..2 m, found 0"},
};

void PrintTo(const RefusedScene& row, std::ostream* out) {
    *out << row.name;
}

// Kept apart from BadScenes because the row type differs: the parameter interface is tied to one
// type.
class RefusedScenes : public SceneLoading, public ::testing::WithParamInterface<RefusedScene> {};

// The world starts empty here, so no root, template or log line may exist after the refusal. The
// whole message is compared, which also pins the quoted limit to the loader's real one.
TEST_P(RefusedScenes, StopWithOneLineNamingThePlaceAndTheLimit) {
    const SceneLoadResult result = load(GetParam().json());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, GetParam().message);
    EXPECT_TRUE(world.roots().empty());
    EXPECT_TRUE(world.templates().empty());
    EXPECT_TRUE(world.log.lines().empty()) << "no creation step may run: " << world.log.lines()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Scene, RefusedScenes, ::testing::ValuesIn(refusedScenes),
                         [](const ::testing::TestParamInfo<RefusedScene>& row) {
                             // The same rule for names as in the suite above: every character
                             // other than a letter or digit becomes an underscore, and the results
                             // must stay unique.
                             std::string name = row.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A message that repeats part of the file must cut it short, whichever part is too long.
TEST_F(SceneLoading, AMessageQuotesLongInputShortly) {
    const std::string longName(80'000, 'k');
    // Five of the six texts carry all 80,000 letters: as a key, an object's name, a component
    // kind, a reference path and a string that is never closed. The remaining one has a bare k
    // inside a list, which is not a JSON value, so it goes through the parser's own error.
    const std::string cases[] = {
        R"({"objects": [{"name": "A", ")" + longName + R"(": 1}]})",
        R"({"objects": [{"name": ")" + longName + R"(", "components": {"Probe": {"speed": "x"}}}]})",
        R"({"objects": [{"name": "A", "components": {")" + longName + R"(": {}}}]})",
        R"({"objects": [{"name": "A", "components": {"Probe": {"target": "/)" + longName + R"("}}}]})",
        R"({"objects": [{"name": "A", "components": {"Probe": {"speed": [)" + longName.substr(0, 1) +
            "]}}}]}",
        "{\"objects\": [\"" + longName,
    };
    for (const std::string& json : cases) {
        const SceneLoadResult result = load(json);
        EXPECT_FALSE(result);
        EXPECT_TRUE(result.error.starts_with("test.json: ")) << result.error.substr(0, 200);
        // 400 characters leave room for the fixed wording and a shortened quote. The streamed text
        // is cut as well, so a failure here does not print 80,000 letters.
        EXPECT_LE(result.error.size(), 400u) << result.error.substr(0, 200);
    }
}

// The counterpart of the refusals above: a value exactly at a limit has to pass, which catches a
// comparison that is off by one. The first check still ends in an error, but one about the type,
// and its quote is 37 brackets and three dots, 40 characters in all.
TEST_F(SceneLoading, LimitsLeaveRoomForWhatTheyAllow) {
    // Exactly at the limits: nesting, object depth and the object count.
    // Five levels are the file, its objects, the object, its components and Probe: the nesting is
    // read, and only the value's type is wrong.
    EXPECT_EQ(load(nested(kMaxSceneNesting - 5)).error,
              "test.json: /A: Probe.label: expected a string, found " + std::string(37, '[') + "...");
    // As many templates as the depth limit allows give a chain whose last object sits exactly on
    // that level. One more template would be refused.
    EXPECT_TRUE(load(templateChain(int(kMaxSceneObjectDepth), 1)));
    // A second world is needed because the chain just loaded left its T0 as a root in the
    // fixture's world, and the count of roots below must match exactly.
    World wide;
    std::string objects;
    // All the objects share the name W, so this also relies on siblings being allowed to have
    // equal names.
    for (std::size_t i = 0; i < kMaxSceneObjects; ++i)
        objects += std::string(i ? "," : "") + R"({"name": "W"})";
    const SceneLoadResult result =
        loadSceneFromString(wide, R"({"objects": [)" + objects + "]}", "wide.json");
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(wide.roots().size(), kMaxSceneObjects);
}

TEST_F(SceneLoading, AFolderIsNotAScene) {
    // The process id keeps test processes running at the same time from using, and then deleting,
    // each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("throng_scene_folder_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // loadScene takes a path where the other tests pass text, and its message starts with that
    // full path in place of a label.
    const SceneLoadResult result = loadScene(world, folder);
    EXPECT_EQ(result.error, folder.string() + ": is a folder, not a scene file");
    // The check above is an EXPECT, which lets the test go on, so the folder is removed even when
    // the message is wrong.
    std::filesystem::remove_all(folder);
}

// Probe comes before Counter in the file although Counter sorts first by name, so the order check
// below would notice a reader that sorted its keys.
TEST_F(SceneLoading, ObjectsGetTheirPropertiesAndComponentsInFileOrder) {
    const auto result = load(R"({
        "objects": [
            {"name": "Crate", "tag": "Loot", "layer": 9, "position": [1, 2, 3], "rotation": [0, 90, 0],
             "scale": [2, 2, 2], "components": {"Probe": {"label": "crate", "tint": "#ff000080"}, "Counter": {"step": 4}},
             "children": [{"name": "Lid", "position": [0, 1, 0], "active": false,
                           "components": {"Probe": {"label": "lid"}}}]}
        ]
    })");
    ASSERT_TRUE(result) << result.error;
    SceneObject* crate = world.find("/Crate");
    ASSERT_TRUE(crate);
    EXPECT_EQ(crate->tag, "Loot");
    EXPECT_EQ(crate->layer, 9);
    EXPECT_EQ(crate->components()[0]->kind().name, "Probe");
    EXPECT_EQ(crate->components()[1]->kind().name, "Counter");
    EXPECT_EQ(crate->get<Counter>()->step, 4);
    // The last two hex digits of #ff000080 are the alpha: 0x80 is 128, and 128 / 255 is about
    // 0.502.
    EXPECT_NEAR(crate->get<Probe>()->tint.w, 128.0f / 255.0f, 1e-6f);
    // The lid sits one unit up, in the crate's scaled and turned frame.
    SceneObject* lid = world.find("/Crate/Lid");
    ASSERT_TRUE(lid);
    // The crate stands at y = 2 and doubles its children's offsets, so the lid is at 2 + 2 x 1 =
    // 4. The turn about the y axis does not change the height.
    EXPECT_NEAR(lid->position().y, 4.0f, 1e-5f);
    // A turn of 90 degrees about y takes the z axis to the x axis, which shows that the file's
    // angles are in degrees and which way they turn.
    EXPECT_NEAR((crate->rotation() * glm::vec3(0, 0, 1)).x, 1.0f, 1e-5f);
    EXPECT_FALSE(lid->activeSelf());
    // The inactive lid is not created until it is switched on.
    EXPECT_TRUE(world.log.contains("crate create"));
    EXPECT_FALSE(world.log.contains("lid create"));
}

TEST_F(SceneLoading, ReferencesResolveForwardByIndexAndIntoTemplatesBeforeAnyCreationStep) {
    // Early comes first and points at objects listed after it, so its fields can be filled only
    // once the whole file has been built. Indexes count from 0 among siblings of the same name:
    // Point[2] is the third, and Point without an index is the first.
    const auto result = load(R"({
        "templates": [
            {"name": "Walker", "components": {"Probe": {"label": "walker", "target": "@Walker/Body",
                                                        "targets": ["/Spawns/Point[1]"]}},
             "children": [{"name": "Body", "components": {"Counter": {}}}]}
        ],
        "objects": [
            {"name": "Early", "components": {"Probe": {"label": "early", "target": "/Spawns/Point[2]",
                "targets": ["/Spawns/Point", "@Walker", null], "counter": "/Late",
                "onPoke": {"target": "/Late", "call": "add", "argument": 5}}}},
            {"name": "Spawns", "children": [{"name": "Point"}, {"name": "Point"}, {"name": "Point", "tag": "third"}]},
            {"name": "Late", "components": {"Counter": {}}}
        ]
    })");
    ASSERT_TRUE(result) << result.error;
    auto* early = on<Probe>("/Early");
    ASSERT_TRUE(early);
    ASSERT_TRUE(early->target);
    EXPECT_EQ(early->target->tag, "third");
    ASSERT_EQ(early->targets.size(), 3u);
    EXPECT_EQ(early->targets[0].get(), world.find("/Spawns/Point"));
    EXPECT_EQ(early->targets[1].get(), world.find("@Walker"));
    // A null in a list keeps its place as an empty reference, which is why the size above is 3 and
    // not 2.
    EXPECT_FALSE(early->targets[2]);
    EXPECT_EQ(early->counter.get(), on<Counter>("/Late"));
    // Creation ran after every field was in place, forward references included.
    EXPECT_EQ(world.log.lines().at(0).text, "early create target=/Spawns/Point[2]");

    // The binding holds a target, an operation name and an argument. Calling it by hand shows that
    // all three were read: add with 5 on /Late brings its count to 5.
    ASSERT_TRUE(early->onPoke.target);
    early->onPoke.target->call(early->onPoke.operation, early->onPoke.argument);
    EXPECT_EQ(on<Counter>("/Late")->count, 5);

    // A copy of the template points at its own body; a reference out of the template stays.
    SceneObject* copy = world.clone(*world.find("@Walker"), glm::vec3(0), glm::quat(1, 0, 0, 0));
    auto* walker = copy->get<Probe>();
    EXPECT_EQ(walker->target.get(), copy->find("Body"));
    EXPECT_EQ(walker->targets[0].get(), world.find("/Spawns/Point[1]"));
    EXPECT_TRUE(world.log.contains("walker create target=/Walker/Body"));
}

TEST_F(SceneLoading, TemplateInstancesTakeTheirOverridesAndPointAtTheirOwnParts) {
    // An override key is a component kind, with the path of a part and a colon in front when it is
    // not on the instance itself: Body:Counter is the Counter on the child Body. An instance
    // without a name, like the last one, takes its template's name.
    const auto result = load(R"({
        "templates": [
            {"name": "Walker", "components": {"Probe": {"label": "walker", "speed": 2, "target": "@Walker/Body"}},
             "children": [{"name": "Body", "components": {"Counter": {"step": 1}}}]},
            {"template": "@Walker", "name": "Runner", "overrides": {"Probe": {"speed": 8}}}
        ],
        "objects": [
            {"name": "Street", "children": [
                {"template": "@Walker", "name": "Fast", "position": [5, 0, 0],
                 "overrides": {"Probe": {"speed": 5, "counter": "/Street/Plain/Body"}, "Body:Counter": {"step": 3}}},
                {"template": "@Walker", "name": "Plain"},
                {"template": "@Runner"}
            ]}
        ]
    })");
    ASSERT_TRUE(result) << result.error;
    SceneObject* fast = world.find("/Street/Fast");
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->position(), glm::vec3(5, 0, 0));
    EXPECT_EQ(fast->get<Probe>()->speed, 5);
    // Overrides work field by field: speed and counter were replaced, while label still comes from
    // the template.
    EXPECT_EQ(fast->get<Probe>()->label, "walker");
    EXPECT_EQ(fast->get<Probe>()->target.get(), fast->find("Body"));
    // Plain follows Fast in the file, so references inside overrides may also point forward, even
    // at a part that exists only once a template has been copied.
    EXPECT_EQ(fast->get<Probe>()->counter.get(), on<Counter>("/Street/Plain/Body"));
    EXPECT_EQ(on<Counter>("/Street/Fast/Body")->step, 3);
    // Neither the template nor the other copy sees the overrides.
    EXPECT_EQ(on<Probe>("/Street/Plain")->speed, 2);
    EXPECT_EQ(on<Counter>("/Street/Plain/Body")->step, 1);
    EXPECT_EQ(on<Probe>("@Walker")->speed, 2);
    // A template made from another keeps its own overrides, in the template and its copies.
    EXPECT_EQ(on<Probe>("@Runner")->speed, 8);
    // Walker's file text says @Walker/Body, yet Runner points at its own Body. References within a
    // template are moved over at every copy, including a copy that is itself a template.
    EXPECT_EQ(on<Probe>("@Runner")->target.get(), world.find("@Runner/Body"));
    EXPECT_EQ(on<Probe>("/Street/Runner")->speed, 8);
    EXPECT_EQ(on<Probe>("/Street/Runner")->target.get(), world.find("/Street/Runner/Body"));
}

// A behaviour whose code needs one scene reference and can do without the other.
struct Wired : Component {
    // Scenes name the component by this string and not by the struct's name, and it also opens the
    // log message checked below.
    static constexpr const char* kindName = "TestWired";
    Ref<SceneObject> needs;
    Ref<SceneObject> mayHave;
    // Both fields can be set from a scene in the same way. The difference is what happens when one
    // is left empty: needed has it logged after loading, while field accepts it silently.
    static void describe(KindBuilder<Wired>& k) {
        k.needed("needs", &Wired::needs);
        k.field("mayHave", &Wired::mayHave);
    }
};

TEST_F(SceneLoading, ANeededReferenceLeftUnsetIsLoggedOnceWithTheObjectsPath) {
    // Has to come before load, or the scene's TestWired entries would be refused as an unknown
    // kind.
    registerKinds<Wired>();
    // Four components are checked: /A sets needs itself, the instance Wired gets it from its
    // override, and @Part and /B/C leave it out, so exactly two messages are due.
    const auto result = load(R"({
        "templates": [{"name": "Part", "components": {"TestWired": {"mayHave": "/A"}}}],
        "objects": [
            {"name": "A", "components": {"TestWired": {"needs": "/B"}}},
            {"name": "B", "children": [{"name": "C", "components": {"TestWired": {"mayHave": "/A"}}}]},
            {"template": "@Part", "name": "Wired", "overrides": {"TestWired": {"needs": "/A"}}}
        ]
    })");
    ASSERT_TRUE(result) << result.error;
    std::vector<std::string> errors;
    for (const auto& line : world.log.lines())
        if (line.isError) errors.push_back(line.text);
    const std::string unset = ": needs is not set in the scene; what needs it does nothing";
    // Comparing the whole list fixes the order too, templates before scene objects, and shows that
    // /A and /Wired are not reported.
    EXPECT_EQ(errors, (std::vector<std::string>{"TestWired on @Part" + unset, "TestWired on /B/C" + unset}));
    // The template was checked as written: copies made at run time add nothing.
    world.clone(*world.find("@Part"));
    world.step(1.0 / 60);
    // This counts every line and not just errors, so neither the clone nor the step may log
    // anything at all.
    EXPECT_EQ(world.log.lines().size(), 2u);
}

} // namespace
} // namespace throng
