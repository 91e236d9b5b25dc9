#include "io/strings.h"

#include <algorithm>
#include <utility>

#include "io/ascii.h"
#include "io/numbered_failure.h"

namespace tavik {

constinit StringStorage StringStorage::instance_;

void StringStorage::no_room() {
  raise(ErrorNumber::out_of_string_space,
        FailureCause{.reason = "the run's strings do not fit in the string storage"});
}

void String::too_long() {
  raise(ErrorNumber::illegal_function_call,
        FailureCause{.reason = "a string would pass 32767 bytes"});
}

String String::adopt(std::string&& bytes) {
  check_length(bytes.size());
  StringStorage::instance().take(bytes.size());
  String result;
  result.bytes_ = std::move(bytes);
  return result;
}

String& String::operator=(const String& other) {
  if (this != &other) {
    String copy(other);
    std::swap(bytes_, copy.bytes_);
  }
  return *this;
}

void String::append(std::string_view more) {
  const std::size_t size = bytes_.size() + more.size();
  check_length(size);
  if (more.size() > bytes_.capacity() - bytes_.size()) {
    // A larger buffer, twice the old one at least, so that growing a byte at a time copies
    // little; `more` may be the string's own bytes, which stay until the new ones are made.
    std::string grown;
    grown.reserve(std::max(size, 2 * bytes_.capacity()));
    grown.append(bytes_).append(more);
    StringStorage::instance().take(more.size());
    bytes_ = std::move(grown);
    return;
  }
  StringStorage::instance().take(more.size());
  // Byte by byte: the string mostly grows by one byte at a time, for which the library's
  // general append costs more than the copy.
  for (const char byte : more) bytes_.push_back(byte);
}

String join(const String& left, const String& right) {
  const std::string_view l = left.bytes();
  const std::string_view r = right.bytes();
  String::check_length(l.size() + r.size());
  std::string bytes;
  bytes.reserve(l.size() + r.size());
  bytes.append(l).append(r);
  return String::adopt(std::move(bytes));
}

String substring(const String& s, int16_t start, int16_t count) {
  if (count < 0 || start < 1) raise(ErrorNumber::illegal_function_call);
  if (start > s.length()) return String();
  return String(
      s.bytes().substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

String strip_trailing_spaces(const String& s) {
  std::string_view bytes = s.bytes();
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return String(bytes);
}

String upper_case(const String& s) {
  std::string bytes(s.bytes());
  for (char& byte : bytes) byte = upper_case_ascii(byte);
  return String::adopt(std::move(bytes));
}

}  // namespace tavik
