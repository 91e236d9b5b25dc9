#include "io/print.h"

#include <cstdint>
#include <string>

#include "io/control_bytes.h"

namespace tavik {

namespace {

// The width of a target whose lines are never broken.
constexpr int kUnlimitedWidth = 255;

}  // namespace

void Printer::ChannelTarget::line_end() {
  channels_.put_byte(*channel_, kCarriageReturn);
  channels_.put_byte(*channel_, kLineFeed);
}

void Printer::ChannelTarget::end_statement() {
  if (channel_->character_device) channels_.flush_channel(*channel_);
}

void Printer::select_output_channel(int16_t channel) {
  channel_target_.select(channels_.select_output_channel(channel));
  target_ = &channel_target_;
}

void Printer::print_item(const String& item, Separator separator) {
  print_item(item.bytes(), separator);
}

void Printer::print_item(std::string_view item, Separator separator) {
  write_item(item);
  if (separator == Separator::line_end) {
    target_->line_end();
    end_statement();
  }
}

void Printer::print_number_item(int16_t value, Separator separator) {
  print_item(number_item_text(value), separator);
}

void Printer::end_statement() {
  OutputTarget* target = target_;
  target_ = &console_;
  target->end_statement();
}

void Printer::write_item(std::string_view bytes) {
  // The fit rule: an item that does not fit in the rest of the line starts a new one, unless
  // the line is still empty.
  const int width = target_->width();
  if (width != kUnlimitedWidth) {
    const int used = target_->column();
    const auto size = static_cast<int>(bytes.size());
    if (used > 0 && (used > width || size > width - used)) target_->line_end();
  }
  for (char byte : bytes) target_->put_byte(static_cast<uint8_t>(byte));
}

std::string number_item_text(int16_t value) {
  const int32_t widened = value;
  std::string text = widened < 0 ? "-" : " ";
  text += std::to_string(widened < 0 ? -widened : widened);
  text += ' ';
  return text;
}

}  // namespace tavik
