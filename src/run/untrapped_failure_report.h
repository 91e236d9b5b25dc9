#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/numbered_failure.h"

namespace tavik {

// The untrapped failure report's bytes: carriage return and line feed, the number's text, the
// location of the failure in the module, carriage return and line feed. Made in a buffer of its
// own, since the failure may be that the host's memory has run out.
class UntrappedFailureReport {
 public:
  explicit UntrappedFailureReport(const Failure& failure);
  std::string_view bytes() const { return {bytes_, size_}; }

 private:
  void add(std::string_view piece);

  char bytes_[128];
  std::size_t size_ = 0;
};

// Where a failure was raised, as two groups of four upper-case hexadecimal digits: a checksum
// of the source file's name, and the line.
std::string code_location(const Failure& failure);

}  // namespace tavik
