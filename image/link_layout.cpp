#include "link_layout.hpp"

#include <elf.h>

#include <string_view>

namespace link_layout {
namespace {

bool in_output_group(std::string_view name, std::string_view group) {
    return name == group || (name.size() > group.size() && name.starts_with(group) && name[group.size()] == '.');
}

std::uint64_t align_up(std::uint64_t at, std::uint64_t alignment) {
    return alignment > 1 ? (at + alignment - 1) / alignment * alignment : at;
}

// Places every section whose name `takes` at its alignment, in the order
// of the object, the way the linker lays out one input file.
template <typename Takes>
std::uint64_t place(const elf::File& object, std::uint64_t at, Takes takes) {
    for (const elf::Section& s : object.sections)
        if (s.type != SHT_NOBITS && takes(s.name)) at = align_up(at, s.addralign) + s.size;
    return at;
}

}  // namespace

std::uint32_t loader_bytes(const elf::File& loader_object) {
    constexpr std::string_view entry = ".text.entry";
    std::uint64_t at = place(loader_object, 0, [&](std::string_view name) { return name == entry; });
    at = place(loader_object, at, [&](std::string_view name) { return name != entry && in_output_group(name, ".text"); });
    at = align_up(at, memory_map::image_block_alignment);
    at = place(loader_object, at, [](std::string_view name) { return in_output_group(name, ".rodata"); });
    at = align_up(at, memory_map::image_block_alignment);
    return static_cast<std::uint32_t>(at);
}

}  // namespace link_layout
