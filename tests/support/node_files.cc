/*
 * Makes the byte strings that tests feed to a run or compare its results with: settings text,
 * launch batches, command lines, drop files, tail files and console output. The text builders take
 * their parts from one nine-line array by index, so a line's place there decides its role in each
 * of them. The write functions put finished strings into a TempDir under fixed file names.
 */
#include "support/node_files.h"

#include <algorithm>
#include <stdexcept>

namespace tavik::testing {

const SettingsText kSettings = {"NODE=1",
                                "PORT=COM1",
                                "BAUD=38400",
                                "DOOR=TAVIK",
                                "HOME=C:\\DOORS\\TAVIK",
                                "TEMP=C:\\TEMP",
                                "C:\\DOORS\\TAVIK\\TPA",
                                "C:\\DOORS\\TAVIK\\DOOR.EXE",
                                "CD \\PCB"};

std::string settings_file(const SettingsText& lines, std::string_view line_end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + std::string(line_end);
  return bytes;
}

std::string launch_batch(const SettingsText& lines, std::string_view command_line) {
  std::string bytes;
  for (int i = 0; i < 6; ++i) bytes += "SET " + lines[i] + "\r\n";
  bytes += std::string(command_line) + "\r\n";
  bytes += lines[8] + "\r\n";
  bytes += lines[7] + " /READSYS\r\n";
  return bytes;
}

std::string command_line(const SettingsText& lines, std::string_view first_name,
                         std::string_view last_name, std::string_view password) {
  return lines[7] + " /USERSYS;" + std::string(first_name) + ";" + std::string(last_name) +
         ";PWRD:" + std::string(password) + ";TPA:" + lines[6];
}

std::string tail_file(std::size_t size) {
  std::string bytes(size, '\0');
  // The sum wraps at 256: offset 55 holds 255 and offset 56 holds 0. The default 30 bytes run from
  // 200 to 229.
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((200 + k) & 0xFF);
  return bytes;
}

std::string counting_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  // The min keeps a short string in bounds: size 27 gets only a and b, at 25 and 26, and size 25
  // gets no letter.
  for (std::size_t i = 25; i < std::min<std::size_t>(size, 32); ++i) {
    bytes[i] = static_cast<char>('a' + (i - 25));
  }
  return bytes;
}

Caller honest_caller() { return {"Sam", "pass word", "Sam Spade"}; }

std::string drop_file_of(const Caller& caller, std::size_t size) {
  constexpr std::string_view kFiller = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // put_caller needs a record of at least 109 bytes, so a longer one is built first and cut
  // afterwards. Size 50 thus ends with the first 10 bytes of the password field, which starts at
  // 40.
  std::string bytes(std::max<std::size_t>(size, 129), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = kFiller[i % kFiller.size()];
  put_caller(bytes, caller);
  bytes.resize(size);
  return bytes;
}

void write_caller_node(const TempDir& dir, const Caller& caller) {
  dir.write("PCBOARD.SYS", drop_file_of(caller));
  dir.write("TAVIK.DAT", std::string(30, 'T'));
  dir.write("TAVIK.SET", settings_file(kSettings));
}

const std::string kEarlierBatch =
    "SET NODE=1\r\nC:\\DOOR.EXE /USERSYS;EARLIER;CALLER;PWRD:theirs;TPA:C:\\TPA\r\n";

void write_node(const TempDir& dir, std::string_view drop, std::string_view tail) {
  dir.write("PCBOARD.SYS", drop);
  dir.write("TAVIK.DAT", tail);
  dir.write("TAVIK.SET", settings_file(kSettings));
  dir.write("TAVIK.BAT", kEarlierBatch);
}

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string console_up_to_message(int message) {
  const std::string whole = console_up_to_batch();
  std::size_t end = 0;
  // Each pass moves end just past the next newline, so message 2 keeps two lines and 0 none. The
  // text has five lines, which makes 5 the highest usable value.
  for (int line = 0; line < message; ++line) end = whole.find('\n', end) + 1;
  return whole.substr(0, end);
}

std::string console_up_to_batch() {
  return "No .SET file specified. Defaulting to TAVIK.SET\r\n"
         "Reading Prodoors PCBOARD.SYS\r\n"
         "Reading TAVIK.DAT\r\n"
         "Writing 14.5 Format PCBOARD.SYS\r\n"
         "Reading in .set and Writing TAVIK.BAT\r\n";
}

}  // namespace tavik::testing
