// The main sequence: banner, payload header, unpacking, cache clean of the
// kernel and the start line. run_main_sequence (run_main_sequence.S) keeps
// the boot monitor's registers around it and hands off to the kernel.
// The step numbers are those of the README's "One boot, step by step".
#include <cstdint>

#include "cache.hpp"
#include "console.hpp"
#include "link_symbols.hpp"
#include "lzma_unpack.hpp"
#include "memory_map.hpp"
#include "payload_header.hpp"
#include "platform.hpp"
#include "take_payload_byte.hpp"

namespace {

using payload_header::first_invalid_properties;
using payload_header::literal_pos_bits_step;
using payload_header::pos_bits_step;
using payload_header::properties_block_size;
constexpr std::uint32_t size_field_bytes = payload_header::size_half_bytes;  // each half of the size

[[noreturn]] void halt_with(const char* first, const char* second = nullptr) {
    console_printf(first);
    if (second) console_printf(second);
    console_printf("\nSystem halted!\n");
    halt();
}

std::uint32_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The kernel region's lines: from the load address up to its last byte, and
// never past the room below the link base, whatever the header's size says
// (the decoder never writes there either).
void clean_kernel_region(std::uint32_t load_address, std::uint32_t kernel_size) {
    const std::uint32_t size = kernel_size < memory_map::kernel_room ? kernel_size : memory_map::kernel_room;
    if (size == 0) return;
    constexpr std::uint32_t line_mask = ~(memory_map::cache_line_size - 1);
    clean_cache_lines(load_address & line_mask, (load_address + size - 1) & line_mask);
}

}  // namespace

// Returns the kernel's entry to run_main_sequence, which relies on this
// signature; every failure halts here instead.
extern "C" std::uint32_t prepare_kernel() {
    // 4. The banner line and the notice line.
    console_printf("\n\nBrenvik kernel loader for BR7XXX/BR9XXX\n");
    console_printf("Unpacks the LZMA-compressed kernel of this image and starts it.\n");

    // 5. The kernel address and the payload cursor, then the header.
    LoaderVariables& v = loader_variables;
    v.kernel_load_address = memory_map::kernel_load_address;
    v.payload_cursor = address_of(payload_start);
    v.payload_left = address_of(image_end) - address_of(payload_start);

    // The header: properties block, size (low half kept, high half dropped).
    std::uint8_t properties_block[properties_block_size];
    for (std::uint8_t& byte : properties_block) byte = static_cast<std::uint8_t>(take_payload_byte());
    std::uint32_t kernel_size = 0;
    for (std::uint32_t i = 0; i < size_field_bytes; ++i) kernel_size |= take_payload_byte() << (8 * i);
    v.kernel_size = kernel_size;
    for (std::uint32_t i = 0; i < size_field_bytes; ++i) take_payload_byte();

    // Only now, with all 13 bytes read, the one test of the header.
    std::uint32_t properties = properties_block[0];
    if (properties >= first_invalid_properties) halt_with("Incorrect LZMA stream properties!\n");

    // 6. Split by repeated subtraction: pb, then lp, then lc; then unpack.
    v.lzma_params.pos_bits = 0;
    while (properties >= pos_bits_step) {
        properties -= pos_bits_step;
        ++v.lzma_params.pos_bits;
    }
    v.lzma_params.literal_pos_bits = 0;
    while (properties >= literal_pos_bits_step) {
        properties -= literal_pos_bits_step;
        ++v.lzma_params.literal_pos_bits;
    }
    v.lzma_params.literal_context_bits = properties;

    console_printf("Decompressing kernel... ");
    // 7. The result.
    if (lzma_unpack() != LzmaResult::success) halt_with("failed, ", "data error!\n");
    console_printf("done!\n");

    // 8. Clean the kernel's lines and print the start line; the hand-off is
    // run_main_sequence's. One reading of the address serves the clean, the
    // start line and the jump.
    const std::uint32_t load_address = v.kernel_load_address;
    clean_kernel_region(load_address, v.kernel_size);
    console_printf("Starting kernel at %08x...\n\n", load_address);
    return load_address;
}
