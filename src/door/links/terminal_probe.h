#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "door/links/charset_translator.h"

namespace tavik::door {

// The question that tells a UTF-8 terminal from one that shows each byte as a character of its
// own: at the first column, the two bytes of one UTF-8 character, then ECMA-48's device status
// report (CPR, the cursor's position), then back to the first column and the line erased, so
// that nothing of it stays on the screen. A UTF-8 terminal's cursor has moved one column, a
// CP437 (or any eight-bit) terminal's two.
inline constexpr std::string_view kTerminalQuestion = "\r\xC3\xA9\x1B[6n\r\x1B[K";
// How long the caller's terminal has to answer, before the door starts: a terminal answers at
// once, so this is the link's round trip and more; a caller that does not answer at all (a
// script, a client that reports nothing) waits this long once.
inline constexpr std::chrono::milliseconds kTerminalAnswerBound{1000};
// How long after the question an answer that comes late, over a slow link, is still taken out
// of the caller's keys: past it, or once the door asks the cursor's position itself, a key
// shaped like an answer (Shift-F3 is ESC [ 1 ; 2 R on many terminals) is the door's.
inline constexpr std::chrono::milliseconds kLateAnswerWindow{3000};

// Takes the terminal's answer to kTerminalQuestion, ESC [ row ; column R, out of the caller's
// bytes, wherever it falls among the keys the caller types meanwhile and however the reads cut
// it; everything else is the caller's keys, in order. Only the first answer is taken: after it
// the bytes pass as they are, so a door that asks the cursor's position itself gets its own.
class CursorAnswer {
 public:
  // Appends the caller's keys among `bytes` to `keys`.
  void take(std::string_view bytes, std::string& keys);
  // No more answer is waited for: what was held as the start of one is keys after all.
  void stop(std::string& keys);
  // The column of the answer, once it has come.
  std::optional<unsigned> column() const { return column_; }
  // Whether the last bytes taken may be the start of an answer, held back from the keys.
  bool holding() const { return !held_.empty(); }

 private:
  // Whether held_ and then `byte` can still be the start of an answer.
  bool continues(char byte) const;

  std::string held_;  // what may be the start of the answer: ESC, [, digits, ;
  std::optional<unsigned> column_;
};

// Whether a terminal that calls itself `type` (telnet's TTYPE) is a BBS terminal: one that
// shows code page 437 as it is.
bool names_cp437_terminal(std::string_view type);

// Which set the session uses and how that was found.
struct CharsetFinding {
  Charset charset = Charset::cp437;
  std::string how;  // for the session's line
};

// What the caller's terminal said of itself, to the set it shows: the cursor's column after
// the question's one character, when it answered (one column moved, UTF-8; more, each byte
// shown by itself), whatever its type; without an answer, the bytes as they are, a BBS
// terminal's type saying why. A BBS terminal that answers shows the bytes one by one, so its
// own answer says CP437, and a type alone never outweighs a cursor that moved one column.
CharsetFinding charset_found(const std::optional<std::string>& terminal_type,
                             std::optional<unsigned> answer_column);

}  // namespace tavik::door
