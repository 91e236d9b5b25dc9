#pragma once

#include <functional>
#include <string>

namespace tavik::testing {

// Runs `check` in a forked child process, so that it may change what a test process must keep
// (its user, its mount namespace), and returns what the check reported. `prepare` runs first in
// the child; when it returns a non-empty text, that is reported instead and the check is not
// run. A failure that escapes the check is reported as "unexpected error N"; a child that does
// not end normally as "child process failed".
std::string report_from_child(const std::function<std::string()>& prepare,
                              const std::function<std::string()>& check);

}  // namespace tavik::testing
