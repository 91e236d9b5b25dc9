#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::door {

// The character set of the caller's terminal, as the session uses it.
enum class Charset : uint8_t {
  cp437,  // the door's own bytes: a BBS terminal, or a line that must stay byte-exact
  utf8,   // a today's terminal: the door's bytes 80h-FFh as the characters code page 437 gives them
};

// "cp437" or "utf-8", as --charset spells them and the session's lines say them.
std::string_view charset_name(Charset charset);
// "CP437" or "UTF-8", as the door finds it in the DOS environment's CHARSET.
std::string_view charset_dos_name(Charset charset);

// The door's bytes to the caller's character set and the caller's back to the door's. In cp437
// both ways are the bytes as they are. In utf-8 a byte from 80h up goes to the caller as its
// code page 437 character, and a form feed (a DOS door's clear screen, which an ANSI terminal
// takes for a line feed) as erase display and cursor home; from the caller, a character that
// code page 437 has comes as its byte, one it lacks as `?`, bytes that are no UTF-8 as they
// are, and DEL (a today's terminal's Backspace) as the BS that DOS doors erase on. Every other
// byte below 80h passes as it is both ways, so controls and ANSI sequences are untouched.
//
// One translator lasts a whole session: a character cut between two of the caller's reads is
// held until its last byte comes.
class CharsetTranslator {
 public:
  explicit CharsetTranslator(Charset charset = Charset::cp437) : charset_(charset) {}

  Charset charset() const { return charset_; }

  // Appends the door's `bytes`, as the caller's terminal shows them, to `to_caller`.
  void from_door(std::string_view bytes, std::string& to_caller) const;
  // Appends the caller's `bytes`, as the door reads them, to `to_door`.
  void from_caller(std::string_view bytes, std::string& to_door);

 private:
  // The whole character that pending_ holds, as the door's byte.
  void take_pending(std::string& to_door);

  Charset charset_;
  std::string pending_;     // the first bytes of a character whose last have not come yet
  std::size_t needed_ = 0;  // how many bytes the held character has in all
};

}  // namespace tavik::door
