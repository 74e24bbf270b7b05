// join-image run by a test: a folder of its own for the inputs, the outputs
// and the TMPDIR, and kernels to feed it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.hpp"
#include "scratch_dir.hpp"

namespace image_tests {

// What a good run leaves in the output folder, in name order.
inline const std::vector<std::string> output_names = {"loader-linked.elf", "loader.bin", "loader.elf"};

// A kernel-like input: three quarters of every 64 bytes repeat, the rest is
// noise, so liblzma takes about as long over it as over real code.
inline std::vector<std::uint8_t> sample_kernel(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> kernel(size);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245 + 12345;
        kernel[i] = static_cast<std::uint8_t>(i % 64 < 48 ? i / 64 : x >> 24);
    }
    return kernel;
}

// One test's folder: inputs, the output folder out/, and tmp/, the TMPDIR
// join-image runs with, so that a scratch file it leaves shows.
class Workspace {
public:
    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
    std::filesystem::path out() const { return path("out"); }
    std::filesystem::path tmp() const { return path("tmp"); }

    std::filesystem::path input(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test_support::write_file(path(name), bytes);
        return path(name);
    }
    // join-image with these arguments, run with tmp/ as its TMPDIR.
    std::vector<std::string> join_command(const std::vector<std::string>& arguments) const {
        std::filesystem::create_directories(tmp());
        std::vector<std::string> argv = {"env", "TMPDIR=" + tmp().string(), JOIN_IMAGE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    test_support::ToolRun join(const std::vector<std::string>& arguments) const {
        return test_support::run_tool(join_command(arguments));
    }
    std::vector<std::string> kernel_into_out(const std::filesystem::path& kernel) const {
        return {"--kernel", kernel.string(), "--out-dir", out().string()};
    }
    std::vector<std::string> payload_into_out(const std::filesystem::path& file) const {
        return {"--payload", file.string(), "--out-dir", out().string()};
    }
    // A copy of this build's loader (loader.o, loader.ld) to damage.
    std::filesystem::path loader_copy() const {
        const std::filesystem::path dir = path("loader");
        std::filesystem::create_directories(dir);
        for (const char* name : {"loader.o", "loader.ld"})
            std::filesystem::copy_file(std::filesystem::path(LOADER_TARGET_DIR) / name, dir / name,
                                       std::filesystem::copy_options::overwrite_existing);
        return dir;
    }

private:
    test_support::ScratchDir dir_{"join-image"};
};

}  // namespace image_tests
