#include "io/strings.h"

#include <algorithm>
#include <utility>

#include "io/error.h"

namespace tavik {

StringStorage& StringStorage::instance() {
  static StringStorage storage;
  return storage;
}

void StringStorage::take(std::size_t bytes) {
  if (bytes > capacity_ || used_ > capacity_ - bytes) raise(ErrorNumber::out_of_string_space);
  used_ += bytes;
}

void StringStorage::give_back(std::size_t bytes) { used_ -= std::min(bytes, used_); }

namespace {

void check_length(std::size_t size) {
  if (size > static_cast<std::size_t>(String::kMaxLength)) {
    raise(ErrorNumber::illegal_function_call);
  }
}

}  // namespace

// The host's memory is taken first and the string storage's room after it, so that neither
// is counted when the other fails.
String::String(std::string_view bytes) {
  check_length(bytes.size());
  std::string copy(bytes);
  StringStorage::instance().take(copy.size());
  bytes_ = std::move(copy);
}

String String::of_size(std::size_t size) {
  check_length(size);
  std::string bytes(size, '\0');
  StringStorage::instance().take(size);
  String result;
  result.bytes_ = std::move(bytes);
  return result;
}

String::String(const String& other) {
  std::string copy(other.bytes_);
  StringStorage::instance().take(copy.size());
  bytes_ = std::move(copy);
}

String::String(String&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}

String& String::operator=(const String& other) {
  if (this != &other) {
    String copy(other);
    std::swap(bytes_, copy.bytes_);
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    StringStorage::instance().give_back(bytes_.size());
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

String::~String() { StringStorage::instance().give_back(bytes_.size()); }

void String::append(std::string_view more) {
  check_length(bytes_.size() + more.size());
  bytes_.reserve(bytes_.size() + more.size());
  StringStorage::instance().take(more.size());
  bytes_.append(more);
}

void String::shrink_to(std::size_t size) {
  if (size >= bytes_.size()) return;
  StringStorage::instance().give_back(bytes_.size() - size);
  bytes_.resize(size);
}

Comparison compare(const String& a, const String& b) {
  const std::string_view x = a.bytes();
  const std::string_view y = b.bytes();
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto p = static_cast<unsigned char>(x[i]);
    const auto q = static_cast<unsigned char>(y[i]);
    if (p != q) return p < q ? Comparison::below : Comparison::above;
  }
  if (x.size() == y.size()) return Comparison::equal;
  return x.size() < y.size() ? Comparison::below : Comparison::above;
}

String join(const String& left, const String& right) {
  check_length(static_cast<std::size_t>(left.length()) + static_cast<std::size_t>(right.length()));
  String result(left);
  result.append(right.bytes());
  return result;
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
  for (char& byte : bytes) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
  }
  return String(bytes);
}

int16_t length(const String& s) { return s.length(); }

}  // namespace tavik
