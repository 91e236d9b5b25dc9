// The layout of the caller's record at the start of the drop file, and of the 14.5 format's
// tail, by offset from 0: the one place that the rebuild, the caller's fields and the help
// read it from.
#pragma once

namespace tavik::user_record {

// The caller's fields: the first name, the password, and the full name, whose first bytes
// repeat the first name and a blank.
inline constexpr int kFirstNameOffset = 25;
inline constexpr int kFirstNameLength = 15;
inline constexpr int kPasswordOffset = 40;
inline constexpr int kPasswordLength = 12;
inline constexpr int kFullNameOffset = 84;
inline constexpr int kFullNameLength = 25;

// The least that a board writes for a caller: the record of its oldest drop files.
inline constexpr int kShortestLength = 128;
// The drop file's bytes that the rebuild keeps, the user record that the run reads.
inline constexpr int kKeptLength = 129;
// The 14.5 format's tail behind them, from the tail file, whose byte kReplacedTailByte makes
// way for the record's byte kMovedRecordByte.
inline constexpr int kTailLength = 30;
inline constexpr int kReplacedTailByte = 14;
inline constexpr int kMovedRecordByte = 66;

}  // namespace tavik::user_record
