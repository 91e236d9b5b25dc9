#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace tavik {

// Copies a few bytes in place, where a call of the library's copy would cost more than the
// copy itself: most of the run's strings and items are one byte to a few dozen.
inline void copy_bytes(char* to, const char* from, std::size_t size) {
  if (size > 32) {
    std::memcpy(to, from, size);
    return;
  }
  for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
}

// The one bounded area that holds the bytes of every live string. A string that does not fit
// raises 14 "Out of string space".
class StringStorage {
 public:
  // The data segment is 64 KB; 8 KB of it go to the fixed data (messages, the byte table's
  // slots), the stack and the channel records with their 512-byte buffers.
  static constexpr std::size_t kCapacity = 56 * 1024;

  static StringStorage& instance() { return instance_; }

  std::size_t capacity() const { return capacity_; }
  std::size_t used() const { return used_; }

  // Raises 14 when `bytes` more bytes do not fit; takes nothing.
  void check_room(std::size_t bytes) const {
    if (bytes > capacity_ || used_ > capacity_ - bytes) no_room();
  }
  // Takes room for `bytes` more bytes, or raises 14 and takes nothing.
  void take(std::size_t bytes) {
    check_room(bytes);
    used_ += bytes;
  }
  void give_back(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

 private:
  [[noreturn]] static void no_room();

  // Every string, the program's static ones too, may count on it: it is set up before any code
  // runs.
  static StringStorage instance_;

  std::size_t capacity_ = kCapacity;
  std::size_t used_ = 0;
};

// A counted string of 0 to 32767 bytes of any value, positions counted from 1. Every String owns
// its bytes, and they count against the string storage for as long as it lives. Short strings,
// as most of the run's are (a byte of the drop file, a name), keep their bytes in the string
// itself; longer ones in the host's memory.
class String {
 public:
  static constexpr int kMaxLength = 32767;

  String() = default;
  // Raises 5 when the bytes are longer than the longest string, 14 when they do not fit. The
  // host's memory is taken first and the string storage's room after it, so that neither is
  // counted when the other fails: a constructor that raises leaves no string to give back.
  explicit String(std::string_view bytes) {
    if (bytes.size() > kInline) {
      make_long(bytes);
      return;
    }
    StringStorage::instance().take(bytes.size());
    copy_bytes(storage_.inline_bytes, bytes.data(), bytes.size());
    size_ = static_cast<uint16_t>(bytes.size());
  }
  String(const String& other) : String(other.bytes()) {}
  String(String&& other) noexcept { steal(other); }
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }
  ~String() { release(); }

  int16_t length() const { return static_cast<int16_t>(size_); }
  bool empty() const { return size_ == 0; }
  std::string_view bytes() const { return {data(), size_}; }

  // Grows the string in place by `more`; raises 5 past the longest string and 14 when the
  // storage has no room, and then leaves the string as it was.
  void append(std::string_view more);

 private:
  static constexpr uint16_t kInline = 22;

  bool on_heap() const { return capacity_ > kInline; }
  const char* data() const { return on_heap() ? storage_.heap : storage_.inline_bytes; }
  char* data() { return on_heap() ? storage_.heap : storage_.inline_bytes; }
  // Room for `size` bytes, uninitialised, counted against the storage; raises as the
  // constructor does.
  void make_room(std::size_t size);
  void make_long(std::string_view bytes);
  void release() noexcept {
    StringStorage::instance().give_back(size_);
    if (on_heap()) delete[] storage_.heap;
  }
  void steal(String& other) noexcept {
    size_ = other.size_;
    capacity_ = other.capacity_;
    storage_ = other.storage_;  // the bytes in place or the pointer to them: one small copy
    other.size_ = 0;
    other.capacity_ = kInline;
  }
  // Raises 5 for a string longer than the longest.
  static void check_length(std::size_t size) {
    if (size > static_cast<std::size_t>(kMaxLength)) too_long();
  }
  [[noreturn]] static void too_long();
  friend String join(const String& left, const String& right);
  friend String upper_case(const String& s);

  union Storage {
    char inline_bytes[kInline];
    char* heap;
  };

  uint16_t size_ = 0;
  uint16_t capacity_ = kInline;
  // Left uninitialised: the bytes beyond the size are copied with the rest, never read.
  Storage storage_;
};

// The bytes of left, then those of right. Raises 5 above 32767 bytes, 14 without room.
String join(const String& left, const String& right);

// At most `count` bytes of s from position `start`; fewer when s ends first. Raises 5 for a
// negative count or a start below 1.
String substring(const String& s, int16_t start, int16_t count);

// s without the bytes 32 at its end.
String strip_trailing_spaces(const String& s);

// s with the bytes a to z made A to Z; every other byte unchanged.
String upper_case(const String& s);

}  // namespace tavik
