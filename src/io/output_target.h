#pragma once

#include <cstdint>
#include <string_view>

namespace tavik {

// What a print statement asks of the place it writes to: the console or a channel.
class OutputTarget {
 public:
  // The width of a target whose lines are never broken.
  static constexpr int kUnlimitedWidth = 255;

  virtual ~OutputTarget() = default;

  // The line width. A console's is fixed when it is made, a channel's is the channel's own.
  int width() const { return width_; }
  // The characters already on the current line.
  virtual int column() const = 0;
  // The bytes of one item, each by the target's rules.
  virtual void put_bytes(std::string_view bytes) = 0;
  virtual void line_end() = 0;
  virtual void end_statement() = 0;

 protected:
  explicit OutputTarget(int width) : width_(width) {}
  void set_width(int width) { width_ = width; }

 private:
  int width_;
};

}  // namespace tavik
