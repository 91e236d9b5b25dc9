#pragma once

#include <cstdint>
#include <string_view>

namespace tavik {

// What a print statement asks of the console it writes to; a channel's part is the channel
// table's own.
class OutputTarget {
 public:
  // The width of a target whose lines are never broken, as every channel's.
  static constexpr int kUnlimitedWidth = 255;

  virtual ~OutputTarget() = default;

  // The line width, fixed when the console is made.
  int width() const { return width_; }
  // The characters already on the current line.
  virtual int column() const = 0;
  // The bytes of one item, each by the target's rules.
  virtual void put_bytes(std::string_view bytes) = 0;
  virtual void line_end() = 0;
  virtual void end_statement() = 0;

 protected:
  explicit OutputTarget(int width) : width_(width) {}

 private:
  int width_;
};

}  // namespace tavik
