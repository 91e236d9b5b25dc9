#pragma once

#include "text/strings.h"

namespace tavik {

// The caller's first name, last name and password, as the door's command line carries them.
struct CallerFields {
  String first_name;
  String last_name;
  String password;
};

// Cuts the fields from the user record by position: the first name from 26 (15 bytes, upper
// case), the password from 41 (12), the last name from the 25-byte full name at 85, behind as
// many bytes as the first name has and one more. Trailing blanks and NULs go from each field,
// in any mix: boards pad the fields with either. Never fails for what the record holds.
CallerFields cut_caller_fields(const String& user_record);

// Raises 5 when a field holds a byte that a DOS command interpreter acts on: any control byte
// from 1 to 31, or < > |. The caller chooses their own names and password, and the batch
// that carries them is echoed on the node's console and run there.
void refuse_unsafe_caller_fields(const CallerFields& fields);

}  // namespace tavik
