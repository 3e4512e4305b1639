#pragma once
// The last resort of every front end: whatever escapes it (an exception no layer expected, or a
// call to std::terminate) ends the program with one line on standard error and exit code 1. The
// preferences store commits each write on its own and the trace is written line by line, so
// nothing is left half-written.

#include <functional>

namespace throng {

int runWithLastResort(const std::function<int()>& frontEnd);

} // namespace throng
