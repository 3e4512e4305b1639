// The front ends' last resort: whatever escapes a front end ends it with one line and exit code 1.

#include "app/last_resort.h"

#include <exception>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace throng {
namespace {

// Hands small front ends to runWithLastResort and checks the standard error and exit code that
// come out. Those that throw or return run inside the test process, while std::terminate would end
// it and so gets a death test.
struct Escape {
    const char* name;
    int (*frontEnd)();
    const char* line;
};

// The explicit int return types are needed: a lambda that only throws would deduce void and not
// convert to frontEnd.
const Escape escapes[] = {
    {"a standard exception", []() -> int { throw std::out_of_range("number overflow parsing '1e400'"); },
     "throng: stopped by an unexpected error: number overflow parsing '1e400'\n"},
    {"anything else thrown", []() -> int { throw 42; },
     "throng: stopped by an unexpected error: an exception of unknown type\n"},
};

TEST(LastResort, TurnsWhatEscapesIntoOneLineAndExitCodeOne) {
    for (const Escape& e : escapes) {
        ::testing::internal::CaptureStderr();
        const int code = runWithLastResort(e.frontEnd);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), e.line) << e.name;
        EXPECT_EQ(code, 1) << e.name;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runWithLastResort([] { return 2; }), 2) << "a front end's own code passes through";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LastResortDeathTest, TerminateEndsWithOneLineAndExitCodeOne) {
    // EXPECT_EXIT runs the statement in a child process and matches its standard error against the
    // pattern.
    EXPECT_EXIT(runWithLastResort([]() -> int { std::terminate(); }), ::testing::ExitedWithCode(1),
                "^throng: stopped by an unexpected error: no exception \\(std::terminate was called\\)\n$");
}

} // namespace
} // namespace throng
