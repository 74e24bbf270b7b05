#include "joined_image.hpp"

#include "lzma_payload.hpp"
#include "scratch_dir.hpp"

namespace test_images {
namespace {

namespace fs = std::filesystem;

// The join's files are read into memory; their scratch directory goes with
// the caller's ScratchDir.
JoinedImage join(join::Options options, const fs::path& dir) {
    options.out_dir = dir / "out";
    options.loader_dir = LOADER_TARGET_DIR;
    options.cross_compile = CROSS_COMPILE_PREFIX;
    JoinedImage image;
    image.summary = join::run(options);
    image.raw = elf::read_bytes(options.out_dir / "loader.bin");
    image.wrapper = elf::read_file(options.out_dir / "loader.elf");
    image.linked = elf::read_file(options.out_dir / "loader-linked.elf");
    return image;
}

// Joins `input`, taken as the kernel or as a ready .lzma file as `kind` says.
JoinedImage join_input(const std::vector<std::uint8_t>& input, fs::path join::Options::*kind, const std::string& name) {
    const test_support::ScratchDir dir("joined-" + name);
    join::Options options;
    options.*kind = dir.path() / "input";
    test_support::write_file(options.*kind, input);
    return join(options, dir.path());
}

}  // namespace

JoinedImage join_kernel(const std::vector<std::uint8_t>& kernel, const std::string& name) {
    return join_input(kernel, &join::Options::kernel, name);
}

JoinedImage join_payload(const std::vector<std::uint8_t>& file, const std::string& name) {
    return join_input(file, &join::Options::payload, name);
}

std::vector<std::uint8_t> lzma_file(std::uint8_t properties, std::uint64_t size, const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint8_t> file = payload::make_header({properties, 1u << 20, size});
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

}  // namespace test_images
