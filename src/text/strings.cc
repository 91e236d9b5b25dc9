#include "text/strings.h"

#include <algorithm>
#include <utility>

#include "errors/numbered_failure.h"
#include "text/ascii.h"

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

void String::make_room(std::size_t size) {
  check_length(size);
  if (size > kInline) {
    storage_.heap = new char[size];
    capacity_ = static_cast<uint16_t>(size);
  }
  try {
    StringStorage::instance().take(size);
  } catch (...) {
    if (on_heap()) delete[] storage_.heap;
    capacity_ = kInline;
    throw;
  }
  size_ = static_cast<uint16_t>(size);
}

void String::make_long(std::string_view bytes) {
  make_room(bytes.size());
  copy_bytes(data(), bytes.data(), bytes.size());
}

String& String::operator=(const String& other) {
  if (this != &other) {
    String copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void String::append(std::string_view more) {
  const std::size_t size = size_ + more.size();
  check_length(size);
  if (size > capacity_) {
    // A larger buffer, twice the old one at least, so that growing a byte at a time copies
    // little; `more` may be the string's own bytes, which stay until the new ones are made.
    const std::size_t capacity =
        std::min<std::size_t>(std::max<std::size_t>(size, 2 * std::size_t{capacity_}), kMaxLength);
    char* grown = new char[capacity];
    std::memcpy(grown, data(), size_);
    std::memcpy(grown + size_, more.data(), more.size());
    try {
      StringStorage::instance().take(more.size());
    } catch (...) {
      delete[] grown;
      throw;
    }
    if (on_heap()) delete[] storage_.heap;
    storage_.heap = grown;
    capacity_ = static_cast<uint16_t>(capacity);
    size_ = static_cast<uint16_t>(size);
    return;
  }
  StringStorage::instance().take(more.size());
  if (!more.empty()) std::memmove(data() + size_, more.data(), more.size());
  size_ = static_cast<uint16_t>(size);
}

String join(const String& left, const String& right) {
  const std::string_view l = left.bytes();
  const std::string_view r = right.bytes();
  String result;
  result.make_room(l.size() + r.size());
  copy_bytes(result.data(), l.data(), l.size());
  copy_bytes(result.data() + l.size(), r.data(), r.size());
  return result;
}

String substring(const String& s, int16_t start, int16_t count) {
  if (count < 0 || start < 1) {
    raise(
        ErrorNumber::illegal_function_call,
        FailureCause{.reason = "a part of a string before its first byte or of a negative length"});
  }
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
  String result(s.bytes());
  char* bytes = result.data();
  for (int16_t i = 0; i < result.length(); ++i) bytes[i] = upper_case_ascii(bytes[i]);
  return result;
}

}  // namespace tavik
