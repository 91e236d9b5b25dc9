#pragma once

#include <string>
#include <vector>

namespace tavik::testing {

// A drop file as a board of today writes it for the caller, and the fields that the door's
// command line must then carry: what stands between "/USERSYS;" and ";TPA:".
struct BbsDropFile {
  std::string kind;
  std::string bytes;
  std::string door_fields;  // FIRST;Last;PWRD:password
};

// The drop files that boards write, built from the record's layout (0-based offsets): the
// first name at 25 (15 bytes), the password at 40 (12), the full name at 84 (25), the com port
// at 125 and the use-ANSI flag at 128; the other bytes as a board leaves them.
//   spaced144      144 bytes, padded with blanks, the names in mixed case as typed
//   nul144         144 bytes, padded with NULs, password XXX
//   binary_com148  148 bytes, the com port as a binary byte
//   node146        146 bytes: the 144 and the node number
//   record128      the 128-byte record alone
std::vector<BbsDropFile> bbs_drop_files();

}  // namespace tavik::testing
