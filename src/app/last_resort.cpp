/*
 * Catches what escapes a front end in two places: the catch-all in runWithLastResort takes
 * exceptions that unwind back to it, and the terminate handler takes those that cannot, such as
 * one leaving another thread.
 */
#include "app/last_resort.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace throng {

namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        // Rethrowing gives access to the exception's type; a null pointer falls through to the
        // last line.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
    return "no exception (std::terminate was called)";
}

void say(const std::string& what) {
    std::fprintf(stderr, "throng: stopped by an unexpected error: %s\n", what.c_str());
    std::fflush(stderr);
}

[[noreturn]] void onTerminate() {
    say(describe(std::current_exception()));
    // Ends without running destructors or exit handlers, which could fail again, so say() has to
    // flush by itself.
    std::_Exit(1);
}

} // namespace

int runWithLastResort(const std::function<int()>& frontEnd) {
    std::set_terminate(onTerminate);
    try {
        return frontEnd();
    } catch (...) {
        say(describe(std::current_exception()));
        return 1;
    }
}

} // namespace throng
