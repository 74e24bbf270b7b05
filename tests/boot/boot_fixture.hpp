// Real images, made by the joining step, booted on the emulated board.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board.hpp"
#include "elf_file.hpp"
#include "join.hpp"

namespace boot_test {

// An image as join-image writes it, with the link's symbols.
struct JoinedImage {
    std::vector<std::uint8_t> raw;  // loader.bin
    elf::File wrapper;              // loader.elf
    elf::File linked;               // loader-linked.elf
    join::Result summary;

    std::uint32_t symbol(const char* name) const { return linked.require_symbol(name); }
    // The payload header and stream: the raw image from payload_start on.
    std::uint32_t payload_offset() const { return symbol("payload_start") - symbol("link_base"); }
};

JoinedImage join_kernel(const std::vector<std::uint8_t>& kernel, const std::string& name);
JoinedImage join_payload(const std::vector<std::uint8_t>& lzma_file, const std::string& name);

// A .lzma file: header (dictionary 1 MiB, the given size) and stream.
std::vector<std::uint8_t> lzma_file(std::uint8_t properties, std::uint64_t size,
                                    const std::vector<std::uint8_t>& stream);

std::vector<std::uint8_t> demo_kernel();

// The console of a boot that got as far as the start line.
std::string good_boot_console();

// Generous for everything but the realistic kernel: the delivered-size
// relocation alone is a few million instructions.
inline constexpr std::uint64_t boot_budget = 400'000'000;

}  // namespace boot_test
