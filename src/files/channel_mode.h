#pragma once

#include <cstdint>

namespace tavik {

// The mode byte of an open-mode word.
enum class ChannelMode : uint8_t { input = 0x01, output = 0x02, byte_stream = 0x20 };

}  // namespace tavik
