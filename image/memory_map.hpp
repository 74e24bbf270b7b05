// The build constants of the memory map as typed C++ constants; the values
// themselves live once, in memory_map.h, which the link script and the
// assembly include as well.
#pragma once

#include <cstdint>

#include "memory_map.h"

namespace memory_map {

inline constexpr std::uint32_t kernel_load_address = KERNEL_LOAD_ADDRESS;
inline constexpr std::uint32_t link_base = LINK_BASE;
inline constexpr std::uint32_t image_block_alignment = IMAGE_BLOCK_ALIGNMENT;
inline constexpr std::uint32_t cache_line_size = CACHE_LINE_SIZE;
inline constexpr std::uint32_t loader_variables_size = LOADER_VARIABLES_SIZE;
inline constexpr std::uint32_t boot_stack_size = BOOT_STACK_SIZE;
inline constexpr std::uint32_t stack_pointer_offset = STACK_POINTER_OFFSET;

// Every address of the map is in KSEG0, which maps physical 0 upward from here.
inline constexpr std::uint32_t kseg0_base = 0x80000000;

// The kernel region runs from the load address up to the link base:
// 0x81800000 - 0x80060000 = 0x017a0000 = 24,772,608 bytes.
inline constexpr std::uint32_t kernel_room = link_base - kernel_load_address;
static_assert(kernel_room == 24'772'608);

}  // namespace memory_map
