// Real images made in the test by the joining step, with the loader of this
// build, for the tests that boot them on the emulated board.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "join.hpp"

namespace test_images {

// An image as join-image writes it, with the link's symbols.
struct JoinedImage {
    std::vector<std::uint8_t> raw;  // loader.bin
    elf::File wrapper;              // loader.elf
    elf::File linked;               // loader-linked.elf
    join::Result summary;

    std::uint32_t symbol(const char* name) const { return linked.require_symbol(name); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(raw.size()); }
    // The payload header and stream: the raw image from payload_start on.
    std::uint32_t payload_offset() const { return symbol("payload_start") - symbol("link_base"); }
};

JoinedImage join_kernel(const std::vector<std::uint8_t>& kernel, const std::string& name);
JoinedImage join_payload(const std::vector<std::uint8_t>& lzma_file, const std::string& name);

// A .lzma file: header (dictionary 1 MiB, the given size) and stream.
std::vector<std::uint8_t> lzma_file(std::uint8_t properties, std::uint64_t size,
                                    const std::vector<std::uint8_t>& stream);

}  // namespace test_images
