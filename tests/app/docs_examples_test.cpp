// Every example in docs/ and the README runs as written. The pages' code blocks are read as a
// reader would copy them: a JSON object with "objects" or "templates" is a scene, loaded into the
// real `throng` headless for a few frames; a JSON list is a script, run on the scene the page last
// named before it (a path under assets/scenes/), and where the next block follows a line "gives",
// the trace it writes is that block, line for line. Each `throng` command runs as well, from a
// folder that sees the repository's assets: headless with a script, with its trace in a file;
// `--balance` with 2 matches; the window under Xvfb for 30 frames; and a command shown after a
// "$ " prompt must print the lines shown under it (a "..." line skips any number). Each must run
// without an error in the log.

#include "support/command_run.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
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

// The pages of docs/, then the README.
std::vector<fs::path> pages() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(sourceDir / "docs"))
        if (entry.path().extension() == ".md") out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    out.push_back(sourceDir / "README.md");
    return out;
}

// A `throng` command of a page as a reader copies it: continued lines joined, a comment after
// " #" dropped. `prefix` is what comes before the program (xvfb-run, env, nice ...).
struct Command {
    std::string name; // page and line, for the test's name
    std::string where;
    std::string line;
    std::string prefix;
    std::string arguments;
    std::vector<std::string> shown; // what a "$ " transcript shows the command printing

    bool has(const std::string& flag) const {
        return (" " + arguments + " ").find(" " + flag + " ") != std::string::npos;
    }
};

void PrintTo(const Command& c, std::ostream* out) {
    *out << c.where << ": " << c.line;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += (out.empty() ? "" : " ") + words[i];
    return out;
}

std::vector<Command> commandsIn(const fs::path& page, const std::vector<Block>& blocks) {
    std::vector<Command> commands;
    for (const Block& block : blocks) {
        if (Json::parse(block.text, nullptr, false, true).is_structured()) continue;
        std::istringstream lines(block.text);
        std::size_t transcript = 0; // 1 + the index of the "$ " command the lines after it show
        int offset = -1;
        for (std::string line; std::getline(lines, line);) {
            ++offset;
            const int number = block.line + offset;
            while (!line.empty() && line.back() == '\\') {
                std::string more;
                if (!std::getline(lines, more)) break;
                ++offset;
                line.pop_back();
                line += more;
            }
            const bool prompted = line.rfind("$ ", 0) == 0;
            if (transcript && !prompted) {
                commands[transcript - 1].shown.push_back(line);
                continue;
            }
            if (prompted) line = line.substr(2);
            if (const auto comment = line.find(" #"); comment != std::string::npos) line.erase(comment);
            const std::vector<std::string> w = words(line);
            // The program by its path anywhere (after xvfb-run, env, nice ...), or by its name first.
            auto program = std::find(w.begin(), w.end(), "build/default/src/app/throng");
            if (program == w.end() && !w.empty() && w.front() == "throng") program = w.begin();
            if (program == w.end()) continue;
            Command c;
            c.where = page.filename().string() + ":" + std::to_string(number);
            c.name = std::regex_replace(page.filename().string(), std::regex("[^A-Za-z0-9]"), "_") + "_line" +
                     std::to_string(number);
            c.line = joined(w, 0, w.size());
            c.prefix = joined(w, 0, std::size_t(program - w.begin()));
            c.arguments = joined(w, std::size_t(program - w.begin()) + 1, w.size());
            commands.push_back(c);
            transcript = prompted ? commands.size() : 0;
        }
    }
    return commands;
}

std::vector<Command> allCommands() {
    std::vector<Command> out;
    for (const fs::path& page : pages())
        for (Command& c : commandsIn(page, codeBlocks(readFile(page))))
            out.push_back(std::move(c));
    return out;
}

class DocsExamples : public ::testing::Test {
protected:
    using Run = testing_support::CommandRun;

    void SetUp() override {
        fs::create_directories(dir / "work");
        // Commands name assets by their path in the repository; what they write stays here.
        fs::create_directory_symlink(sourceDir / "assets", dir / "work" / "assets");
    }

    // Runs `throng arguments` after `prefix` in the work folder, with a data folder of its own.
    Run run(const std::string& arguments, const std::string& prefix = "") {
        return testing_support::runCommand("cd " + (dir / "work").string() +
                                               " && THRONG_DATA_DIR=" + (dir / "data").string() + " " +
                                               prefix + " " THRONG_EXE " " + arguments,
                                           dir);
    }

    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    static void expectCleanRun(const Run& r, const std::string& where) {
        EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.err;
        // The debug log's echo marks its errors so ("--gl-check: no OpenGL errors" is none).
        EXPECT_EQ(("\n" + r.err).find("\nerror: "), std::string::npos) << where << "\n" << r.err;
    }

    testing_support::TempDir scratch_{"throng-docs"};
    const fs::path dir = scratch_.path();
};

TEST_F(DocsExamples, EverySceneAndScriptInTheDocsRuns) {
    int scenes = 0, scripts = 0;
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
            }
        }
    }
    // An extraction that found nothing would pass blind.
    EXPECT_GT(scenes, 0);
    EXPECT_GT(scripts, 0);
}

class DocsCommand : public DocsExamples, public ::testing::WithParamInterface<Command> {};

TEST_P(DocsCommand, RunsAsWritten) {
    const Command& c = GetParam();
    const std::string where = c.where + ": " + c.line;
    std::string arguments = c.arguments, prefix = c.prefix;
    if (c.has("--headless") && c.has("--script")) {
        // The trace goes to a file rather than the terminal.
        arguments = std::regex_replace(arguments, std::regex(R"( --trace \S+)"), "") + " --trace " +
                    (dir / "trace.jsonl").string() + " --log";
    } else if (c.has("--balance")) {
        arguments = std::regex_replace(arguments, std::regex(R"(--balance \d+)"), "--balance 2");
    } else if (!c.has("--headless")) {
        if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xvfb-run is missing (scripts/setup installs it)";
        if (!c.has("--frames")) arguments += " --frames 30";
        if (prefix.find("xvfb-run") == std::string::npos)
            prefix =
                "xvfb-run -a -s '-screen 0 1024x1400x24' env LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy " +
                prefix;
    }
    const Run r = run(arguments, prefix);
    expectCleanRun(r, where);
    // A transcript's lines come in order: standard error (progress) first, then the output.
    std::istringstream printed(r.err + r.out);
    std::string got;
    for (const std::string& want : c.shown) {
        if (want.find_first_not_of(" ") == std::string::npos || want.find("...") != std::string::npos)
            continue;
        bool found = false;
        while (!found && std::getline(printed, got))
            found = got == want;
        ASSERT_TRUE(found) << where << ": the run does not print, in this order,\n"
                           << want << "\n(when the program is right, show on the page what it prints now:)\n"
                           << r.err << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocsCommand, ::testing::ValuesIn(allCommands()),
                         [](const ::testing::TestParamInfo<Command>& row) { return row.param.name; });

// The pages show every kind of command, so an extraction that found none would not pass blind.
TEST(DocsCommands, ThePagesShowEveryKindOfCommand) {
    int scripted = 0, balance = 0, windows = 0, transcripts = 0;
    for (const Command& c : allCommands()) {
        scripted += c.has("--headless") && c.has("--script");
        balance += c.has("--balance");
        windows += !c.has("--headless") && !c.has("--balance");
        transcripts += !c.shown.empty();
    }
    EXPECT_GT(scripted, 0);
    EXPECT_GT(balance, 0);
    EXPECT_GT(windows, 0);
    EXPECT_GT(transcripts, 0);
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
