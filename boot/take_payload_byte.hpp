#pragma once

#include <cstdint>

// The next payload byte, 0 to 255; payload_left one lower, payload_cursor
// one higher. The joining step stores the whole 13-byte header in every
// image, which keeps the main sequence's 13 calls inside the payload.
extern "C" std::uint32_t take_payload_byte();
