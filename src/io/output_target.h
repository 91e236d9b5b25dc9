#pragma once

#include <cstdint>

namespace tavik {

// What a print statement asks of the place it writes to: the console or a channel.
class OutputTarget {
 public:
  virtual ~OutputTarget() = default;

  // The line width; a target of width 255 never has its lines broken.
  virtual int width() const = 0;
  // The characters already on the current line.
  virtual int column() const = 0;
  virtual void put_byte(uint8_t byte) = 0;
  virtual void line_end() = 0;
  virtual void end_statement() = 0;
};

}  // namespace tavik
