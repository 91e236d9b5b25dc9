#pragma once

#include <utility>
#include <variant>

#include "io/disk_service_reason.h"

namespace tavik {

// The outcome of a file service: a value, or the reason it failed.
template <class T>
class Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}
  Result(DosError error) : outcome_(std::move(error)) {}

  bool ok() const { return outcome_.index() == 0; }
  const T& value() const& { return *std::get_if<0>(&outcome_); }
  T value() && { return std::move(*std::get_if<0>(&outcome_)); }
  const DosError& error() const { return *std::get_if<1>(&outcome_); }

 private:
  std::variant<T, DosError> outcome_;
};

// The value of a service that returns nothing but its success.
struct Done {};

}  // namespace tavik
