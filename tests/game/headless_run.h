#pragma once
// Runs the real `throng --headless` and reads back what it wrote: exit code, standard error and
// the trace, one JSON record a line.

#include "support/command_run.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace throng::game_tests {

using Json = nlohmann::json;

using testing_support::readFile;

struct HeadlessRun {
    int exitCode = -1;
    std::string err;
    std::vector<Json> trace;

    // The first record with this label; fails the test when there is none.
    const Json& at(const std::string& label) const {
        for (const Json& r : trace)
            if (r.value("label", "") == label) return r;
        ADD_FAILURE() << "no trace record \"" << label << "\"";
        static const Json none = Json::object();
        return none;
    }
    std::vector<const Json*> labelled(const std::string& prefix) const {
        std::vector<const Json*> out;
        for (const Json& r : trace)
            if (r.value("label", "").rfind(prefix, 0) == 0) out.push_back(&r);
        return out;
    }
};

// `arguments` follow `--headless`; the trace and standard error go to files in `folder`.
inline HeadlessRun runHeadless(const std::string& arguments, const std::filesystem::path& folder,
                               const std::string& name = "run") {
    const std::filesystem::path trace = folder / (name + ".jsonl");
    const std::filesystem::path err = folder / (name + ".err");
    const std::string command = THRONG_EXE " --headless " + arguments + " --trace " + trace.string() +
                                " >/dev/null 2>" + err.string();
    const int status = std::system(command.c_str());
    HeadlessRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(err), {}};
    std::istringstream in(readFile(trace));
    for (std::string line; std::getline(in, line);)
        r.trace.push_back(Json::parse(line));
    return r;
}

} // namespace throng::game_tests
