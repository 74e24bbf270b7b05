// bench-payloads WORK_DIR: the two kernel-sized payloads of the benchmarks,
// built from the cross toolchain's libraries (big-endian MIPS code and data,
// like a kernel), each joined with this build's loader.
//
//   p1  every ELF shared object among the regular files (not symbolic
//       links) of the C library directory, concatenated in byte order of
//       their names (ld.so.1 first): 23 files, 6,649,136 bytes with the
//       Debian 12 cross packages
//   p2  p1, then libc.a, then libstdc++.a of the cross compiler, cut at
//       15,931,317 bytes (the size of a real kernel)
// The two folders are those the cross compiler finds libc.a and
// libstdc++.a in (found when the build is configured).
//
// For each payload NAME it writes WORK_DIR/NAME/kernel.bin (the raw bytes),
// runs join-image --kernel on it into WORK_DIR/NAME (loader.bin, loader.elf,
// loader-linked.elf), and cuts the .lzma file back out of loader.bin into
// WORK_DIR/NAME/kernel.lzma. When kernel.bin and kernel.lzma are already
// there with the same bytes, the stream is reused (join-image --payload),
// which saves the compression but still links the current loader.
// A payload whose source files are missing is skipped with a message (and
// its directory removed).
//
// bench-payloads --compress IN OUT: IN compressed as join-image --kernel
// compresses a kernel (for a quick stream in tests).
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "lzma_payload.hpp"
#include "run_tool.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t p2_size = 15'931'317;
const fs::path default_lib_dir = CROSS_LIBC_DIR;
const fs::path default_gcc_dir = CROSS_LIBSTDCXX_DIR;

using test_support::write_file;

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

bool is_shared_object(const std::vector<std::uint8_t>& bytes) {
    try {
        return elf::parse(bytes).type == ET_DYN;
    } catch (const std::exception&) {
        return false;  // a linker script, an archive, anything not ELF
    }
}

// The shared objects of lib_dir in byte order of their names, concatenated.
std::optional<std::vector<std::uint8_t>> build_p1(const fs::path& lib_dir) {
    if (!fs::is_directory(lib_dir)) {
        std::printf("p1: skipped: %s is missing (the MIPS cross C library)\n", lib_dir.c_str());
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(lib_dir))
        if (entry.is_regular_file() && !entry.is_symlink()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());

    std::vector<std::uint8_t> p1;
    unsigned count = 0;
    for (const std::string& name : names) {
        const std::vector<std::uint8_t> bytes = elf::read_bytes(lib_dir / name);
        if (!is_shared_object(bytes)) continue;
        append(p1, bytes);
        ++count;
    }
    if (count == 0) {
        std::printf("p1: skipped: no shared objects in %s\n", lib_dir.c_str());
        return std::nullopt;
    }
    std::printf("p1: %u shared objects of %s, %s bytes\n", count, lib_dir.c_str(), payload::with_commas(p1.size()).c_str());
    return p1;
}

std::optional<std::vector<std::uint8_t>> build_p2(const std::vector<std::uint8_t>& p1, const fs::path& lib_dir,
                                                  const fs::path& gcc_dir) {
    const fs::path libc = lib_dir / "libc.a";
    const fs::path libstdcxx = gcc_dir / "libstdc++.a";
    if (!fs::is_regular_file(libc) || !fs::is_regular_file(libstdcxx)) {
        std::printf("p2: skipped: needs %s and %s\n", libc.c_str(), libstdcxx.c_str());
        return std::nullopt;
    }
    std::vector<std::uint8_t> p2 = p1;
    append(p2, elf::read_bytes(libc));
    append(p2, elf::read_bytes(libstdcxx));
    if (p2.size() < p2_size) {
        std::printf("p2: skipped: p1, libc.a and libstdc++.a hold only %zu bytes, %zu wanted\n", p2.size(), p2_size);
        return std::nullopt;
    }
    p2.resize(p2_size);
    std::printf("p2: p1, %s, %s, cut at %s bytes\n", libc.c_str(), libstdcxx.c_str(), payload::with_commas(p2.size()).c_str());
    return p2;
}

// The .lzma file as it lies at the end of the raw image.
std::vector<std::uint8_t> payload_of_image(const fs::path& dir) {
    const elf::File linked = elf::read_file(dir / "loader-linked.elf");
    const std::uint32_t offset = linked.require_symbol("payload_start") - linked.require_symbol("link_base");
    const std::vector<std::uint8_t> image = elf::read_bytes(dir / "loader.bin");
    if (offset > image.size()) throw std::runtime_error("payload_start lies past the end of loader.bin");
    return {image.begin() + offset, image.end()};
}

void join(const std::string& name, const std::vector<std::uint8_t>& kernel, const fs::path& work_dir) {
    const fs::path dir = work_dir / name;
    fs::create_directories(dir);
    const fs::path raw = dir / "kernel.bin", lzma = dir / "kernel.lzma";
    const bool reuse = fs::is_regular_file(raw) && fs::is_regular_file(lzma) && elf::read_bytes(raw) == kernel;
    if (!reuse) {
        fs::remove(lzma);
        write_file(raw, kernel);
    }
    const std::vector<std::string> command = {JOIN_IMAGE_PATH, reuse ? "--payload" : "--kernel",
                                              (reuse ? lzma : raw).string(), "--out-dir", dir.string()};
    std::printf("%s:", name.c_str());
    for (const std::string& word : command) std::printf(" %s", word.c_str());
    std::printf("\n");
    std::fflush(stdout);
    // Run without a shell: the paths go to join-image as they are.
    const test_support::ToolRun run = test_support::run_tool(command);
    std::fputs(run.output.c_str(), stdout);
    if (run.exit_status != 0) throw std::runtime_error("join-image failed for " + name);
    const std::vector<std::uint8_t> stream = payload_of_image(dir);
    if (reuse) {
        if (stream != elf::read_bytes(lzma)) throw std::runtime_error("the joined image does not hold " + lzma.string());
    } else {
        write_file(lzma, stream);
    }
}

constexpr const char* usage =
    "usage: bench-payloads [--lib-dir DIR] [--gcc-dir DIR] WORK_DIR\n"
    "       bench-payloads --compress IN OUT\n";

}  // namespace

int main(int argc, char** argv) {
    fs::path lib_dir = default_lib_dir, gcc_dir = default_gcc_dir;
    std::vector<std::string> rest;
    bool compress = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lib-dir" && i + 1 < argc) lib_dir = argv[++i];
        else if (arg == "--gcc-dir" && i + 1 < argc) gcc_dir = argv[++i];
        else if (arg == "--compress") compress = true;
        else if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else rest.push_back(arg);
    }
    try {
        if (compress) {
            if (rest.size() != 2) throw std::invalid_argument("--compress takes IN and OUT");
            write_file(rest[1], payload::compress_kernel(elf::read_bytes(rest[0])));
            return 0;
        }
        if (rest.size() != 1) throw std::invalid_argument("one WORK_DIR expected");
        const fs::path work_dir = rest[0];
        // A skipped payload leaves no directory behind, so that what is
        // there afterwards is what this run built.
        const std::optional<std::vector<std::uint8_t>> p1 = build_p1(lib_dir);
        const std::optional<std::vector<std::uint8_t>> p2 = p1 ? build_p2(*p1, lib_dir, gcc_dir) : std::nullopt;
        for (const auto& [name, bytes] : {std::pair{"p1", &p1}, std::pair{"p2", &p2}}) {
            if (*bytes) join(name, **bytes, work_dir);
            else fs::remove_all(work_dir / name);
        }
        return 0;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "bench-payloads: %s\n%s", e.what(), usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-payloads: %s\n", e.what());
        return 1;
    }
}
