// Line input over arbitrary bytes: no line holds a 0 byte or a carriage return that ends a
// line, and the lines with their endings account for the file's text up to its end, or up to
// a line that takes more than 1 MiB of the file without ending, which raises 62.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/numbered_failure.h"
#include "files/channels.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "fuzz_support.h"
#include "statements/line_input.h"

using tavik::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tavik::fuzzing::enter_scratch_directory();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tavik::fuzzing::write_file("LINES.TXT", bytes);

  // The text of the file ends at its first 0x1A.
  const std::string_view text = bytes.substr(0, bytes.find('\x1a'));
  std::size_t place = 0;  // how far the lines read account for the text
  const auto skip_zeros = [&] {
    while (place < text.size() && text[place] == '\0') ++place;
  };

  tavik::PosixFiles host;
  tavik::FileServices files(host);
  tavik::Channels channels(files);
  tavik::LineInput input(channels);
  channels.open_channel(tavik::String("LINES.TXT"), 1, tavik::kDefaultRecordLength,
                        tavik::kOpenInput);
  int lines = 0;
  bool endless_line = false;
  while (true) {
    tavik::String line("old");
    const std::size_t line_start = place;
    try {
      input.select_input_channel(1);
      input.read_line(line);
    } catch (const tavik::Failure& failure) {
      check(failure.number() == tavik::ErrorNumber::input_past_end_of_file);
      check(line.bytes() == "old");
      // Short of the text's end, only a line too long to take ends the reading: it went on
      // for more than 1 MiB of the file (the NULs it drops included) without a carriage return.
      skip_zeros();
      endless_line = place < text.size();
      if (endless_line) {
        const std::string_view rest = text.substr(line_start);
        check(static_cast<std::size_t>(rest.size() - std::count(rest.begin(), rest.end(), '\r')) >
              (std::size_t{1} << 20));
      }
      break;
    }
    ++lines;
    const std::string_view got = line.bytes();
    check(got.find('\0') == std::string_view::npos);
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == '\r') check(i > 0 && got[i - 1] == '\n');
    }
    for (char c : got) {
      skip_zeros();
      check(place < text.size() && text[place] == c);
      ++place;
    }
    skip_zeros();
    // The ending that was read: a carriage return with the line feed right behind it, or the
    // end of the text.
    if (place < text.size()) {
      check(text[place] == '\r');
      ++place;
      if (place < text.size() && text[place] == '\n') ++place;
    }
  }
  skip_zeros();
  check(endless_line || place == text.size());
  check(lines > 0 || text.empty() || endless_line);
  channels.close_all_channels();
  return 0;
}
