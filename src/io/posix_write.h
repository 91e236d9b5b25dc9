#pragma once

#include <string_view>

namespace tavik {

// Writes every byte to the descriptor, again after a signal interrupts the write. False when the
// descriptor refuses them, errno saying why. Makes no call but write, so a signal handler may use
// it.
bool write_all(int fd, std::string_view bytes) noexcept;

}  // namespace tavik
