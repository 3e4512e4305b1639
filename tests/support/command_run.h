#pragma once
// Runs a shell command the way a reader types it, with its standard output and standard error
// caught in files of a scratch folder, and reads them back.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace throng::testing_support {

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CommandRun {
    int exitCode = -1; // -1 when the command did not exit by itself
    std::string out;
    std::string err;
};

// `command` runs through sh; its output goes to `scratch`/out and `scratch`/err.
inline CommandRun runCommand(const std::string& command, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "out", err = scratch / "err";
    const std::string redirected = "(" + command + ") >" + out.string() + " 2>" + err.string();
    const int status = std::system(redirected.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

} // namespace throng::testing_support
