// board: boot an image on the emulated board, print the serial console as
// it arrives, then one line on how the run ended. A hand-off to the kernel
// is followed: the kernel runs on until it stops.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "board.hpp"
#include "elf_file.hpp"
#include "memory_map.hpp"
#include "mips_encoding.hpp"

namespace {

// The defaults come from where they are defined.
std::string usage() {
    return "usage: board [options] IMAGE\n"
           "  IMAGE              an ELF file with one loadable segment (loader.elf), or raw bytes with --raw\n"
           "  --load-address A   place the image at A instead of its own address (raw: default " +
           mips::hex(memory_map::kernel_load_address) +
           ")\n"
           "  --args A0,A1,A2,A3 the boot monitor's argument words (default 0,0,0,0)\n"
           "  --ram-mib N        RAM size in MiB (default " +
           std::to_string(board::default_ram_bytes / board::mib) +
           ")\n"
           "  --budget N         stop after N instructions (default and 0: no limit)\n"
           "  --raw              IMAGE is a raw image, entered at its first byte\n"
           "Numbers may be decimal or 0x-prefixed hexadecimal. Exit status 0 unless the run\n"
           "ended in a fault or the budget (1), or the options or the image were refused (2).\n";
}

// A whole number, decimal (a leading 0 too) or 0x-prefixed hexadecimal,
// from 0 to `max`; anything else (a sign, blanks, a trailing letter, too
// many digits) is refused with the option's name.
std::uint64_t number(const std::string& text, const char* option, std::uint64_t max) {
    // The length test leaves a bare "0x" to be read as decimal, where its x is refused. "0x10"
    // gives digits "10" in base 16, so 16, while "010" stays decimal 10.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // The character check is needed because strtoull itself accepts leading blanks, a sign and, in
    // base 16, a second "0x". ERANGE is tested apart from `max`: on overflow strtoull returns the
    // largest 64-bit value, which is not above the limit passed for --budget.
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos || *end != '\0' ||
        errno == ERANGE || value > max)
        throw std::invalid_argument(std::string(option) + ": not a whole number from 0 to " + std::to_string(max) +
                                    ": " + text);
    return value;
}

// The limit passed to number() makes the narrowing cast lossless.
std::uint32_t word(const std::string& text, const char* option) {
    return static_cast<std::uint32_t>(number(text, option, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Options are parsed in full before a board exists, so a bad command line prints the usage and
// returns 2. In the second part an exception from loading or running also returns 2, without the
// usage text.
int main(int argc, char** argv) {
    // Empty means the option was not given, which differs from an explicit address 0.
    std::optional<std::uint32_t> load_address;
    board::BootState state;
    std::uint32_t ram_mib = board::default_ram_bytes / board::mib;
    std::uint64_t budget = 0;
    bool raw = false;
    std::string image;

    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Takes the argument after the current option and moves `i` past it, so the loop does
            // not see the value as an option or an image. It must be called once per option.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--help" || arg == "-h") {
                std::fputs(usage().c_str(), stdout);
                return 0;
            } else if (arg == "--load-address") {
                load_address = word(value(), "--load-address");
            } else if (arg == "--args") {
                std::istringstream list(value());
                std::string item;
                unsigned n = 0;
                while (std::getline(list, item, ',')) {
                    // Tested before the store, so a fifth word never reaches the array. An empty
                    // item, as in "1,,3,4", is refused by number().
                    if (n == 4) throw std::invalid_argument("--args takes four words");
                    state.args[n++] = word(item, "--args");
                }
                if (n != 4) throw std::invalid_argument("--args takes four words");
            } else if (arg == "--ram-mib") {
                // The board checks the size in bytes; here only that the
                // bytes fit in 32 bits.
                ram_mib = static_cast<std::uint32_t>(
                    number(value(), "--ram-mib", std::numeric_limits<std::uint32_t>::max() / board::mib));
            } else if (arg == "--budget") {
                budget = number(value(), "--budget", std::numeric_limits<std::uint64_t>::max());
            } else if (arg == "--raw") {
                raw = true;
            } else if (!arg.empty() && arg[0] == '-') {
                // This test comes after the known options and before the image, so a mistyped
                // option is not taken for a file name.
                throw std::invalid_argument("unknown option " + arg);
            } else if (image.empty()) {
                image = arg;
            } else {
                throw std::invalid_argument("one image only");
            }
        }
        if (image.empty()) throw std::invalid_argument("no image given");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board: %s\n%s", e.what(), usage().c_str());
        return 2;
    }

    try {
        // The limit on --ram-mib keeps this product within 32 bits. A size of 0 passes the parser
        // and is refused by the Board constructor.
        board::Board b(ram_mib * board::mib);
        // Flushing after each byte shows the output at once, even when no newline follows.
        b.on_console_byte([](std::uint8_t byte) {
            std::fputc(byte, stdout);
            std::fflush(stdout);
        });
        // A raw image carries no address, so the default is filled in here. For an ELF file the
        // empty optional is passed on, and load_elf then takes the segment's own address.
        const board::LoadedImage loaded =
            raw ? b.load_raw(elf::read_bytes(image), load_address.value_or(memory_map::kernel_load_address))
                : b.load_elf_file(image, load_address);
        b.boot(loaded.entry, state);

        std::string hand_off;
        board::StopResult result = b.run(budget);
        if (result.reason == board::StopReason::hand_off) {
            // The text is made now because the second run overwrites `result`.
            hand_off = " (" + board::describe(result) + ")";
            const std::uint64_t used = result.instructions;
            // The second run gets what is left of the budget: 1000 with 400 used leaves 600. With
            // all 1000 used it gets 1, since 0 would mean no limit.
            result = b.run(budget == 0 ? 0 : (budget > used ? budget - used : 1));
        }
        std::printf("\nboard: %s%s\n", board::describe(result).c_str(), hand_off.c_str());
        // A halt or a wait counts as success; the status judges the last run only, so the hand-off
        // before it does not matter.
        return result.reason == board::StopReason::fault || result.reason == board::StopReason::budget ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board: %s\n", e.what());
        return 2;
    }
}
