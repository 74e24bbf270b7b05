// The joining step: a kernel (raw, or already compressed into a .lzma file)
// and the loader's objects become the raw image and its ELF wrapper.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace join {

struct Options {
    std::filesystem::path kernel;   // raw kernel to compress, or
    std::filesystem::path payload;  // a ready .lzma file, taken as it is
    std::filesystem::path out_dir;
    std::filesystem::path loader_dir;  // holds loader.o and loader.ld
    std::string cross_compile;         // prefix of the cross tools
};

struct Result {
    std::uint32_t image_size;
    std::uint32_t kernel_size;
    std::uint32_t payload_size;
    std::uint8_t properties;
    std::uint32_t workspace_end;  // first byte past the model workspace
};

// Writes out_dir/loader.bin, loader.elf and loader-linked.elf (the link with
// all its symbols, for debugging and the tests) as one set, only once
// everything else has succeeded: all three are replaced, or none. Throws
// std::runtime_error with a message a user can act on, or
// interruption::Interrupted once a stopping signal has arrived (see
// interruption.hpp); either way every earlier output is as it was, unless
// the signal came while the set was being put in place, and no staging or
// scratch file is left behind. Needs exactly one of kernel and payload, and
// out_dir (std::invalid_argument otherwise).
Result run(const Options& options);

// The one line that join-image ends with.
std::string summary(const Result& result);

}  // namespace join
