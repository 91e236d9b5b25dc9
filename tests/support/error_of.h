#pragma once

#include <optional>

#include "errors/numbered_failure.h"

namespace tavik::testing {

// The number of the failure that `step` raises, or none when it raises nothing.
template <class Step>
std::optional<ErrorNumber> error_of(Step&& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.number();
  }
  return std::nullopt;
}

// The same as a plain number, 0 when nothing is raised, for tables of cases.
template <class Step>
int error_number_of(Step&& step) {
  const std::optional<ErrorNumber> number = error_of(step);
  return number ? static_cast<int>(*number) : 0;
}

}  // namespace tavik::testing
