#pragma once

#include <string>
#include <string_view>

#include "errors/numbered_failure.h"

namespace tavik::door {

// --check's report on standard output: one line for each check, "ok", "warning" or
// "problem" in a column of its own, then what was found and what to do about it.
class CheckReport {
 public:
  void ok(const std::string& what);
  void warning(const std::string& what);
  void problem(const std::string& what);
  // A line of a file the report shows, indented under the line that names it.
  void quote(std::string_view line);
  // 0 when no check found a problem (warnings included), else 1.
  int status() const { return problems_ == 0 ? 0 : 1; }

 private:
  int problems_ = 0;
};

// A failure of the run in the words of tavik's own line on standard error, without its
// "tavik: ": what failed, then "(error N: Text)".
std::string failure_words(const Failure& failure);

}  // namespace tavik::door
