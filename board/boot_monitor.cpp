// The board as the boot monitor: it places an image in RAM, puts Status and
// Config in the state it leaves, sets the registers it hands over and
// enters the image.
#include <algorithm>

#include "elf_file.hpp"
#include "engine.hpp"
#include "mips_encoding.hpp"

namespace board {

LoadedImage Board::load_raw(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    // The bounds are checked on the physical address, so every alias of the same RAM gets the same
    // answer. The 64-bit sum cannot wrap to a small value, and an image that ends exactly at the
    // end of RAM fits.
    const std::uint32_t phys = physical(address);
    if (std::uint64_t{phys} + bytes.size() > ram_bytes_)
        throw std::invalid_argument("board: " + std::to_string(bytes.size()) + " bytes at " + mips::hex(address) +
                                    " do not fit in " + std::to_string(ram_bytes_ / mib) + " MiB of RAM");
    write(address, bytes);
    return LoadedImage{address, static_cast<std::uint32_t>(bytes.size()), address};
}

LoadedImage Board::load_elf(const elf::File& file, std::optional<std::uint32_t> load_address) {
    const elf::Segment* segment = nullptr;
    for (const elf::Segment& s : file.segments) {
        if (s.type != elf::pt_load) continue;
        if (segment) throw std::invalid_argument("board: the ELF file has more than one loadable segment");
        segment = &s;
    }
    if (!segment) throw std::invalid_argument("board: the ELF file has no loadable segment");
    // The subtraction is unsigned, so an entry below the segment wraps to a huge offset and one
    // comparison covers both ends. The minimum of 1 lets an empty segment be entered at its start.
    if (file.entry - segment->vaddr >= std::max<std::uint32_t>(segment->filesz, 1))
        throw std::invalid_argument("board: the ELF entry " + mips::hex(file.entry) + " lies outside its segment");
    const std::uint32_t address = load_address.value_or(segment->vaddr);
    LoadedImage image = load_raw(segment->data, address);
    // The entry keeps its offset in the segment: vaddr 0x80001000, entry 0x80001040 and load
    // address 0x80200000 give 0x80200040.
    image.entry = address + (file.entry - segment->vaddr);
    return image;
}

LoadedImage Board::load_elf_file(const std::string& path, std::optional<std::uint32_t> load_address) {
    return load_elf(elf::read_file(path), load_address);
}

void Board::boot(std::uint32_t entry, const BootState& state) {
    Engine& e = *engine_;
    using namespace mips;
    // A 32-bit Status is built from two 16-bit immediates, the upper by lui and the lower by ori:
    // 0x12345678 becomes 0x1234 and 0x5678.
    constexpr std::uint32_t low_half = 0xffff;
    // Config keeps all but K0, which the shifts clear; Status is set whole.
    const std::vector<std::uint32_t> setup = {
        mfc0(k0, cp0_config), srl(k0, k0, config_k0_bits), sll(k0, k0, config_k0_bits),
        ori(k0, k0, state.config_k0 & config_k0_mask), mtc0(k0, cp0_config), ehb,
        lui(k0, state.status >> 16), ori(k0, k0, state.status & low_half), mtc0(k0, cp0_status), ehb,
        wait,
    };
    const auto bytes = to_bytes(setup);
    check(uc_mem_write(e.uc, rom_physical, bytes.data(), bytes.size()), "boot ROM");
    // An earlier boot may have run other set-up words from this address, so their translations are
    // dropped before the new ones run.
    uc_ctl_remove_cache(e.uc, rom_address, rom_address + bytes.size());
    run_board_code(rom_address);

    // The registers are set after the set-up code, which uses k0 as scratch; k0 is cleared below
    // for that reason. The casts rely on a0 to a3, and the saved registers from s0, being numbered
    // consecutively.
    for (unsigned i = 0; i < state.args.size(); ++i)
        set_reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::a0) + i), state.args[i]);
    for (unsigned i = 0; i < state.saved.size(); ++i)
        set_reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::s0) + i), state.saved[i]);
    set_reg(Gpr::gp, state.gp);
    set_reg(Gpr::fp, state.fp);
    set_reg(Gpr::sp, state.sp);
    set_reg(Gpr::ra, state.ra);
    set_reg(Gpr::k0, 0);
    // Nothing of the image runs here; the entry is only noted as the place to resume.
    resume_pc_ = entry;
    e.last_block = 0;
}

}  // namespace board
