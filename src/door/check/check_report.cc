#include "door/check/check_report.h"

#include <string.h>

#include <cstdio>

namespace tavik::door {

namespace {

void say(const char* kind, std::string_view what) {
  std::printf("%-8s%.*s\n", kind, static_cast<int>(what.size()), what.data());
}

}  // namespace

void CheckReport::ok(const std::string& what) { say("ok", what); }

void CheckReport::warning(const std::string& what) { say("warning", what); }

void CheckReport::problem(const std::string& what) {
  ++problems_;
  say("problem", what);
}

void CheckReport::quote(std::string_view line) { say("", std::string(2, ' ') + std::string(line)); }

std::string failure_words(const Failure& failure) {
  const FailureCause& cause = failure.cause();
  std::string words = cause.file.empty() ? "" : cause.file + ": ";
  if (!cause.reason_text.empty()) {
    words += cause.reason_text;
  } else if (cause.reason[0] != '\0') {
    words += cause.reason;
  } else if (cause.host_errno != 0) {
    words += std::string(cause.call) + ": " + strerror(cause.host_errno);
  }
  words += " (error " + std::to_string(static_cast<int>(failure.number())) + ": " +
           std::string(error_text(failure.number())) + ")";
  if (cause.hint[0] != '\0') words += "; " + std::string(cause.hint);
  return words;
}

}  // namespace tavik::door
