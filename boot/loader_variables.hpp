// The eight loader variables: 32-bit words right after the image, at the
// first multiple of 32 at or above the image end. startup zeroes them before
// the main sequence runs; the link script places them (symbol
// loader_variables).
#pragma once

#include <cstdint>

#include "memory_map.h"

struct LzmaParams {
    std::uint32_t literal_context_bits;  // lc, 0 to 8
    std::uint32_t literal_pos_bits;      // lp, 0 to 4
    std::uint32_t pos_bits;              // pb, 0 to 4
    std::uint32_t probabilities;         // address of the model workspace
};

struct LoaderVariables {
    std::uint32_t payload_left;    // payload bytes not yet taken
    std::uint32_t payload_cursor;  // address of the next payload byte
    LzmaParams lzma_params;
    std::uint32_t kernel_size;          // low 32 bits of the header's size
    std::uint32_t kernel_load_address;  // where the kernel is unpacked and entered
};

static_assert(sizeof(LoaderVariables) == LOADER_VARIABLES_SIZE);
