// Scratch files of a test process: a directory of its own below the build
// tree, so that test runs side by side (two checkouts, CI beside a
// developer) never share a file and a run leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace test_support {

// A directory of its own for one test process (mkdtemp-unique, below the build tree's
// scratch root TEST_SCRATCH_ROOT, a compile definition of the test_support library), removed with all it holds when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view label);  // the label starts the directory's name
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const;

private:
    std::filesystem::path path_;
};

// Both throw std::runtime_error naming the file when it cannot be written or read.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace test_support
