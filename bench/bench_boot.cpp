// bench-boot [--decoder-figures FILE] DIR...: whole boots on the emulated
// board, counted in instructions, phase by phase.
//
// Each DIR is a joined image as bench-payloads leaves it: loader.elf,
// loader.bin, loader-linked.elf (the symbols), kernel.bin (the raw kernel,
// to check what lands in the kernel region). The phases are cut at symbols
// of the link:
//   relocation   the entry up to run_main_sequence: set-up, the copy to the
//                link base and its cache clean, the loader variables
//   header       run_main_sequence up to lzma_unpack: banner, notice line,
//                the payload header, "Decompressing kernel... "
//   lzma_unpack  its entry up to its return
//   hand-off     its return up to the jump to the kernel: "done!", the
//                kernel's cache clean, the start line
// The boot stack is painted with a pattern before the entry and scanned
// after the hand-off for the deepest word written.
//
// With --decoder-figures, the lines of bench-decoder (for DIR/kernel.lzma)
// join the table.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board.hpp"
#include "elf_file.hpp"
#include "lzma_model.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"

namespace fs = std::filesystem;
using payload::with_commas;

namespace {

// The scan at the end of measure takes a word that still equals this as never written, so a boot
// that stored this very value would leave that word uncounted.
constexpr std::uint32_t stack_paint = 0x57ac57ac;
// Far above any boot: a loop that never ends stops here instead.
constexpr std::uint64_t instruction_budget = 20'000'000'000;

// The figures stay text just as bench-decoder printed them; nothing here computes with them.
struct DecoderFigures {
    std::string ours, liblzma, ratio;
};

// One column of the table. The four phase fields are instruction counts, each the difference of
// two readings of the board's running count, while seconds is host time. The decoder field stays
// empty unless main finds a matching line.
struct BootFigures {
    std::string name;
    std::uint32_t kernel_size = 0, payload_size = 0;
    std::uint32_t image_size = 0, code_size = 0, text_size = 0;
    std::uint64_t relocation = 0, header = 0, unpack = 0, hand_off = 0;
    std::uint32_t stack_use = 0;
    std::uint32_t workspace = 0;
    double seconds = 0;
    std::optional<DecoderFigures> decoder;
    // The phases adjoin, each starting at the count where the one before ended, so the sum is the
    // whole way from entry to hand-off.
    std::uint64_t total() const { return relocation + header + unpack + hand_off; }
};

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Runs on to `address` (a breakpoint), or fails with how the run ended.
std::uint64_t run_to(board::Board& b, std::uint32_t address, const char* what) {
    // The breakpoint exists for this one run, so that passing the same address later cannot stop a
    // later phase.
    b.add_breakpoint(address);
    const board::StopResult r = b.run(instruction_budget);
    b.remove_breakpoint(address);
    // A hand-off, halt, fault or used-up budget before the address ends in this exception, with
    // the console text to show how far the boot came.
    if (r.reason != board::StopReason::breakpoint || r.pc != address)
        throw std::runtime_error(std::string("the boot did not reach ") + what + ": " + board::describe(r) +
                                 "\nconsole: " + b.console());
    // This must be the board's running total and not the length of this run, since measure
    // subtracts successive results from each other.
    return r.instructions;
}

// Boots one image on a fresh board, so no memory or count carries over between directories. Any
// failed check throws, and no partial figures are returned.
BootFigures measure(const fs::path& dir) {
    BootFigures f;
    f.name = dir.filename().string();
    const elf::File linked = elf::read_file(dir / "loader-linked.elf");
    const std::uint32_t link_base = linked.require_symbol("link_base");
    const std::uint32_t code_end = linked.require_symbol("code_end");
    const std::uint32_t payload_start = linked.require_symbol("payload_start");
    const std::uint32_t stack_bottom = linked.require_symbol("loader_variables_end");
    const std::uint32_t stack_top = linked.require_symbol("stack_top");
    const std::vector<std::uint8_t> image = elf::read_bytes(dir / "loader.bin");
    const std::vector<std::uint8_t> kernel = elf::read_bytes(dir / "kernel.bin");

    f.image_size = static_cast<std::uint32_t>(image.size());
    // The symbols must lie in the order link_base, code_end, payload_start, as the differences are
    // unsigned. With 0x1000, 0x3000 and 0x3400, the code is 8,192 bytes and the text 1,024.
    f.code_size = code_end - link_base;
    f.text_size = payload_start - code_end;
    // The raw image begins at link_base, so an address less link_base is an offset into
    // loader.bin. This holds only if loader.bin and loader-linked.elf come from the same join.
    const std::span<const std::uint8_t> stream(image.begin() + (payload_start - link_base), image.end());
    const payload::Header header = payload::read_header(stream);
    f.payload_size = static_cast<std::uint32_t>(stream.size());
    f.kernel_size = static_cast<std::uint32_t>(header.uncompressed_size);
    f.workspace = lzma_model::model_workspace_bytes(header.lc(), header.lp());
    if (kernel.size() != f.kernel_size) throw std::runtime_error("kernel.bin is not the kernel of this image");

    board::Board b;
    const board::LoadedImage loaded = b.load_elf_file((dir / "loader.elf").string());
    // fill32 counts words, hence the division by 4. The paint must be down before the first run,
    // or the scan would take old memory contents for stack use.
    b.fill32(stack_bottom, (stack_top - stack_bottom) / 4, stack_paint);
    b.boot(loaded.entry);

    const auto started = std::chrono::steady_clock::now();
    // Read after boot(), which executes instructions of the board's own to set Status and Config;
    // whatever they add to the count stays out of the relocation phase.
    const std::uint64_t entry = b.instructions();
    const std::uint64_t main_sequence = run_to(b, linked.require_symbol("run_main_sequence"), "run_main_sequence");
    const std::uint64_t unpack_entry = run_to(b, linked.require_symbol("lzma_unpack"), "lzma_unpack");
    // At the first instruction of lzma_unpack, ra still holds the caller's return address. It has
    // to be read at this stop, because the function may reuse the register once it runs.
    const std::uint32_t return_address = b.reg(board::Gpr::ra);
    const std::uint64_t unpack_return = run_to(b, return_address, "the return of lzma_unpack");
    // v0 carries the o32 return value, zero for success, and is only certain to hold it here,
    // before the caller goes on.
    if (b.reg(board::Gpr::v0) != 0) throw std::runtime_error("lzma_unpack reports a data error\nconsole: " + b.console());
    // No breakpoint is left by now, so this run goes on to the hand-off unless the boot halts,
    // faults or uses up the budget.
    const board::StopResult end = b.run(instruction_budget);
    if (end.reason != board::StopReason::hand_off)
        throw std::runtime_error("the boot did not hand off: " + board::describe(end) + "\nconsole: " + b.console());
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    f.relocation = main_sequence - entry;
    f.header = unpack_entry - main_sequence;
    f.unpack = unpack_return - unpack_entry;
    f.hand_off = end.instructions - unpack_return;

    if (b.read(memory_map::kernel_load_address, f.kernel_size) != kernel)
        throw std::runtime_error("the kernel region does not hold the kernel after the boot");

    // The stack grows down, so the first changed word found from the bottom up is the deepest one
    // written. If none changed, deepest stays at stack_top and the use comes out as 0.
    std::uint32_t deepest = stack_top;
    for (std::uint32_t at = stack_bottom; at < stack_top; at += 4) {
        if (b.read32(at) != stack_paint) {
            deepest = at;
            break;
        }
    }
    // The entry code's stack pointer starts a fixed offset below stack_top, and words above it do
    // not count as use. With a top of 0x8000, an offset of 0x18 and the deepest word at 0x7F00,
    // the use is 0x7FE8 - 0x7F00 = 232 bytes.
    const std::uint32_t initial_sp = stack_top - memory_map::stack_pointer_offset;
    f.stack_use = deepest < initial_sp ? initial_sp - deepest : 0;
    return f;
}

// bench-decoder's lines, by the canonical path of their file.
std::map<fs::path, DecoderFigures> read_decoder_figures(const fs::path& path) {
    std::map<fs::path, DecoderFigures> figures;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string file, ours, unit1, liblzma, unit2, ratio;
        // A result line splits into six words, such as "p1/kernel.lzma ours=95.2 MB/s liblzma=80.0
        // MB/s ratio=1.19". Shorter lines, such as blank ones, are passed over.
        if (!(words >> file >> ours >> unit1 >> liblzma >> unit2 >> ratio)) continue;
        // Gives what follows the key, "95.2" for "ours=95.2", or an empty string if the word does
        // not start with it, which makes the loop skip the line.
        auto value = [](const std::string& word, const std::string& key) {
            return word.rfind(key, 0) == 0 ? word.substr(key.size()) : std::string();
        };
        DecoderFigures d{value(ours, "ours="), value(liblzma, "liblzma="), value(ratio, "ratio=")};
        if (d.ours.empty() || d.liblzma.empty() || d.ratio.empty()) continue;
        // Relative names resolve against the current directory, so both tools must be run from the
        // same one for them to match. A later line for the same file replaces the earlier one.
        figures[fs::weakly_canonical(file)] = d;
    }
    return figures;
}

void print_table(const std::vector<BootFigures>& runs) {
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
    // Calls cell once per run, in order, so every row has exactly runs.size() cells; the width
    // loop below indexes by that.
    auto row = [&](const std::string& label, auto cell) {
        std::vector<std::string> cells;
        for (const BootFigures& f : runs) cells.push_back(cell(f));
        rows.emplace_back(label, cells);
    };
    // 30,000,000 instructions for a kernel of 12,000,000 bytes print as "2.50"; an empty kernel
    // prints "-" instead of dividing by zero.
    auto per_byte = [](std::uint64_t instructions, const BootFigures& f) {
        return f.kernel_size ? fixed(static_cast<double>(instructions) / f.kernel_size, 2) : std::string("-");
    };
    auto decoder = [](const BootFigures& f, std::string DecoderFigures::*field) {
        return f.decoder ? (*f.decoder).*field : std::string("-");
    };

    row("payload", [](const BootFigures& f) { return f.name; });
    row("kernel bytes", [](const BootFigures& f) { return with_commas(f.kernel_size); });
    row(".lzma bytes (header included)", [](const BootFigures& f) { return with_commas(f.payload_size); });
    row("host: ours MB/s", [&](const BootFigures& f) { return decoder(f, &DecoderFigures::ours); });
    row("host: liblzma MB/s", [&](const BootFigures& f) { return decoder(f, &DecoderFigures::liblzma); });
    row("host: ratio ours/liblzma", [&](const BootFigures& f) { return decoder(f, &DecoderFigures::ratio); });
    row("target: relocation + clean", [](const BootFigures& f) { return with_commas(f.relocation); });
    row("target: header + console", [](const BootFigures& f) { return with_commas(f.header); });
    row("target: lzma_unpack", [](const BootFigures& f) { return with_commas(f.unpack); });
    row("target: kernel clean + start line", [](const BootFigures& f) { return with_commas(f.hand_off); });
    row("target: whole boot", [](const BootFigures& f) { return with_commas(f.total()); });
    row("target: lzma_unpack per byte", [&](const BootFigures& f) { return per_byte(f.unpack, f); });
    row("target: whole boot per byte", [&](const BootFigures& f) { return per_byte(f.total(), f); });
    row("image bytes", [](const BootFigures& f) { return with_commas(f.image_size); });
    row("code bytes (link_base to code_end)", [](const BootFigures& f) { return with_commas(f.code_size); });
    row("message text bytes", [](const BootFigures& f) { return with_commas(f.text_size); });
    row("deepest stack use below initial sp", [](const BootFigures& f) { return with_commas(f.stack_use); });
    row("model workspace bytes", [](const BootFigures& f) { return with_commas(f.workspace); });
    row("emulation seconds", [](const BootFigures& f) { return fixed(f.seconds, 1); });

    // All cells must exist before the first line is printed, since each column is as wide as its
    // longest cell.
    std::size_t label_width = 0;
    std::vector<std::size_t> widths(runs.size(), 0);
    for (const auto& [label, cells] : rows) {
        label_width = std::max(label_width, label.size());
        for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
    }
    for (const auto& [label, cells] : rows) {
        // Labels are padded on the right and cells on the left, so that the digits of a column
        // line up.
        std::printf("%-*s", static_cast<int>(label_width), label.c_str());
        for (std::size_t i = 0; i < cells.size(); ++i) std::printf("  %*s", static_cast<int>(widths[i]), cells[i].c_str());
        std::printf("\n");
    }
}

constexpr const char* usage = "usage: bench-boot [--decoder-figures FILE] DIR...\n";

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> figures_file;
    std::vector<fs::path> dirs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // As the last argument, with no FILE after it, the option fails this test and is reported
        // below as unknown.
        if (arg == "--decoder-figures" && i + 1 < argc) figures_file = argv[++i];
        else if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "bench-boot: unknown option %s\n%s", arg.c_str(), usage);
            return 2;
        } else dirs.push_back(arg);
    }
    if (dirs.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        std::map<fs::path, DecoderFigures> decoder;
        // Read before any boot, so an unreadable file fails at once and not after long emulation.
        if (figures_file) decoder = read_decoder_figures(*figures_file);
        std::vector<BootFigures> runs;
        // An exception from one directory leaves the loop, and then no table is printed, not even
        // for the directories already measured.
        for (const fs::path& dir : dirs) {
            BootFigures f = measure(dir);
            // The key is formed the same way as in read_decoder_figures, so different spellings of
            // one path meet. Without a match the three host rows show "-".
            if (auto it = decoder.find(fs::weakly_canonical(dir / "kernel.lzma")); it != decoder.end()) f.decoder = it->second;
            runs.push_back(f);
        }
        print_table(runs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-boot: %s\n", e.what());
        return 1;
    }
}
