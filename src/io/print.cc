#include "io/print.h"

#include <cstdint>
#include <string>

namespace tavik {

void Printer::ChannelTarget::line_end() { channels_.put_bytes(*channel_, "\r\n"); }

void Printer::ChannelTarget::end_statement() {
  if (channel_->character_device()) channels_.flush_channel(*channel_);
}

void Printer::end_line() {
  target_->line_end();
  end_statement();
}

void Printer::print_number_item(int16_t value, Separator separator) {
  print_item(number_item_text(value), separator);
}

void Printer::write_item(std::string_view bytes) {
  // The fit rule: an item that does not fit in the rest of the line starts a new one, unless
  // the line is still empty.
  const int width = target_->width();
  if (width != OutputTarget::kUnlimitedWidth) {
    const int used = target_->column();
    const auto size = static_cast<int>(bytes.size());
    if (used > 0 && (used > width || size > width - used)) target_->line_end();
  }
  target_->put_bytes(bytes);
}

std::string number_item_text(int16_t value) {
  const int32_t widened = value;
  std::string text = widened < 0 ? "-" : " ";
  text += std::to_string(widened < 0 ? -widened : widened);
  text += ' ';
  return text;
}

}  // namespace tavik
