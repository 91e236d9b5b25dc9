#include "run/untrapped_failure_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tavik {

namespace {

constexpr std::string_view kModuleName = "TAVIK13 ";

}  // namespace

std::string code_location(const Failure& failure) {
  std::string_view file = failure.where().file;
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  uint16_t checksum = 0;
  for (char c : file) checksum = static_cast<uint16_t>(checksum * 31 + static_cast<uint8_t>(c));
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", checksum, failure.where().line & 0xFFFFu);
  return text;
}

UntrappedFailureReport::UntrappedFailureReport(const Failure& failure) {
  add("\r\n");
  add(error_text(failure.number()));
  add(" in ");
  add("line ");
  add("No line number in ");
  add("module ");
  add(kModuleName);
  add(" at address ");
  add(code_location(failure));
  add("\r\n");
}

void UntrappedFailureReport::add(std::string_view piece) {
  const std::size_t size = std::min(piece.size(), sizeof bytes_ - size_);
  std::memcpy(bytes_ + size_, piece.data(), size);
  size_ += size;
}

}  // namespace tavik
