// The presentation demo scene run by the real `throng --headless`: the shop between the camera
// and the figure is faded while it is in the way and restored once the figure has walked on,
// and the walking hint shows on the first run only.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace throng {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs the built program as a child process on the demo scene and its script, then reads the JSON
// trace it leaves behind, one record per line. Each test works in a temporary directory that holds
// the trace, the error output and the program's preferences. Because that directory lasts for the
// whole test, two runs within one test share their preferences, while separate tests start with
// none.
const std::string sceneDir = THRONG_SOURCE_DIR "/assets/scenes/";

class PresentationDemo : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's files.
        dir = fs::temp_directory_path() / ("throng_presentation_demo_" + std::to_string(::getpid()));
        // Clears what a process with the same id may have left behind if it ended before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // One run with the preferences kept in `dir`; the trace's lines, or none when it failed.
    std::vector<Json> run() {
        const fs::path trace = dir / "trace.jsonl";
        // A fixed seed and clock keep runs repeatable. The data directory is the test's own, so
        // preferences written by one run are found by the next.
        const std::string command = std::string(THRONG_EXE) + " --headless --scene " + sceneDir +
                                    "presentation_demo.json --script " + sceneDir +
                                    "presentation_demo_script.json --trace " + trace.string() +
                                    " --seed 7 --clock 638712864000000000 --data-dir " + dir.string() +
                                    " 2>" + (dir / "err").string();
        // The result is a wait status, not an exit code: it has to be a normal exit first, and
        // only then is the code compared with 0. A run ended by a signal therefore fails too.
        const int status = std::system(command.c_str());
        std::ifstream errors(dir / "err");
        std::stringstream err;
        err << errors.rdbuf();
        // An ASSERT cannot be used in a function that returns a value, so a failed run is reported
        // with its error output and reading goes on. Callers assert the number of lines before
        // indexing.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err.str();
        std::vector<Json> lines;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }

    fs::path dir;
};

TEST_F(PresentationDemo, ShopInTheWayIsFadedAndRestoredOnceTheFigureHasWalkedOn) {
    const auto trace = run();
    ASSERT_EQ(trace.size(), 2u);

    const Json& inTheWay = trace[0];
    EXPECT_EQ(inTheWay["fields"]["/City/Shop:Renderer.material"], "see-through");
    EXPECT_DOUBLE_EQ(inTheWay["fields"]["/City/Shop:Renderer.opacity"].get<double>(), 0.3);
    EXPECT_DOUBLE_EQ(inTheWay["fields"]["/City/Tower:Renderer.opacity"].get<double>(), 1.0)
        << "off to the side";
    // Exactly one object carries the fading component: the shop, but not the tower.
    EXPECT_EQ(inTheWay["kinds"]["AutoTransparency"], 1);
    EXPECT_EQ(inTheWay["objects"]["/Canvas/Hint"]["active"], true);
    EXPECT_EQ(inTheWay["prefs"]["tip_walk"], 1);

    const Json& walkedPast = trace[1];
    const double figureZ = walkedPast["objects"]["/Figure"]["position"][2].get<double>();
    const double cameraZ = walkedPast["objects"]["/Camera"]["position"][2].get<double>();
    EXPECT_NEAR(figureZ, 15.0, 0.01) << "three seconds of walking at 5 units/s";
    EXPECT_GT(cameraZ, -5.0 + 3.0) << "the camera has left the shop behind";
    EXPECT_EQ(walkedPast["fields"]["/City/Shop:Renderer.material"], "building");
    EXPECT_DOUBLE_EQ(walkedPast["fields"]["/City/Shop:Renderer.opacity"].get<double>(), 1.0);
    // The component has to be gone, not merely idle, once the shop is restored.
    EXPECT_EQ(walkedPast["kinds"]["AutoTransparency"], 0);
    EXPECT_EQ(walkedPast["objects"]["/Canvas/Hint"]["active"], false) << "hidden after its 3 s";
}

TEST_F(PresentationDemo, WalkingHintIsNotShownAgainOnTheNextRun) {
    // The first run has to succeed, since it is the one that stores tip_walk; otherwise the second
    // would prove nothing.
    ASSERT_EQ(run().size(), 2u);
    const auto again = run();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]["objects"]["/Canvas/Hint"]["active"], false);
}

} // namespace
} // namespace throng
