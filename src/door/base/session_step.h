#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tavik::door {

// Whether a refusal shows the usage line after its own: for a command line that asked for
// something that cannot be, not for a host that failed.
enum class UsageLine : uint8_t { omitted, shown };

// Why a session stops before its door: the status it ends with and the line that says why.
struct Stop {
  int status;
  std::string why;
  UsageLine usage = UsageLine::omitted;
};

// What a step of the session gives: what it made, or why the session stops there.
template <class T>
class Step {
 public:
  Step(T made) : outcome_(std::move(made)) {}
  Step(Stop stop) : outcome_(std::move(stop)) {}

  bool stopped() const { return std::holds_alternative<Stop>(outcome_); }
  const Stop& stop() const { return std::get<Stop>(outcome_); }
  T& made() { return std::get<T>(outcome_); }

 private:
  std::variant<T, Stop> outcome_;
};

}  // namespace tavik::door
