// What the link script (loader.ld.S) makes of the loader's object, worked
// out before the link, so that join-image can refuse an image that does not
// fit with sizes a user can act on. The link script's own ASSERT stays the
// final word.
#pragma once

#include <cstdint>

#include "elf_file.hpp"
#include "memory_map.hpp"

namespace link_layout {

// Bytes from the link base to payload_start: .text.entry, then .text and
// .text.* in the object's order, up to a multiple of 4, then .rodata and
// .rodata.*, up to a multiple of 4; each section starts at its own
// alignment. Mergeable string sections count whole: the linker may only
// make them shorter.
std::uint32_t loader_bytes(const elf::File& loader_object);

// Loaded at the kernel address and rounded up to a cache line, the image
// must end at or below the link base, since the relocation copy runs
// upward; the largest image is the room below the link base rounded down
// to a cache line.
inline constexpr std::uint32_t max_image_size =
    memory_map::kernel_room / memory_map::cache_line_size * memory_map::cache_line_size;
static_assert(max_image_size == 24'772'608);

}  // namespace link_layout
