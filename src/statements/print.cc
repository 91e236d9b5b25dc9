#include "statements/print.h"

#include <cstdint>
#include <string>

namespace tavik {

void Printer::print_number_item(int16_t value, Separator separator) {
  print_item(number_item_text(value), separator);
}

void Printer::write_console_item(std::string_view bytes) {
  // The fit rule: an item that does not fit in the rest of the line starts a new one, unless
  // the line is still empty.
  // A console of the unlimited width, as wide as a channel, breaks no line either.
  const int width = console_.width();
  if (width != OutputTarget::kUnlimitedWidth) {
    const int used = console_.column();
    const auto size = static_cast<int>(bytes.size());
    if (used > 0 && (used > width || size > width - used)) console_.line_end();
  }
  console_.put_bytes(bytes);
}

std::string number_item_text(int16_t value) {
  const int32_t widened = value;
  std::string text = widened < 0 ? "-" : " ";
  text += std::to_string(widened < 0 ? -widened : widened);
  text += ' ';
  return text;
}

}  // namespace tavik
