// join-image: compress a kernel (or take a ready .lzma file), link it with
// the loader, and write the raw image and its ELF wrapper.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "interruption.hpp"
#include "join.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"

namespace {

std::string usage() {
    char text[2048];
    std::snprintf(text, sizeof text,
                  "usage: join-image (--kernel KERNEL.bin | --payload KERNEL.lzma) --out-dir DIR\n"
                  "                  [--loader-dir DIR] [--cross-compile PREFIX]\n"
                  "  --kernel      a raw kernel linked at 0x%08x; compressed with lc %u, lp %u, pb %u\n"
                  "  --payload     a ready .lzma file, stored as it is\n"
                  "  --out-dir     where loader.bin, loader.elf and loader-linked.elf are written\n"
                  "  --loader-dir  the loader build (loader.o, loader.ld); default: this build's\n"
                  "  --cross-compile  prefix of the cross tools; default: $CROSS_COMPILE or the build's\n"
                  "Each option is given at most once. Exit status: 0 when the image is written, 1 when\n"
                  "the run fails, 2 when the command line is refused; a signal that stops it (Ctrl-C,\n"
                  "kill) ends it by that signal, once its scratch and staging files are gone.\n",
                  memory_map::kernel_load_address, payload::kernel_lc, payload::kernel_lp, payload::kernel_pb);
    return text;
}

// A command line join-image cannot act on: exit status 2, with the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const std::set<std::string> help_options = {"--help", "-h"};

// The options that take a value: where each value goes, and whether it may
// be empty (only the tools' prefix may: "" names the host's own objcopy and
// ld, as on a MIPS machine).
struct ValueOption {
    std::function<void(join::Options&, const char*)> set;
    bool may_be_empty = false;
};

std::map<std::string, ValueOption> value_options() {
    return {
        {"--kernel", {[](join::Options& o, const char* v) { o.kernel = v; }}},
        {"--payload", {[](join::Options& o, const char* v) { o.payload = v; }}},
        {"--out-dir", {[](join::Options& o, const char* v) { o.out_dir = v; }}},
        {"--loader-dir", {[](join::Options& o, const char* v) { o.loader_dir = v; }}},
        {"--cross-compile", {[](join::Options& o, const char* v) { o.cross_compile = v; }, true}},
    };
}

// The options of the command line over `options`; throws UsageError.
void parse(int argc, char** argv, join::Options& options) {
    const auto with_values = value_options();
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto setter = with_values.find(arg);
        if (setter == with_values.end()) {
            if (!arg.empty() && arg[0] == '-') throw UsageError("unknown option " + arg);
            throw UsageError("unexpected argument " + arg + " (every input is given by its option)");
        }
        // An option's name in place of the value is the value left out.
        const bool has_value = i + 1 < argc && !with_values.contains(argv[i + 1]) &&
                               (argv[i + 1][0] != '\0' || setter->second.may_be_empty);
        if (!has_value) throw UsageError(arg + " needs a value");
        if (!given.insert(arg).second) throw UsageError(arg + " is given more than once; give it once");
        setter->second.set(options, argv[++i]);
    }
    if (options.kernel.empty() == options.payload.empty())
        throw UsageError("give exactly one of --kernel (a raw kernel) and --payload (a .lzma file)");
    if (options.out_dir.empty()) throw UsageError("give --out-dir");
}

}  // namespace

// Exit status: 0 for an image written, 1 for a run that failed (a message
// says why), 2 for a command line it cannot act on; a stopping signal ends
// it as that signal would, once its scratch files are gone.
int main(int argc, char** argv) {
    interruption::catch_signals();
    for (int i = 1; i < argc; ++i)
        if (help_options.contains(argv[i])) {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }

    join::Options options;
    options.loader_dir = LOADER_TARGET_DIR;
    const char* env_prefix = std::getenv("CROSS_COMPILE");
    options.cross_compile = env_prefix ? env_prefix : DEFAULT_CROSS_COMPILE;
    try {
        parse(argc, argv, options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "join-image: %s\n%s", e.what(), usage().c_str());
        return 2;
    }

    try {
        const join::Result result = join::run(options);
        std::printf("%s\n", join::summary(result).c_str());
        interruption::check();  // a signal during the last steps ends the run by it too
        return 0;
    } catch (const interruption::Interrupted& stop) {
        interruption::end_by(stop.signal);
    } catch (const std::exception& e) {
        // A failure that a stopping signal caused is the signal's.
        if (const int signal_number = interruption::arrived()) interruption::end_by(signal_number);
        std::fprintf(stderr, "join-image: %s\n", e.what());
        return 1;
    }
}
