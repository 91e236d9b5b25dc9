#pragma once

#include <optional>
#include <utility>

#include "files/disk_service_reason.h"

namespace tavik {

// The outcome of a file service: a value, or the reason it failed. The value of a success is
// there without a look at anything else, as the run's per-byte reads want it.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(DosError error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  const T& value() const& { return value_; }
  T value() && { return std::move(value_); }
  const DosError& error() const { return *error_; }

 private:
  T value_{};
  std::optional<DosError> error_;
};

// The value of a service that returns nothing but its success.
struct Done {};

}  // namespace tavik
