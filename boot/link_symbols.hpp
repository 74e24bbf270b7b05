// The addresses that the link fixes, as the link script defines them
// (image/loader.ld.S). Declared once, here; nothing else writes them down.
#pragma once

#include <cstdint>

#include "loader_variables.hpp"

extern "C" {
// First byte of the 13-byte payload header inside the relocated image.
extern const std::uint8_t payload_start[];
// One past the last byte of the image (and of the LZMA stream).
extern const std::uint8_t image_end[];
// The eight loader variables; their end is the bottom of the boot stack.
extern LoaderVariables loader_variables;
// Top of the boot stack, which is also the start of the model workspace.
extern std::uint32_t model_workspace[];
}
