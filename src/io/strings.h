#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavik {

// The one bounded area that holds the bytes of every live string. A string that does not fit
// raises 14 "Out of string space".
class StringStorage {
 public:
  // The data segment is 64 KB; 8 KB of it go to the fixed data (messages, the byte table's
  // slots), the stack and the channel records with their 512-byte buffers.
  static constexpr std::size_t kCapacity = 56 * 1024;

  static StringStorage& instance();

  std::size_t capacity() const { return capacity_; }
  std::size_t used() const { return used_; }

  // Takes room for `bytes` more bytes, or raises 14 and takes nothing.
  void take(std::size_t bytes);
  void give_back(std::size_t bytes);

  // Tests shrink the storage to reach its limit with small strings.
  void set_capacity(std::size_t capacity) { capacity_ = capacity; }

 private:
  std::size_t capacity_ = kCapacity;
  std::size_t used_ = 0;
};

// A counted string of 0 to 32767 bytes of any value, positions counted from 1. Every String owns
// its bytes, and they count against the string storage for as long as it lives.
class String {
 public:
  static constexpr int kMaxLength = 32767;

  String() = default;
  // A string of `size` zero bytes, to be filled through data(); raises like the constructor.
  static String of_size(std::size_t size);
  // Raises 5 when the bytes are longer than the longest string, 14 when they do not fit.
  explicit String(std::string_view bytes);
  String(const String& other);
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  ~String();

  int16_t length() const { return static_cast<int16_t>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  std::string_view bytes() const { return bytes_; }
  char* data() { return bytes_.data(); }

  // Grows the string in place by `more`; raises 5 past the longest string and 14 when the
  // storage has no room, and then leaves the string as it was.
  void append(std::string_view more);

  // Gives back the room of bytes that the string no longer needs (used after short reads).
  void shrink_to(std::size_t size);

 private:
  std::string bytes_;
};

enum class Comparison { below, equal, above };

// Bytes compared pairwise as unsigned values; when all pairs agree, the shorter is below.
Comparison compare(const String& a, const String& b);

// The bytes of left, then those of right. Raises 5 above 32767 bytes, 14 without room.
String join(const String& left, const String& right);

// At most `count` bytes of s from position `start`; fewer when s ends first. Raises 5 for a
// negative count or a start below 1.
String substring(const String& s, int16_t start, int16_t count);

// s without the bytes 32 at its end.
String strip_trailing_spaces(const String& s);

// s with the bytes a to z made A to Z; every other byte unchanged.
String upper_case(const String& s);

int16_t length(const String& s);

}  // namespace tavik
