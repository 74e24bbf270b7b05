// The build constants of the memory map as typed C++ constants; the values
// themselves live once, in memory_map.h, which the link script and the
// assembly include as well.
#pragma once

#include <cstdint>

#include "memory_map.h"

namespace memory_map {

inline constexpr std::uint32_t kernel_load_address = KERNEL_LOAD_ADDRESS;
inline constexpr std::uint32_t link_base = LINK_BASE;
inline constexpr std::uint32_t cache_line_size = CACHE_LINE_SIZE;
inline constexpr std::uint32_t loader_variables_size = LOADER_VARIABLES_SIZE;
inline constexpr std::uint32_t boot_stack_size = BOOT_STACK_SIZE;
inline constexpr std::uint32_t stack_pointer_offset = STACK_POINTER_OFFSET;

// The kernel region runs from the load address up to the link base:
// 0x81800000 - 0x80060000 = 0x017a0000 = 24,772,608 bytes.
inline constexpr std::uint32_t kernel_room = link_base - kernel_load_address;
static_assert(kernel_room == 24'772'608);

// Model workspace: 1846 fixed cells plus 768 per literal coder, 32 bits each.
inline constexpr std::uint32_t fixed_model_cells = 1846;
inline constexpr std::uint32_t literal_coder_cells = 768;
constexpr std::uint32_t model_workspace_bytes(std::uint32_t lc, std::uint32_t lp) {
    return 4 * (fixed_model_cells + (literal_coder_cells << (lc + lp)));
}
static_assert(model_workspace_bytes(0, 0) == 10'456);
static_assert(model_workspace_bytes(1, 2) == 31'960);
static_assert(model_workspace_bytes(8, 4) == 12'590'296);

}  // namespace memory_map
