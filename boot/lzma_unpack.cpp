// lzma_unpack: the decoder core bound to the loader variables, the model
// workspace at the stack top and the kernel region.
#include "lzma_unpack.hpp"

#include <cstdint>

#include "link_symbols.hpp"
#include "lzma_decoder.hpp"
#include "memory_map.hpp"

extern "C" LzmaResult lzma_unpack() {
    // Every input is read once, before the workspace or the kernel region
    // is written (either could alias the variables as far as the compiler
    // knows).
    const LoaderVariables& vars = loader_variables;
    const std::uint32_t lc = vars.lzma_params.literal_context_bits;
    const std::uint32_t lp = vars.lzma_params.literal_pos_bits;
    const std::uint32_t pb = vars.lzma_params.pos_bits;
    const std::uint32_t cursor = vars.payload_cursor;
    const std::uint32_t left = vars.payload_left;
    const std::uint32_t kernel_size = vars.kernel_size;

    loader_variables.lzma_params.probabilities = reinterpret_cast<std::uintptr_t>(model_workspace);

    const lzma::DecodeJob job{
        .literal_context_bits = lc,
        .literal_pos_bits = lp,
        .pos_bits = pb,
        .input = reinterpret_cast<const std::uint8_t*>(cursor),
        .input_limit = reinterpret_cast<const std::uint8_t*>(cursor + left),
        .output = reinterpret_cast<std::uint8_t*>(memory_map::kernel_load_address),
        .kernel_size = kernel_size,
        // The kernel region ends at the link base: the relocated image,
        // and the stream being read, start there.
        .output_room = memory_map::kernel_room,
        .cells = model_workspace,
    };
    return lzma::decode(job).result;
}
