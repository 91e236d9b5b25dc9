#include "support/bbs_drop_files.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "support/node_files.h"

namespace tavik::testing {

namespace {

// The record's first 128 bytes with the caller's fields in place.
std::string record(const Caller& caller, char com_port) {
  std::string bytes(128, ' ');
  const auto put = [&](std::size_t offset, std::string_view text, std::size_t width) {
    if (text.size() != width) throw std::invalid_argument("text of the wrong width");
    bytes.replace(offset, width, text);
  };
  put(0, "-1", 2);      // display on
  put(2, " 0", 2);      // printer off
  put(4, " 0", 2);      // page bell off
  put(6, "-1", 2);      // caller alarm on
  put(8, " ", 1);       // sysop's next flag
  put(9, "-1", 2);      // error-corrected link
  put(11, "Y", 1);      // graphics
  put(12, "A", 1);      // node chat: available
  put(13, "38400", 5);  // the port's speed
  put(18, "33600", 5);  // the connection's speed
  bytes[23] = '\x2A';   // the user's record number, a 16-bit binary
  bytes[24] = '\x00';
  bytes[52] = '\x3C';  // minutes since midnight at login, binary
  bytes[53] = '\x02';
  bytes[54] = '\x00';  // minutes used, binary
  bytes[55] = '\x00';
  put(56, "09:40", 5);  // time of login
  bytes[61] = '\x3C';   // minutes allowed, binary
  bytes[62] = '\x00';
  bytes[63] = '\x00';  // download kilobytes allowed, binary
  bytes[64] = '\x02';
  bytes[65] = '\x00';                               // conference
  put(66, std::string_view("\x01\0\0\0\0", 5), 5);  // conferences joined, a bit map
  put(71, std::string_view("\0\0\0\0\0", 5), 5);    // conferences scanned
  bytes[76] = '\x00';                               // conference time credit, binary
  bytes[77] = '\x00';
  bytes[78] = '\x00';  // upload time credit, binary
  bytes[79] = '\x00';
  put(80, "    ", 4);   // the user's language
  bytes[109] = '\x3C';  // minutes left, binary
  bytes[110] = '\x00';
  bytes[111] = '\x01';                           // node number
  put(112, "00:00", 5);                          // event time
  put(117, " 0", 2);                             // event active
  put(119, " 0", 2);                             // slide event
  put(121, std::string_view("\0\0\0\0", 4), 4);  // a memorised message number, binary
  bytes[125] = com_port;
  bytes[126] = '\x00';  // reserved
  bytes[127] = '\x00';
  put_caller(bytes, caller);
  return bytes;
}

}  // namespace

std::vector<BbsDropFile> bbs_drop_files() {
  std::vector<BbsDropFile> files;

  std::string spaced = record({"Sam", "Secret99", "Sam Spade", ' '}, '1');
  spaced += '1';    // use ANSI
  spaced += "   ";  // reserved, up to 144 bytes
  spaced.resize(144, ' ');
  files.push_back({"spaced144", spaced, "SAM;Spade;PWRD:Secret99"});

  std::string nul = record({"JOHN", "XXX", "JOHN DOE", '\0'}, '1');
  nul += '1';
  nul.resize(144, '\0');
  files.push_back({"nul144", nul, "JOHN;DOE;PWRD:XXX"});

  std::string binary_com = record({"Ada", "Engine42", "Ada Lovelace", ' '}, '\x01');
  binary_com += '\x01';
  binary_com.resize(148, '\0');
  files.push_back({"binary_com148", binary_com, "ADA;Lovelace;PWRD:Engine42"});

  std::string node = record({"Bob", "hunter2", "Bob Jones", ' '}, '2');
  node += '1';
  node.resize(144, ' ');
  node += std::string("\x03\x00", 2);  // the node number, a 16-bit binary
  files.push_back({"node146", node, "BOB;Jones;PWRD:hunter2"});

  files.push_back(
      {"record128", record({"Eve", "Apple", "Eve Adams", ' '}, '1'), "EVE;Adams;PWRD:Apple"});
  return files;
}

}  // namespace tavik::testing
