// The LZMA probability model: where each section of cells lies in the model
// workspace, and the constants of the format that size the sections.
#pragma once

#include <cstdint>

namespace lzma_model {

// Every cell is a 32-bit word that holds an 11-bit probability of a 0 bit
// in units of 1/2048; each starts at one half and moves 1/32 of the way
// towards the bit seen, which keeps it between 31 and 2017.
inline constexpr std::uint32_t probability_bits = 11;
inline constexpr std::uint32_t probability_one = 1u << probability_bits;
inline constexpr std::uint32_t probability_start = probability_one / 2;
// Each cell a whole 32-bit word in the model workspace.
inline constexpr std::uint32_t cell_bytes = sizeof(std::uint32_t);
inline constexpr std::uint32_t adapt_shift = 5;

// States 0 to 6 follow a literal, 7 to 11 a match of some kind.
inline constexpr std::uint32_t state_count = 12;
inline constexpr std::uint32_t first_match_state = 7;
// The IsMatch and IsRep0Long rows are 16 cells wide whatever pb is
// (pb <= 4, so pos_state < 16).
inline constexpr std::uint32_t pos_state_stride = 16;
inline constexpr std::uint32_t pos_state_shift = 4;
static_assert(pos_state_stride == 1u << pos_state_shift);

// Lengths: 2 + 3 low bits, 10 + 3 mid bits, 18 + 8 high bits (2 to 273).
inline constexpr std::uint32_t min_match_length = 2;
inline constexpr std::uint32_t length_low_bits = 3;
inline constexpr std::uint32_t length_mid_bits = 3;
inline constexpr std::uint32_t length_high_bits = 8;
inline constexpr std::uint32_t length_low_symbols = 1u << length_low_bits;
inline constexpr std::uint32_t length_mid_symbols = 1u << length_mid_bits;
inline constexpr std::uint32_t length_mid_start = min_match_length + length_low_symbols;     // 10
inline constexpr std::uint32_t length_high_start = length_mid_start + length_mid_symbols;    // 18
inline constexpr std::uint32_t max_match_length = length_high_start + (1u << length_high_bits) - 1;
static_assert(max_match_length == 273);

// One length coder: LenChoice, LenChoice2, 16 low trees of 8 cells,
// 16 mid trees of 8 cells, one high tree of 256 cells: 514 cells.
inline constexpr std::uint32_t len_choice = 0;
inline constexpr std::uint32_t len_choice2 = 1;
inline constexpr std::uint32_t len_low = 2;
inline constexpr std::uint32_t len_mid = len_low + pos_state_stride * length_low_symbols;   // 130
inline constexpr std::uint32_t len_high = len_mid + pos_state_stride * length_mid_symbols;  // 258
inline constexpr std::uint32_t length_coder_cells = len_high + (1u << length_high_bits);
static_assert(length_coder_cells == 514);

// Distances: a 6-bit slot per length state (lengths 2, 3, 4, 5 and more),
// slots 4 to 13 with reverse-tree footers in SpecPos, slots 14 to 63 with
// direct bits and a 4-bit reverse tree in Align.
inline constexpr std::uint32_t length_states = 4;
inline constexpr std::uint32_t pos_slot_bits = 6;
inline constexpr std::uint32_t pos_slot_tree_cells = 1u << pos_slot_bits;
inline constexpr std::uint32_t first_footer_slot = 4;
inline constexpr std::uint32_t first_direct_slot = 14;
inline constexpr std::uint32_t align_bits = 4;
inline constexpr std::uint32_t align_cells = 1u << align_bits;
// SpecPos holds the trees of slots 4 to 13 back to back: the distances
// below 128 that have footer bits, less one unused cell per slot.
inline constexpr std::uint32_t spec_pos_cells = 128 - first_direct_slot;  // 114

// Literal coders: 768 cells each (plain tree at 1-255, the trees under a
// match bit of 0 and 1 at 257-511 and 513-767).
inline constexpr std::uint32_t literal_coder_cells = 0x300;
inline constexpr std::uint32_t matched_literal_offset = 0x100;

// Sections, by first cell.
inline constexpr std::uint32_t is_match = 0;
inline constexpr std::uint32_t is_rep = is_match + state_count * pos_state_stride;       // 192
inline constexpr std::uint32_t is_rep_g0 = is_rep + state_count;                         // 204
inline constexpr std::uint32_t is_rep_g1 = is_rep_g0 + state_count;                      // 216
inline constexpr std::uint32_t is_rep_g2 = is_rep_g1 + state_count;                      // 228
inline constexpr std::uint32_t is_rep0_long = is_rep_g2 + state_count;                   // 240
inline constexpr std::uint32_t pos_slot = is_rep0_long + state_count * pos_state_stride; // 432
inline constexpr std::uint32_t spec_pos = pos_slot + length_states * pos_slot_tree_cells; // 688
inline constexpr std::uint32_t align = spec_pos + spec_pos_cells;                        // 802
inline constexpr std::uint32_t len_coder = align + align_cells;                          // 818
inline constexpr std::uint32_t rep_len_coder = len_coder + length_coder_cells;           // 1332
inline constexpr std::uint32_t literal = rep_len_coder + length_coder_cells;             // 1846

static_assert(is_rep == 192 && is_rep_g0 == 204 && is_rep_g1 == 216 && is_rep_g2 == 228);
static_assert(is_rep0_long == 240 && pos_slot == 432 && spec_pos == 688 && align == 802);
static_assert(len_coder == 818 && rep_len_coder == 1332 && literal == 1846);

// Cells of the whole model: 1846 + (768 << (lc + lp)); 3,147,574 for the
// largest properties (lc 8, lp 4).
constexpr std::uint32_t model_cells(std::uint32_t lc, std::uint32_t lp) {
    return literal + (literal_coder_cells << (lc + lp));
}

// The model workspace above the boot stack holds every cell as a 32-bit
// word: 10,456 bytes (lc 0, lp 0) to 12,590,296 bytes (lc 8, lp 4).
constexpr std::uint32_t model_workspace_bytes(std::uint32_t lc, std::uint32_t lp) {
    return model_cells(lc, lp) * cell_bytes;
}
static_assert(model_workspace_bytes(0, 0) == 10'456);
static_assert(model_workspace_bytes(1, 2) == 31'960);
static_assert(model_workspace_bytes(8, 4) == 12'590'296);

// The end marker is a simple match of distance 0xFFFFFFFF: its rep0
// (distance + 1) wraps to 0.
inline constexpr std::uint32_t end_marker_distance = 0xFFFFFFFF;

}  // namespace lzma_model
