#include "run/caller_fields.h"

#include <cstdint>
#include <string_view>

#include "errors/numbered_failure.h"
#include "run/user_record.h"

namespace tavik {

namespace {

// Where the caller's fields stand in the user record, by position from 1 as a substring counts.
constexpr int16_t kFirstNameStart = user_record::kFirstNameOffset + 1;
constexpr int16_t kFirstNameLength = user_record::kFirstNameLength;
constexpr int16_t kPasswordStart = user_record::kPasswordOffset + 1;
constexpr int16_t kPasswordLength = user_record::kPasswordLength;
constexpr int16_t kFullNameStart = user_record::kFullNameOffset + 1;
constexpr int16_t kFullNameLength = user_record::kFullNameLength;

// A field without the blanks and NULs at its end; NULs before other bytes stay.
String strip_trailing_padding(const String& field) {
  std::string_view bytes = field.bytes();
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  return bytes.size() == field.bytes().size() ? field : String(bytes);
}

// A byte that a DOS command interpreter acts on: a control byte ends the line (carriage return,
// line feed, 26) or acts on the console that echoes it (escape, backspace, tab, ...); < > |
// redirect the line. NUL passes: the interpreter drops it.
bool is_unsafe(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return (byte >= 1 && byte <= 31) || c == '<' || c == '>' || c == '|';
}

void refuse_unsafe(const String& field, const char* reason) {
  for (const char c : field.bytes()) {
    if (is_unsafe(c)) raise(ErrorNumber::illegal_function_call, FailureCause{.reason = reason});
  }
}

}  // namespace

CallerFields cut_caller_fields(const String& user_record) {
  CallerFields fields;
  fields.first_name =
      upper_case(strip_trailing_padding(substring(user_record, kFirstNameStart, kFirstNameLength)));
  const auto name_offset = static_cast<int16_t>(fields.first_name.length() + 1);
  fields.last_name = strip_trailing_padding(
      substring(user_record, static_cast<int16_t>(kFullNameStart + name_offset),
                static_cast<int16_t>(kFullNameLength - name_offset)));
  fields.password = strip_trailing_padding(substring(user_record, kPasswordStart, kPasswordLength));
  return fields;
}

void refuse_unsafe_caller_fields(const CallerFields& fields) {
  refuse_unsafe(fields.first_name,
                "the caller's first name holds a byte that a DOS command interpreter acts on");
  refuse_unsafe(fields.last_name,
                "the caller's last name holds a byte that a DOS command interpreter acts on");
  refuse_unsafe(fields.password,
                "the caller's password holds a byte that a DOS command interpreter acts on");
}

}  // namespace tavik
