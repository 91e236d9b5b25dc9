#pragma once

#include <string_view>

namespace tavik {

// Writes every byte to the descriptor by the rule of write_whole (host_call.h): false when the
// descriptor refuses them, errno saying why, ENOSPC for a write that stores nothing. Makes no
// call but write, so a signal handler may use it.
bool write_all(int fd, std::string_view bytes) noexcept;

}  // namespace tavik
