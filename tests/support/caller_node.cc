/*
 * Builds the files of a caller's node and the launch batch expected from them. One settings array
 * feeds both the settings file and the batch, so the two agree on their lines.
 */
#include "support/caller_node.h"

#include <stdexcept>

namespace tavik::testing {

namespace {

std::string padded(std::string field, std::size_t width, char pad) {
  // Without this check resize would silently cut a field that is too long.
  if (field.size() > width) throw std::invalid_argument("field wider than its place");
  field.resize(width, pad);
  return field;
}

}  // namespace

Caller honest_caller() { return {"Sam", "pass word", "Sam Spade"}; }

std::string drop_file_of(const Caller& caller) {
  std::string bytes(140, '\0');
  // The filler letter changes with the offset, so a field read one place off gives a different
  // text.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('A' + i % 26);
  // Each padded field is exactly as wide as the bytes it replaces, so the later offsets and the
  // length of 140 hold.
  bytes.replace(25, 15, padded(caller.first_name_field, 15, caller.pad));
  bytes.replace(40, 12, padded(caller.password_field, 12, caller.pad));
  bytes.replace(84, 25, padded(caller.full_name_field, 25, caller.pad));
  return bytes;
}

const SettingsLines kNodeSettings = {"NODE=1",     "PORT=COM1",      "BAUD=38400",
                                     "DOOR=TAVIK", "HOME=C:\\DOORS", "TEMP=C:\\TEMP",
                                     "C:\\TPA",    "C:\\DOOR.EXE",   "CD \\PCB"};

std::string settings_file_of(const SettingsLines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string launch_batch_of(const SettingsLines& lines, std::string_view first_name,
                            std::string_view last_name, std::string_view password) {
  std::string bytes;
  for (int i = 0; i < 6; ++i) bytes += "SET " + lines[i] + "\r\n";
  // Indexes 7 and 6 are used in reverse order: kNodeSettings gives C:\DOOR.EXE in front and C:\TPA
  // after ";TPA:".
  bytes += lines[7] + " /USERSYS;" + std::string(first_name) + ";" + std::string(last_name) +
           ";PWRD:" + std::string(password) + ";TPA:" + lines[6] + "\r\n";
  bytes += lines[8] + "\r\n";
  bytes += lines[7] + " /READSYS\r\n";
  return bytes;
}

void write_caller_node(const TempDir& dir, const Caller& caller) {
  dir.write("PCBOARD.SYS", drop_file_of(caller));
  dir.write("TAVIK.DAT", std::string(30, 'T'));
  dir.write("TAVIK.SET", settings_file_of(kNodeSettings));
}

}  // namespace tavik::testing
