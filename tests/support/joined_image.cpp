/*
 * Builds boot images for tests by running the join step on bytes held in memory. Both public join
 * functions pass through one helper, which writes the input into a scratch directory, points one
 * option at it, runs the join and loads the outputs into a JoinedImage. The directory has to exist
 * before the input is written and must stay until the last output is read.
 */
#include "joined_image.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>

#include "lzma_payload.hpp"

namespace test_images {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // For an empty vector fwrite returns 0, which equals its size, so empty input makes an empty
    // file and not an error.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw std::runtime_error("cannot write " + path.string());
    std::fclose(f);
}

// The join's files are read into memory and their directory removed, so
// that test processes running side by side never share one.
JoinedImage join(join::Options options, const fs::path& dir) {
    options.out_dir = dir / "out";
    options.loader_dir = LOADER_TARGET_DIR;
    options.cross_compile = CROSS_COMPILE_PREFIX;
    JoinedImage image;
    image.summary = join::run(options);
    image.raw = elf::read_bytes(options.out_dir / "loader.bin");
    image.wrapper = elf::read_file(options.out_dir / "loader.elf");
    image.linked = elf::read_file(options.out_dir / "loader-linked.elf");
    fs::remove_all(dir);
    return image;
}

fs::path fresh_dir(const std::string& name) {
    // The process id separates parallel processes; within one process a repeated name gets the
    // same path, so leftovers are removed first.
    const fs::path dir = fs::path(::testing::TempDir()) / ("joined-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}


// Joins `input`, taken as the kernel or as a ready .lzma file as `kind` says.
JoinedImage join_input(const std::vector<std::uint8_t>& input, fs::path join::Options::*kind, const std::string& name) {
    const fs::path dir = fresh_dir(name);
    join::Options options;
    // The member pointer selects which option receives the path; the other input option keeps its
    // default.
    options.*kind = dir / "input";
    write_file(options.*kind, input);
    return join(options, dir);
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
