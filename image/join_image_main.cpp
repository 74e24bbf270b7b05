// join-image: compress a kernel (or take a ready .lzma file), link it with
// the loader, and write the raw image and its ELF wrapper.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "join.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"

namespace {

std::string usage() {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "usage: join-image (--kernel KERNEL.bin | --payload KERNEL.lzma) --out-dir DIR\n"
                  "                  [--loader-dir DIR] [--cross-compile PREFIX]\n"
                  "  --kernel      a raw kernel linked at 0x%08x; compressed with lc %u, lp %u, pb %u\n"
                  "  --payload     a ready .lzma file, stored as it is\n"
                  "  --out-dir     where loader.bin, loader.elf and loader-linked.elf are written\n"
                  "  --loader-dir  the loader build (loader.o, loader.ld); default: this build's\n"
                  "  --cross-compile  prefix of the cross tools; default: $CROSS_COMPILE or the build's\n"
                  "Each option is given at most once.\n",
                  memory_map::kernel_load_address, payload::kernel_lc, payload::kernel_lp, payload::kernel_pb);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    join::Options options;
    options.loader_dir = LOADER_TARGET_DIR;
    const char* env_prefix = std::getenv("CROSS_COMPILE");
    options.cross_compile = env_prefix ? env_prefix : DEFAULT_CROSS_COMPILE;

    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "join-image: %s needs a value\n%s", arg.c_str(), usage().c_str());
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--kernel") options.kernel = value;
        else if (arg == "--payload") options.payload = value;
        else if (arg == "--out-dir") options.out_dir = value;
        else if (arg == "--loader-dir") options.loader_dir = value;
        else if (arg == "--cross-compile") options.cross_compile = value;
        else {
            std::fprintf(stderr, "join-image: unknown option %s\n%s", arg.c_str(), usage().c_str());
            return 2;
        }
        if (!given.insert(arg).second) {
            std::fprintf(stderr, "join-image: %s is given more than once; give it once\n%s", arg.c_str(),
                         usage().c_str());
            return 2;
        }
    }

    try {
        const join::Result result = join::run(options);
        std::printf("%s\n", join::summary(result).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "join-image: %s\n", e.what());
        return 1;
    }
}
