#include "join.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "elf_file.hpp"
#include "elf_wrapper.hpp"
#include "interruption.hpp"
#include "link_layout.hpp"
#include "lzma_model.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"
#include "output_set.hpp"

extern char** environ;

namespace join {
namespace {

namespace fs = std::filesystem;

// Runs a tool with its arguments as they are: no shell sees the paths.
void run_tool(const std::vector<std::string>& argv) {
    interruption::check();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot run " + argv[0] + " (is the cross toolchain installed? set CROSS_COMPILE)");
    {
        // A stopping signal is passed on to the tool, and the run waits for
        // it to end before anything is cleaned up. The wait leaves the tool
        // unreaped, so its process number is no other's while it is watched.
        const interruption::ChildWatch watch(pid);
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, 0);
    interruption::check();  // a tool ended by the signal has not failed on its own
    if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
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

const std::vector<std::string> output_names = {"loader.bin", "loader.elf", "loader-linked.elf"};

// The one refusal of an image too large, before the link and after it.
std::runtime_error too_large(std::uint64_t image_size, std::uint32_t loader_bytes, std::uint64_t lzma_size) {
    return std::runtime_error("the image would be " + payload::with_commas(image_size) + " bytes; at most " +
                              payload::with_commas(link_layout::max_image_size) +
                              " fit below the link base (the loader's code and texts take " +
                              payload::with_commas(loader_bytes) + " bytes, the .lzma file " +
                              payload::with_commas(lzma_size) + ")");
}

}  // namespace

Result run(const Options& options) {
    if (options.kernel.empty() == options.payload.empty() || options.out_dir.empty())
        throw std::invalid_argument("join::run needs exactly one input and an output folder");

    const fs::path loader_object_path = options.loader_dir / "loader.o";
    const fs::path link_script = options.loader_dir / "loader.ld";
    for (const fs::path& p : {loader_object_path, link_script})
        if (!fs::is_regular_file(p))
            throw std::runtime_error("the loader build has no " + p.string() + " (build the project first, or give --loader-dir)");
    // Refused now rather than after the compression: an output that no
    // rename could replace.
    std::error_code ec;
    if (fs::is_directory(options.out_dir, ec)) output_set::OutputSet(options.out_dir, output_names).check_targets();

    std::vector<std::uint8_t> lzma_file;
    std::uint32_t kernel_size;
    if (!options.kernel.empty()) {
        const std::vector<std::uint8_t> kernel = read_input(options.kernel, "kernel");
        lzma_file = payload::compress_kernel(kernel);
        kernel_size = static_cast<std::uint32_t>(kernel.size());
    } else {
        lzma_file = read_input(options.payload, ".lzma file");
        payload::check_payload(lzma_file);
        kernel_size = static_cast<std::uint32_t>(payload::read_header(lzma_file).uncompressed_size);
    }
    const payload::Header header = payload::read_header(lzma_file);
    interruption::check();

    const std::uint32_t loader_bytes = link_layout::loader_bytes(elf::read_file(loader_object_path));
    if (loader_bytes + lzma_file.size() > link_layout::max_image_size)
        throw too_large(loader_bytes + lzma_file.size(), loader_bytes, lzma_file.size());

    ScratchDir scratch;
    const fs::path lzma_path = scratch.path() / "payload.lzma";
    const fs::path payload_object = scratch.path() / "payload.o";
    const fs::path linked_path = scratch.path() / "loader-linked.elf";
    write_file(lzma_path, lzma_file);
    run_tool({options.cross_compile + "objcopy", "-I", "binary", "-O", "elf32-tradbigmips", "-B", "mips",
              "--rename-section", ".data=.payload,alloc,load,readonly,data,contents",
              lzma_path.string(), payload_object.string()});
    run_tool({options.cross_compile + "ld", "-EB", "-T", link_script.string(), "-o", linked_path.string(),
              loader_object_path.string(), payload_object.string()});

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
    if (!image || image->vaddr != link_base || link_base != memory_map::link_base || image_end < link_base ||
        image->filesz != image_end - link_base || image->memsz != image->filesz || payload_start < link_base ||
        payload_start > image_end || loader_variables < image_end)
        throw std::runtime_error("the linked loader does not have the layout of the link script");
    const std::vector<std::uint8_t>& raw = image->data;
    if (image_end - payload_start != lzma_file.size() ||
        !std::equal(lzma_file.begin(), lzma_file.end(), raw.begin() + (payload_start - link_base)))
        throw std::runtime_error("the linked image does not end with the .lzma file");
    // The size check above must never have let a larger image through.
    if (payload_start - link_base > loader_bytes)
        throw std::runtime_error("the linked loader's code and texts take " + payload::with_commas(payload_start - link_base) +
                                 " bytes, more than the " + payload::with_commas(loader_bytes) + " its object holds");
    if (loader_variables - link_base > memory_map::kernel_room) throw too_large(raw.size(), loader_bytes, lzma_file.size());

    fs::create_directories(options.out_dir, ec);
    if (!fs::is_directory(options.out_dir)) throw std::runtime_error("cannot create the directory " + options.out_dir.string());
    output_set::OutputSet outputs(options.out_dir, output_names);
    outputs.stage("loader.bin", raw);
    outputs.stage("loader.elf", elf_wrapper::make(raw));
    outputs.stage("loader-linked.elf", linked_bytes);
    interruption::check();
    {
        // A signal can't split the set: it takes effect once the set is
        // complete or undone.
        const interruption::SignalsHeld held;
        outputs.commit();
    }
    interruption::check();

    return Result{static_cast<std::uint32_t>(raw.size()), kernel_size, static_cast<std::uint32_t>(lzma_file.size()),
                  header.properties, stack_top + lzma_model::model_workspace_bytes(header.lc(), header.lp())};
}

std::string summary(const Result& r) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "image %u bytes, kernel %u bytes, payload %u bytes, properties 0x%02x (lc %u, lp %u, pb %u); "
                  "RAM needed up to physical 0x%08x",
                  r.image_size, r.kernel_size, r.payload_size, r.properties, payload_header::lc_of(r.properties),
                  payload_header::lp_of(r.properties), payload_header::pb_of(r.properties),
                  r.workspace_end - memory_map::kseg0_base);
    return line;
}

}  // namespace join
