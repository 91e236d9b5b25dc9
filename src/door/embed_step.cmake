# Writes the DOS steps that tavik-door puts on its emulator's drive D: into a header, as the
# bytes that nasm assembled:
#   cmake -DREADY=... -DENDED=... -DFOSSIL=... -DOUTPUT=... -P embed_step.cmake
function(as_string_literal file result)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  file(SIZE ${file} size)
  set(${result} "std::string_view(\"${escaped}\", ${size})" PARENT_SCOPE)
endfunction()
as_string_literal(${READY} ready)
as_string_literal(${ENDED} ended)
as_string_literal(${FOSSIL} fossil)
file(WRITE ${OUTPUT} "// Made by embed_step.cmake from session_ready.asm, session_end.asm and fossil_driver.asm.
#pragma once
#include <string_view>
namespace tavik::door {
// READY.COM, run before the batch: raises DTR and waits for tavik-door's first byte.
inline constexpr std::string_view kReadyStep = ${ready};
// ENDED.COM, run after the batch: lets the door's last bytes leave, then writes into D:\\\\ENDED.
inline constexpr std::string_view kEndedStep = ${ended};
// FOSSIL.COM, loaded before READY.COM unless --no-fossil: the resident FOSSIL driver.
inline constexpr std::string_view kFossilDriver = ${fossil};
}  // namespace tavik::door
")
