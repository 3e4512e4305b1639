// Every example in docs/ runs as written. The pages' code blocks are read as a reader would copy
// them: a JSON object with "objects" or "templates" is a scene, loaded into the real `throng`
// headless for a few frames; a JSON list is a script, run on the scene the page last named before
// it (a path under assets/scenes/), and where the next block follows a line "gives", the trace it
// writes is that block, line for line; a `throng --headless ... --script ...` command runs from
// the repository's folder. Each must load and run without an error in the log.

#include "support/command_run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace throng {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path sourceDir = THRONG_SOURCE_DIR;
const std::string fixedRun = " --seed 7 --clock 638712864000000000";

using testing_support::readFile;

// One code block of a page: its text, the line it starts on, and the prose just before it.
struct Block {
    std::string text;
    int line = 0;
    std::string before; // the prose between the previous block and this one
};

// Indented blocks (four spaces after a blank line) and fenced ones, in page order.
std::vector<Block> codeBlocks(const std::string& page) {
    std::vector<Block> blocks;
    std::istringstream in(page);
    std::string line, prose, previous = "";
    Block current;
    bool fenced = false, indented = false;
    int number = 0;
    auto close = [&] {
        while (!current.text.empty() && current.text.back() == '\n')
            current.text.pop_back();
        if (!current.text.empty()) blocks.push_back(current);
        current = {};
        prose.clear();
        indented = false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (fenced)
                close();
            else
                current = {"", number + 1, prose};
            fenced = !fenced;
        } else if (fenced) {
            current.text += line + "\n";
        } else if (line.rfind("    ", 0) == 0 && (indented || previous.empty())) {
            if (!indented) current = {"", number, prose};
            indented = true;
            current.text += line.substr(4) + "\n";
        } else if (indented && line.empty()) {
            current.text += "\n";
        } else {
            if (indented) close();
            prose += line + "\n";
        }
        previous = line;
    }
    if (indented) close();
    return blocks;
}

std::vector<fs::path> pages() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(sourceDir / "docs"))
        if (entry.path().extension() == ".md") out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

class DocsExamples : public ::testing::Test {
protected:
    using Run = testing_support::CommandRun;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("throng_docs_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Run run(const std::string& arguments) {
        return testing_support::runCommand("cd " + sourceDir.string() + " && " THRONG_EXE " " + arguments,
                                           dir);
    }

    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    static void expectCleanRun(const Run& r, const std::string& where) {
        EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.err;
        EXPECT_EQ(r.err.find("error"), std::string::npos) << where << "\n" << r.err;
    }

    fs::path dir;
};

TEST_F(DocsExamples, EverySceneScriptAndHeadlessCommandInTheDocsRuns) {
    int scenes = 0, scripts = 0, commands = 0;
    for (const fs::path& page : pages()) {
        const std::vector<Block> blocks = codeBlocks(readFile(page));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Block& block = blocks[i];
            const std::string where = page.filename().string() + ":" + std::to_string(block.line);
            const Json parsed = Json::parse(block.text, nullptr, false, true);
            if (parsed.is_object() && (parsed.contains("objects") || parsed.contains("templates"))) {
                ++scenes;
                const fs::path scene = write("scene.json", block.text);
                expectCleanRun(run("--headless --scene " + scene.string() +
                                   " --frames 30 --log --memory-prefs" + fixedRun),
                               where);
            } else if (parsed.is_array()) {
                ++scripts;
                // The scene the page named last before the script, as the reader would use it.
                std::smatch named;
                std::string prose;
                for (std::size_t j = 0; j <= i; ++j)
                    prose += blocks[j].before + (j < i ? blocks[j].text + "\n" : "");
                const std::regex scenePath(R"(assets/scenes/[A-Za-z0-9_/]+\.json)");
                std::string sceneFile;
                for (auto it = std::sregex_iterator(prose.begin(), prose.end(), scenePath);
                     it != std::sregex_iterator(); ++it)
                    if (it->str().find("script") == std::string::npos) sceneFile = it->str();
                ASSERT_FALSE(sceneFile.empty()) << where << ": no scene named before this script";
                const fs::path script = write("script.json", block.text);
                // A data folder of its own, as a reader's first run has.
                const Run r = run("--headless --scene " + sceneFile + " --script " + script.string() +
                                  " --trace " + (dir / "trace.jsonl").string() + " --data-dir " +
                                  (dir / "data" / std::to_string(i)).string() + " --log" + fixedRun);
                expectCleanRun(r, where + " on " + sceneFile);
                const bool shown =
                    i + 1 < blocks.size() && blocks[i + 1].before.find("gives") != std::string::npos;
                if (!shown) continue;
                std::istringstream trace(readFile(dir / "trace.jsonl")), documented(blocks[i + 1].text);
                for (std::string got, want; std::getline(documented, want);) {
                    ASSERT_TRUE(std::getline(trace, got)) << where << ": the trace ends before\n" << want;
                    EXPECT_EQ(Json::parse(got), Json::parse(want)) << where;
                }
            } else {
                std::istringstream lines(block.text);
                for (std::string line; std::getline(lines, line);) {
                    while (!line.empty() && line.back() == '\\') {
                        std::string more;
                        if (!std::getline(lines, more)) break;
                        line.pop_back();
                        line += more;
                    }
                    if (line.rfind("throng --headless", 0) != 0 || line.find("--script") == std::string::npos)
                        continue;
                    ++commands;
                    // The trace goes to a file rather than the terminal.
                    const std::string trace = " --trace " + (dir / "trace.jsonl").string();
                    std::string arguments = std::regex_replace(line.substr(std::string("throng ").size()),
                                                               std::regex(R"( --trace \S+)"), "");
                    expectCleanRun(run(arguments + trace + " --log"), where + ": " + line);
                }
            }
        }
    }
    // An extraction that found nothing would pass blind.
    EXPECT_GT(scenes, 0);
    EXPECT_GT(scripts, 0);
    EXPECT_GT(commands, 0);
}

// The README's folder list names every folder of the repository and of src/, and nothing else.
TEST(Readme, TheLayoutListsEveryFolderThatExists) {
    const std::string readme = readFile(sourceDir / "README.md");
    const auto start = readme.find("## Layout");
    ASSERT_NE(start, std::string::npos);
    std::set<std::string> listed;
    std::istringstream lines(readme.substr(start));
    const std::regex folder(R"(^    ((?:[a-z_]+/)+)( |$))");
    for (std::string line; std::getline(lines, line);) {
        // A line may start with several folders ("src/match/ src/crowd/ ...").
        for (std::smatch m; std::regex_search(line, m, folder); line = "    " + line.substr(m.length(0)))
            listed.insert(m[1].str());
    }
    std::set<std::string> present;
    for (const fs::path& root : {sourceDir, sourceDir / "src"})
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_directory() || name.front() == '.' || name == "build") continue;
            present.insert((root == sourceDir ? "" : "src/") + name + "/");
        }
    present.erase("src/");
    for (const std::string& f : listed)
        EXPECT_TRUE(fs::is_directory(sourceDir / f)) << "the README lists " << f << ", which does not exist";
    for (const std::string& f : present)
        EXPECT_TRUE(listed.count(f)) << "the README's layout leaves out " << f;
}

} // namespace
} // namespace throng
