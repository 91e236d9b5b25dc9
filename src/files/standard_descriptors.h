#pragma once

namespace tavik {

// Opens each of standard input, output and error that the program was started without on
// /dev/null, each on its own number: else the next file that the program opens would take the
// number, and what is meant for standard output or error would be written into it (tavik's
// node lock and batch, tavik-door's session files). False, errno saying why, when /dev/null
// cannot be opened for one of them.
bool open_closed_standard_descriptors() noexcept;

}  // namespace tavik
