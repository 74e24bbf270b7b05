/*
 * Turns a kernel or a ready .lzma file into the loader image by driving the cross objcopy and ld,
 * then checks the link before publishing anything. run obtains the compressed bytes, links them
 * with the loader in a scratch directory, and parses the result to extract its single loadable
 * segment. That segment is compared with the linker symbols and with the .lzma bytes. The output
 * files are staged in the output directory and renamed at the end. Failures travel as exceptions,
 * and the destructors of the scratch directory and the staged outputs clean up on the way out.
 */
#include "join.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "elf_file.hpp"
#include "elf_wrapper.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"

extern char** environ;

namespace join {
namespace {

namespace fs = std::filesystem;

// Runs a tool with its arguments as they are: no shell sees the paths.
void run_tool(const std::vector<std::string>& argv) {
    // The pointers borrow the strings in argv, which must stay alive and unchanged until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot run " + argv[0] + " (is the cross toolchain installed? set CROSS_COMPILE)");
    int status = 0;
    // The exit status means something only after a normal exit, so a tool killed by a signal is
    // caught by WIFEXITED and counts as failed.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also catches errors that show up late, such as
    // a full disk. A failed open or write leaves the stream failed too.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> read_input(const fs::path& path, const char* what) {
    std::error_code ec;
    // The error_code overload does not throw, so a missing file, a directory and an unreachable
    // path all get the same message.
    if (!fs::is_regular_file(path, ec))
        throw std::runtime_error("the " + std::string(what) + " " + path.string() + " does not exist or is not a file");
    try {
        return elf::read_bytes(path);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("cannot read the " + std::string(what) + " " + path.string());
    }
}

// A scratch directory removed with everything in it when the run ends.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "join-image-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so pattern holds the real
        // name only after the call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
        path_ = pattern;
    }
    // Errors are dropped because this may run while another exception is unwinding, and a throw
    // from here would end the program.
    ~ScratchDir() { std::error_code ec; fs::remove_all(path_, ec); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Output files staged next to their final names and renamed into place at
// the end; whatever was not committed is removed.
class StagedOutputs {
public:
    explicit StagedOutputs(fs::path dir) : dir_(std::move(dir)) {}
    ~StagedOutputs() {
        std::error_code ec;
        for (const auto& [temp, final_path] : files_) fs::remove(temp, ec);
    }
    void stage(const std::string& name, std::span<const std::uint8_t> bytes) {
        // For loader.bin and process 1234 this is .loader.bin.tmp-1234. Sharing the directory with
        // the final name keeps the rename within one directory.
        fs::path temp = dir_ / ("." + name + ".tmp-" + std::to_string(getpid()));
        // Recorded before the write, so that a partly written file is also removed by the
        // destructor.
        files_.emplace_back(temp, dir_ / name);
        write_file(temp, bytes);
    }
    void commit() {
        for (const auto& [temp, final_path] : files_) fs::rename(temp, final_path);
        // Once the list is empty the destructor has nothing to remove. If a rename throws, the
        // list is still full and the remaining temporary files are deleted.
        files_.clear();
    }

private:
    fs::path dir_;
    std::vector<std::pair<fs::path, fs::path>> files_;
};

}  // namespace

Result run(const Options& options) {
    // Both sides are true when neither path is given and both false when both are, so equality
    // covers the two wrong cases.
    if (options.kernel.empty() == options.payload.empty())
        throw std::runtime_error("give exactly one of --kernel (a raw kernel) and --payload (a .lzma file)");
    if (options.out_dir.empty()) throw std::runtime_error("give --out-dir");

    std::vector<std::uint8_t> lzma_file;
    std::uint32_t kernel_size;
    if (!options.kernel.empty()) {
        const std::vector<std::uint8_t> kernel = read_input(options.kernel, "kernel");
        lzma_file = payload::compress_kernel(kernel);
        kernel_size = static_cast<std::uint32_t>(kernel.size());
    } else {
        lzma_file = read_input(options.payload, ".lzma file");
        // The check comes before the size is used, since it refuses a header that leaves the size
        // unknown.
        payload::check_payload(lzma_file);
        kernel_size = static_cast<std::uint32_t>(payload::read_header(lzma_file).uncompressed_size);
    }
    const payload::Header header = payload::read_header(lzma_file);

    const fs::path loader_object = options.loader_dir / "loader.o";
    const fs::path link_script = options.loader_dir / "loader.ld";
    for (const fs::path& p : {loader_object, link_script})
        if (!fs::is_regular_file(p))
            throw std::runtime_error("the loader build has no " + p.string() + " (build the project first, or give --loader-dir)");

    ScratchDir scratch;
    const fs::path lzma_path = scratch.path() / "payload.lzma";
    const fs::path payload_object = scratch.path() / "payload.o";
    const fs::path linked_path = scratch.path() / "loader-linked.elf";
    write_file(lzma_path, lzma_file);
    // objcopy wraps the raw bytes in a big-endian MIPS object and renames its .data section to
    // .payload, marked read-only.
    run_tool({options.cross_compile + "objcopy", "-I", "binary", "-O", "elf32-tradbigmips", "-B", "mips",
              "--rename-section", ".data=.payload,alloc,load,readonly,data,contents",
              lzma_path.string(), payload_object.string()});
    run_tool({options.cross_compile + "ld", "-EB", "-T", link_script.string(), "-o", linked_path.string(),
              loader_object.string(), payload_object.string()});

    // The bytes are kept besides the parsed form because they are staged unchanged as
    // loader-linked.elf.
    const std::vector<std::uint8_t> linked_bytes = elf::read_bytes(linked_path);
    const elf::File linked = elf::parse(linked_bytes);
    const std::uint32_t link_base = linked.require_symbol("link_base");
    const std::uint32_t image_end = linked.require_symbol("image_end");
    const std::uint32_t payload_start = linked.require_symbol("payload_start");
    const std::uint32_t stack_top = linked.require_symbol("stack_top");
    const std::uint32_t loader_variables = linked.require_symbol("loader_variables");

    // The raw image: the linked bytes from the link base to the image end.
    const elf::Segment* image = nullptr;
    for (const elf::Segment& s : linked.segments)
        if (s.type == elf::pt_load) {
            if (image) throw std::runtime_error("the linked loader has more than one loadable segment");
            image = &s;
        }
    // The segment must start at the link base, fill the range up to image_end, and have equal file
    // and memory sizes. A larger memory size would mean zero-filled space that the raw image does
    // not contain.
    if (!image || image->vaddr != link_base || link_base != memory_map::link_base ||
        image->filesz != image_end - link_base || image->memsz != image->filesz)
        throw std::runtime_error("the linked loader does not have the layout of the link script");
    const std::vector<std::uint8_t>& raw = image->data;
    // The length is compared first so that the byte comparison stays inside raw. With a 1000-byte
    // image and a 600-byte payload, payload_start lies 400 past the base and bytes 400 to 999 are
    // compared.
    if (image_end - payload_start != lzma_file.size() ||
        !std::equal(lzma_file.begin(), lzma_file.end(), raw.begin() + (payload_start - link_base)))
        throw std::runtime_error("the linked image does not end with the .lzma file");
    // The limit applies to the distance from link_base to loader_variables, not to raw.size().
    if (loader_variables - link_base > memory_map::kernel_room)
        throw std::runtime_error("the image is " + std::to_string(raw.size()) + " bytes; rounded up to 32 it must not pass " +
                                 std::to_string(memory_map::kernel_room) + " bytes, the room below the link base");

    std::error_code ec;
    fs::create_directories(options.out_dir, ec);
    // This test decides, not the error code above, so a directory that already exists is accepted.
    if (!fs::is_directory(options.out_dir)) throw std::runtime_error("cannot create the directory " + options.out_dir.string());
    StagedOutputs outputs(options.out_dir);
    outputs.stage("loader.bin", raw);
    outputs.stage("loader.elf", elf_wrapper::make(raw));
    outputs.stage("loader-linked.elf", linked_bytes);
    // Comes after every stage call, so a failed write leaves the files under their final names
    // untouched.
    outputs.commit();

    return Result{static_cast<std::uint32_t>(raw.size()), kernel_size, static_cast<std::uint32_t>(lzma_file.size()),
                  header.properties, stack_top + memory_map::model_workspace_bytes(header.lc(), header.lp())};
}

std::string summary(const Result& r) {
    constexpr std::uint32_t kseg0_base = 0x80000000;  // KSEG0 maps to physical 0 upward
    char line[256];
    // The properties byte packs (pb * 5 + lp) * 9 + lc. For 0x6d, which is 109: 109 % 9 gives lc
    // 1, 109 % 45 / 9 gives lp 2 and 109 / 45 gives pb 2.
    std::snprintf(line, sizeof line,
                  "image %u bytes, kernel %u bytes, payload %u bytes, properties 0x%02x (lc %u, lp %u, pb %u); "
                  "RAM needed up to physical 0x%08x",
                  r.image_size, r.kernel_size, r.payload_size, r.properties, r.properties % 9u,
                  r.properties % 45u / 9u, r.properties / 45u, r.workspace_end - kseg0_base);
    return line;
}

}  // namespace join
