// The main scene's bundled scripts give byte-identical traces from this build of `throng` and
// from another compiler's build of it: a seed and a clock make the same match everywhere. The
// clang build compares itself with the default (GCC) build, which scripts/test builds first.

#ifdef THRONG_OTHER_BUILD_EXE

#include "headless_run.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace throng {
namespace {

namespace fs = std::filesystem;

const fs::path sceneDir = THRONG_SOURCE_DIR "/assets/scenes/main";

std::vector<std::string> bundledScripts() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sceneDir / "scripts"))
        if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The trace of one script, written by the given program.
std::string traceOf(const std::string& program, const std::string& script, const fs::path& folder,
                    const std::string& name) {
    const fs::path trace = folder / (name + ".jsonl");
    const std::string command = program + " --headless --scene " + (sceneDir / "main.json").string() +
                                " --script " + (sceneDir / "scripts" / script).string() +
                                " --seed 7 --clock 638712864000000000 --memory-prefs --trace " +
                                trace.string() + " >/dev/null 2>" + (folder / (name + ".err")).string();
    EXPECT_EQ(std::system(command.c_str()), 0)
        << program << ": " << game_tests::readFile(folder / (name + ".err"));
    return game_tests::readFile(trace);
}

// The first line where the traces part, with both versions of it.
std::string firstDifference(const std::string& ours, const std::string& theirs) {
    std::istringstream a(ours), b(theirs);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        const bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
        if (!moreA && !moreB) return "the traces differ only in their last bytes";
        if (lineA != lineB || moreA != moreB)
            return "line " + std::to_string(line) + ":\n  this build:  " + (moreA ? lineA : "(end)") +
                   "\n  other build: " + (moreB ? lineB : "(end)");
    }
}

class SameTraceFromBothCompilers : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("throng_compilers_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_P(SameTraceFromBothCompilers, ForTheBundledScript) {
    ASSERT_TRUE(fs::exists(THRONG_OTHER_BUILD_EXE))
        << THRONG_OTHER_BUILD_EXE << " is missing: build the default preset first (scripts/test does)";
    // Both programs play the script at once.
    auto other =
        std::async(std::launch::async, traceOf, THRONG_OTHER_BUILD_EXE, GetParam(), folder, "theirs");
    const std::string ours = traceOf(THRONG_EXE, GetParam(), folder, "ours");
    const std::string theirs = other.get();
    ASSERT_FALSE(ours.empty()) << "the run wrote no trace";
    EXPECT_TRUE(ours == theirs) << firstDifference(ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(Scripts, SameTraceFromBothCompilers, ::testing::ValuesIn(bundledScripts()),
                         [](const auto& info) {
                             std::string name = fs::path(info.param).stem().string();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace throng

#endif
