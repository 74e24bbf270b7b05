/*
 * Makes a uniquely named directory for a test, removes it with the object, and writes and reads
 * whole binary files. Failures to create, write or read throw with the path in the message, while
 * failures to remove are dropped.
 */
#include "scratch_dir.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view label) {
    const fs::path root = TEST_SCRATCH_ROOT;
    fs::create_directories(root);
    // mkdtemp replaces the six X's in this string in place, so afterwards the pattern is the real
    // path.
    std::string pattern = (root / std::string(label)).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a scratch directory " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;  // a destructor must not throw; a leftover sits in the build tree only
    fs::remove_all(path_, ignored);
}

const fs::path& ScratchDir::path() const { return path_; }

// Buffered bytes may first fail to reach the disk at fclose, so its result counts too; release()
// keeps the deleter from closing the file a second time.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    // No fwrite for no bytes: an empty span may hold a null pointer.
    if (!file || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) ||
        std::fclose(file.release()) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

}  // namespace test_support
