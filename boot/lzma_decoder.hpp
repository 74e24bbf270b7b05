// The LZMA decoder core: one whole stream in memory, decoded in one call
// straight into an output region that is its own dictionary.
//
// Plain C++ with no platform calls: the target binding (lzma_unpack.cpp)
// points it at the fixed addresses of the memory map, host tests at
// buffers. Everything is inline so that the hot state (range, code, the
// input position, out_pos, state, the reps) stays in registers.
//
// The order of bits and bytes is fixed: a normalisation test before every
// bit (one byte at most), every cell set to 1024 before the first stream
// byte is taken, the first of the five range-coder start bytes shifted out
// untested, the loop test before every symbol, the end marker recognised
// before the distance test, and the end check when decoding ends.
//
// The output bound: no byte is written at an offset of min(kernel_size,
// output_room) or more. With kernel_size at or below the room this is
// exactly the cut at kernel_size. With kernel_size above the room (for
// example the all-ones "size unknown" value of a stream closed by an end
// marker), a literal, short repeat or match that would write at or past the
// room is the data error before it writes anything, while an end marker
// that comes first is success. On the target the room ends at the link
// base, where the stream itself lies.
#pragma once

#include <cstdint>

#include "lzma_model.hpp"
#include "lzma_result.hpp"

namespace lzma {

// What one decode works on. The caller guarantees lc <= 8, lp <= 4,
// pb <= 4, model_cells(lc, lp) cells at `cells`, input bytes from `input`
// up to (not including) `input_limit`, and output_room writable bytes at
// `output`.
struct DecodeJob {
    std::uint32_t literal_context_bits;  // lc
    std::uint32_t literal_pos_bits;      // lp
    std::uint32_t pos_bits;              // pb
    const std::uint8_t* input;
    const std::uint8_t* input_limit;
    std::uint8_t* output;
    std::uint32_t kernel_size;  // bytes asked for
    std::uint32_t output_room;  // bytes that may be written at most
    std::uint32_t* cells;
};

// The result, and where decoding stopped (for tests; the loader keeps
// only the result).
struct DecodeOutcome {
    LzmaResult result;
    std::uint32_t out_pos;      // bytes written
    std::uint32_t input_taken;  // stream bytes taken
    std::uint32_t range;        // the range coder's range at the end
};

// ---- Data errors -------------------------------------------------------
// Every step below returns false at a data error, which its caller passes
// straight up; the loop then ends decoding.

// Whether a step failed. A data error ends decoding, so a test that leads
// to one fails once per stream at most, against millions of bits; failed()
// says so to the compiler. Without it the compiler takes the exits of the
// inlined steps for frequent ones, expects few passes of the loop and
// keeps fewer of its values in registers. Counted by scripts/bench
// (lzma_unpack instructions on P1 / P2; loader code bytes):
//   the loop as one body, no hint:            352,527,333 / 583,692,027; 5,352
//   the loop as its steps, no hint:           361,533,987 / 598,829,725; 5,432
//   steps, hint on the refill and each step:  349,672,869 / 579,466,739; 5,304
//   steps, hint on every test inside as well: 362,017,092 / 596,963,262; 5,112
[[gnu::always_inline]] inline bool failed(bool ok) {
    return __builtin_expect_with_probability(!ok, 0, 0.9999);
}

// ---- Range decoder ---------------------------------------------------
// Every member function that can need a byte returns false when the input
// limit is reached at that point. After inlining that is one branch on the
// rare refill path.

inline constexpr std::uint32_t range_top = 1u << 24;
inline constexpr std::uint32_t range_start_bytes = 5;
using lzma_model::cell_bytes;
// Match bytes copied per word move, through a word type that may lie at
// any address and alias the bytes.
using unaligned_word [[gnu::aligned(1), gnu::may_alias]] = std::uint32_t;
inline constexpr std::uint32_t copy_word_bytes = sizeof(unaligned_word);

struct RangeDecoder {
    const std::uint8_t* in_pos;
    const std::uint8_t* in_limit;
    std::uint32_t range;
    std::uint32_t code;

    // The start: five bytes into code; the first is shifted out and
    // nothing about it is tested.
    [[gnu::always_inline]] bool start() {
        for (std::uint32_t i = 0; i < range_start_bytes; ++i) {
            if (in_pos == in_limit) {
                return false;
            }
            code = (code << 8) | *in_pos++;
        }
        return true;
    }

    // The end check: the byte that one more normalisation would take must
    // exist. Nothing is taken here.
    [[gnu::always_inline]] bool end_check() const { return range >= range_top || in_pos != in_limit; }

    // A test, not a loop: after any bit range is at least 31 * 8192, so
    // one byte brings it back to 1 << 24 or above.
    [[gnu::always_inline]] bool normalize_range() {
        if (range < range_top) {
            if (failed(in_pos != in_limit)) {
                return false;
            }
            range <<= 8;
            code = (code << 8) | *in_pos++;
        }
        return true;
    }

    // One adaptive bit through cell: the one step of a walk that starts at
    // node 0 of a tree whose cell 0 is this one.
    [[gnu::always_inline]] bool decode_bit(std::uint32_t& cell, std::uint32_t& bit) {
        std::uint32_t node_offset = 0;
        if (!decode_tree_step(&cell, node_offset)) {
            return false;
        }
        bit = node_offset / cell_bytes;
        return true;
    }

    // One bit of a tree walk: node m becomes 2m + the bit through tree[m].
    // The walk holds m as the byte offset of its cell, 4m, which spares
    // the scaling of every step. (range >> 11) * cell stays below 2^32:
    // 2^21 * 2^11.
    [[gnu::always_inline]] bool decode_tree_step(std::uint32_t* tree, std::uint32_t& node_offset) {
        std::uint32_t unused = 0;
        return decode_tree_step(tree, node_offset, unused, 0);
    }

    // The same step; a bit of 1 also adds weight to ones, which lets a
    // reverse tree gather its value on the path of that bit alone.
    [[gnu::always_inline]] bool decode_tree_step(std::uint32_t* tree, std::uint32_t& node_offset,
                                                 std::uint32_t& ones, std::uint32_t weight) {
        if (!normalize_range()) {
            return false;
        }
        std::uint32_t* const cell =
            reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(tree) + node_offset);
        const std::uint32_t v = *cell;
        const std::uint32_t bound = (range >> lzma_model::probability_bits) * v;
        node_offset <<= 1;
        if (code < bound) {
            range = bound;
            *cell = v + ((lzma_model::probability_one - v) >> lzma_model::adapt_shift);
        } else {
            range -= bound;
            code -= bound;
            *cell = v - (v >> lzma_model::adapt_shift);
            node_offset += cell_bytes;
            ones += weight;
        }
        return true;
    }

    // bits most significant first through tree[1] .. tree[2^bits - 1];
    // value = the bits.
    [[gnu::always_inline]] bool decode_bit_tree(std::uint32_t* tree, std::uint32_t bits, std::uint32_t& value) {
        // bits is at least 1 here, so the test can come last.
        std::uint32_t node_offset = cell_bytes;
        std::uint32_t left = bits;
        do {
            if (!decode_tree_step(tree, node_offset)) {
                return false;
            }
        } while (--left != 0);
        value = node_offset / cell_bytes - (1u << bits);
        return true;
    }

    // bits least significant first through tree[1] .. tree[2^bits - 1].
    [[gnu::always_inline]] bool decode_reverse_bit_tree(std::uint32_t* tree, std::uint32_t bits,
                                                        std::uint32_t& value) {
        // bits is at least 1 here (1 to 5), so the test can come last.
        std::uint32_t node_offset = cell_bytes;
        std::uint32_t result = 0;
        std::uint32_t weight = 1;
        const std::uint32_t end_weight = 1u << bits;
        do {
            if (!decode_tree_step(tree, node_offset, result, weight)) {
                return false;
            }
            weight <<= 1;
        } while (weight != end_weight);
        value = result;
        return true;
    }

    // bits of probability one half, most significant first, with the
    // normalisation test before every one. The comparison is the plain
    // unsigned one, also when a damaged stream has code at or above range.
    [[gnu::always_inline]] bool decode_direct_bits(std::uint32_t bits, std::uint32_t& value) {
        // bits is at least 1 here (2 to 26), so the test can come last.
        std::uint32_t result = 0;
        do {
            if (!normalize_range()) {
                return false;
            }
            range >>= 1;
            result <<= 1;
            if (code >= range) {
                code -= range;
                result += 1;
            }
        } while (--bits != 0);
        value = result;
        return true;
    }
};

// ---- Lengths -----------------------------------------------------------
// Each tree decode below appears once in the code, whichever coder or
// slot it serves, which keeps the inlined decoder small.

// A match length, 2 to 273, through the length coder at `coder`.
[[gnu::always_inline]] inline bool decode_length(RangeDecoder& rc, std::uint32_t* coder, std::uint32_t pos_state,
                                                 std::uint32_t& length) {
    using namespace lzma_model;
    std::uint32_t choice = 0;
    if (!rc.decode_bit(coder[len_choice], choice)) {
        return false;
    }
    std::uint32_t* tree = coder + len_low + pos_state * length_low_symbols;
    std::uint32_t bits = length_low_bits;
    std::uint32_t base = min_match_length;
    if (choice != 0) {
        if (!rc.decode_bit(coder[len_choice2], choice)) {
            return false;
        }
        if (choice == 0) {
            tree = coder + len_mid + pos_state * length_mid_symbols;
            base = length_mid_start;
        } else {
            tree = coder + len_high;
            bits = length_high_bits;
            base = length_high_start;
        }
    }
    std::uint32_t value = 0;
    if (!rc.decode_bit_tree(tree, bits, value)) {
        return false;
    }
    length = base + value;
    return true;
}

// ---- Distances ---------------------------------------------------------

// The distance of a simple match (0 to 0xFFFFFFFF) for a match length.
// Slot s >= 4 has n = (s >> 1) - 1 footer bits over base (2 | (s & 1)) << n:
// slots 4 to 13 all n through a SpecPos reverse tree, slots 14 to 63 the
// high n - 4 as direct bits and the low 4 through Align. Slot 63 reaches
// 3 << 30 up to 0xFFFFFFFF with 26 direct bits.
[[gnu::always_inline]] inline bool decode_distance(RangeDecoder& rc, std::uint32_t* cells, std::uint32_t length,
                                                   std::uint32_t& distance) {
    using namespace lzma_model;
    std::uint32_t length_state = length - min_match_length;
    if (length_state > length_states - 1) {
        length_state = length_states - 1;
    }
    // The six slot bits, two per pass.
    std::uint32_t* const slot_tree = cells + pos_slot + length_state * pos_slot_tree_cells;
    std::uint32_t slot_node = cell_bytes;
    do {
        if (!rc.decode_tree_step(slot_tree, slot_node) || !rc.decode_tree_step(slot_tree, slot_node)) {
            return false;
        }
    } while (slot_node < pos_slot_tree_cells * cell_bytes);
    const std::uint32_t slot = slot_node / cell_bytes - pos_slot_tree_cells;
    if (slot < first_footer_slot) {
        distance = slot;
        return true;
    }
    std::uint32_t footer_bits = (slot >> 1) - 1;
    std::uint32_t base = (2 | (slot & 1)) << footer_bits;
    std::uint32_t* tree = cells + spec_pos + base - slot - 1;
    if (slot >= first_direct_slot) {
        std::uint32_t high = 0;
        if (!rc.decode_direct_bits(footer_bits - align_bits, high)) {
            return false;
        }
        base += high << align_bits;
        tree = cells + align;
        footer_bits = align_bits;
    }
    std::uint32_t low = 0;
    if (!rc.decode_reverse_bit_tree(tree, footer_bits, low)) {
        return false;
    }
    distance = base + low;
    return true;
}

// ---- States ------------------------------------------------------------

// 0 to 3 go to 0, 4 to 9 lose 3, 10 and 11 lose 6. A table: one load
// where the tests take two branches.
// The decoder holds the state as its row, state * 16: the IsMatch and
// IsRep0Long cells are then row + pos_state, and the one-cell-per-state
// sections take row / 4 as a byte offset.
inline constexpr std::uint32_t state_row(std::uint32_t state) {
    return state * lzma_model::pos_state_stride;
}
inline constexpr std::uint8_t state_row_after_literal[lzma_model::state_count] = {
    state_row(0), state_row(0), state_row(0), state_row(0), state_row(1), state_row(2),
    state_row(3), state_row(4), state_row(5), state_row(6), state_row(4), state_row(5)};

[[gnu::always_inline]] inline std::uint32_t state_after(std::uint32_t row, std::uint32_t after_literal_state,
                                                        std::uint32_t after_match_state) {
    return row < state_row(lzma_model::first_match_state) ? state_row(after_literal_state)
                                                          : state_row(after_match_state);
}

// The cell of a one-cell-per-state section for the state of row.
[[gnu::always_inline]] inline std::uint32_t& state_cell(std::uint32_t* cells, std::uint32_t section,
                                                        std::uint32_t row) {
    constexpr std::uint32_t row_to_offset = lzma_model::pos_state_stride / cell_bytes;
    return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(cells + section) + row / row_to_offset);
}

// ---- Decoder state -----------------------------------------------------

// What the steps of decode() work on. It lives in decode() alone and
// every step takes it by reference and is inlined, so the compiler keeps
// each field in a register or as a constant (no Decoder object is left in
// lzma_unpack).
//   Invariants: out_pos never passes out_limit, so never kernel_size;
//   once out_pos is 1 or more, each of rep0..rep3 is at most out_pos;
//   state is 7 or more only after a match of some kind, so only once
//   out_pos is 1 or more. So the matched literal and the short repeat read
//   inside the bytes already written without a test of their own.
struct Decoder {
    // Fixed for the whole decode.
    std::uint32_t* cells;                // the model
    std::uint8_t* out;                   // the output, its own dictionary
    std::uint32_t kernel_size;           // bytes asked for
    std::uint32_t out_limit;             // min(kernel_size, output_room)
    std::uint32_t pos_state_mask;        // (1 << pb) - 1
    std::uint32_t literal_context_mask;  // see literal_coder()
    std::uint32_t literal_coder_scale;   // see literal_coder()
    // The state, from one symbol to the next.
    RangeDecoder rc;
    std::uint32_t out_pos;    // bytes written (0 at the start)
    std::uint32_t state;      // 0 to 6 after a literal, 7 to 11 after a
                              // match of some kind, as state_row(state)
    std::uint32_t rep0;       // the last four distances plus one, rep0
    std::uint32_t rep1;       // the newest (1 each at the start)
    std::uint32_t rep2;
    std::uint32_t rep3;
    std::uint32_t prev_byte;  // the last byte written (0 at the start)
};

// ---- Literals ----------------------------------------------------------
// A literal walks the tree of its coder with the node as a byte offset
// (4 x symbol); the byte is complete when the node reaches 0x100.

inline constexpr std::uint32_t literal_symbol_end = 0x100 * cell_bytes;

// The first cell of the literal coder for out_pos and prev_byte. The
// index ((out_pos & literal_pos_mask) << lc) + (prev_byte >> (8 - lc)) is
// the masked (out_pos << 8) | prev_byte shifted right by 8 - lc. The mask
// also clears the bits that shift drops, so one multiply by the coder's
// size shifted right by 8 - lc gives the coder's byte offset.
[[gnu::always_inline]] inline std::uint32_t* literal_coder(const Decoder& d) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(d.cells + lzma_model::literal) +
                                            (((d.out_pos << 8) | d.prev_byte) & d.literal_context_mask) *
                                                d.literal_coder_scale);
}

// A plain literal: its eight bits through the coder's plain tree, two per
// pass.
[[gnu::always_inline]] inline bool decode_plain_literal(RangeDecoder& rc, std::uint32_t* coder,
                                                        std::uint32_t& symbol_offset) {
    do {
        if (!rc.decode_tree_step(coder, symbol_offset) || !rc.decode_tree_step(coder, symbol_offset)) {
            return false;
        }
    } while (symbol_offset < literal_symbol_end);
    return true;
}

// A matched literal: each bit through the tree under the match byte's bit
// at that place, most significant first, until a bit differs from it; the
// bits after that through the plain tree, one per pass.
[[gnu::always_inline]] inline bool decode_matched_literal(RangeDecoder& rc, std::uint32_t* coder,
                                                          std::uint32_t match_byte, std::uint32_t& symbol_offset) {
    do {
        const std::uint32_t match_bit = (match_byte >> 7) & 1;
        match_byte <<= 1;
        if (!rc.decode_tree_step(coder + lzma_model::matched_literal_offset + (match_bit << 8), symbol_offset)) {
            return false;
        }
        if ((symbol_offset / cell_bytes & 1) != match_bit) {
            break;
        }
    } while (symbol_offset < literal_symbol_end);
    if (symbol_offset < literal_symbol_end) {
        do {
            if (!rc.decode_tree_step(coder, symbol_offset)) {
                return false;
            }
        } while (symbol_offset < literal_symbol_end);
    }
    return true;
}

// One literal, written at out_pos: matched against the byte rep0 back
// after a match of some kind, plain otherwise. out_pos never passes
// out_limit, so reaching it is the test.
[[gnu::always_inline]] inline bool decode_literal(Decoder& d) {
    if (d.out_pos == d.out_limit) {
        return false;
    }
    std::uint32_t* const coder = literal_coder(d);
    std::uint32_t symbol_offset = cell_bytes;
    if (d.state >= state_row(lzma_model::first_match_state)) {
        if (!decode_matched_literal(d.rc, coder, d.out[d.out_pos - d.rep0], symbol_offset)) {
            return false;
        }
    } else if (!decode_plain_literal(d.rc, coder, symbol_offset)) {
        return false;
    }
    d.prev_byte = symbol_offset / cell_bytes & 0xFF;
    d.out[d.out_pos++] = static_cast<std::uint8_t>(d.prev_byte);
    d.state = state_row_after_literal[d.state / lzma_model::pos_state_stride];
    return true;
}

// ---- Match kinds -------------------------------------------------------
// The decision bits after an IsMatch bit of 1. The state moves on at once:
// nothing reads it before the next symbol. So do the reps of a repeat,
// which leaves rep0 the distance to copy from; a simple match's rep0 is
// set once its distance is decoded.

enum class MatchKind : std::uint8_t {
    simple,        // a length and a new distance
    short_repeat,  // one byte from rep0 back, no length
    long_repeat,   // a length from rep0 back, rep0 the chosen rep
};

// A long repeat of rep1, rep2 or rep3: the chosen rep moves to the front,
// the reps before it move back one place.
[[gnu::always_inline]] inline bool decode_older_rep(Decoder& d) {
    std::uint32_t choice = 0;
    if (!d.rc.decode_bit(state_cell(d.cells, lzma_model::is_rep_g1, d.state), choice)) {
        return false;
    }
    std::uint32_t chosen = 0;
    if (choice == 0) {
        chosen = d.rep1;
    } else {
        if (!d.rc.decode_bit(state_cell(d.cells, lzma_model::is_rep_g2, d.state), choice)) {
            return false;
        }
        if (choice == 0) {
            chosen = d.rep2;
        } else {
            chosen = d.rep3;
            d.rep3 = d.rep2;
        }
        d.rep2 = d.rep1;
    }
    d.rep1 = d.rep0;
    d.rep0 = chosen;
    return true;
}

// The kind of match: a simple match, a short repeat, a long repeat of rep0
// (the reps stay) or a long repeat of rep1 to rep3.
[[gnu::always_inline]] inline bool decode_match_kind(Decoder& d, std::uint32_t pos_state, MatchKind& kind) {
    using namespace lzma_model;
    std::uint32_t choice = 0;
    if (!d.rc.decode_bit(state_cell(d.cells, is_rep, d.state), choice)) {
        return false;
    }
    if (choice == 0) {
        d.rep3 = d.rep2;
        d.rep2 = d.rep1;
        d.rep1 = d.rep0;
        d.state = state_after(d.state, 7, 10);
        kind = MatchKind::simple;
        return true;
    }
    if (!d.rc.decode_bit(state_cell(d.cells, is_rep_g0, d.state), choice)) {
        return false;
    }
    if (choice == 0) {
        if (!d.rc.decode_bit(d.cells[is_rep0_long + d.state + pos_state], choice)) {
            return false;
        }
        if (choice == 0) {
            d.state = state_after(d.state, 9, 11);
            kind = MatchKind::short_repeat;
            return true;
        }
    } else if (!decode_older_rep(d)) {
        return false;
    }
    d.state = state_after(d.state, 8, 11);
    kind = MatchKind::long_repeat;
    return true;
}

// ---- Copies ------------------------------------------------------------

// A short repeat: the byte rep0 back, written at out_pos. No byte lies
// behind out_pos 0; none may go past the limit.
[[gnu::always_inline]] inline bool copy_short_repeat(Decoder& d) {
    if (d.out_pos == 0 || d.out_pos == d.out_limit) {
        return false;
    }
    d.prev_byte = d.out[d.out_pos - d.rep0];
    d.out[d.out_pos++] = static_cast<std::uint8_t>(d.prev_byte);
    return true;
}

// A match of length bytes from rep0 back: distance test, bound, then the
// bytes from the lowest offset up, so that an overlapping match repeats
// the bytes it has just written.
[[gnu::always_inline]] inline bool copy_match(Decoder& d, std::uint32_t length) {
    if (d.rep0 > d.out_pos) {
        return false;
    }
    const std::uint32_t room_left = d.out_limit - d.out_pos;
    if (length > room_left) {
        if (d.out_limit != d.kernel_size) {
            return false;  // needs a byte beyond the room
        }
        length = room_left;  // cut at kernel_size
    }
    const std::uint32_t rep0 = d.rep0;
    const std::uint8_t* from = d.out + (d.out_pos - rep0);
    std::uint8_t* to = d.out + d.out_pos;
    d.out_pos += length;
    // Four bytes at a time while the distance is at least four: each
    // word then reads only bytes written before it, as the byte copy
    // would. The last word ends at the match's end and may write a few
    // bytes of the word before it again, with the same values, since
    // every byte of the match is the byte rep0 before it. Shorter
    // matches and distances go byte by byte.
    // The word loop runs length / 4 times (at least once) and ends on
    // an equality test.
    std::uint8_t* const end = to + length;
    if (rep0 >= copy_word_bytes && length >= copy_word_bytes) {
        std::uint8_t* const last_word = end - copy_word_bytes;
        std::uint8_t* const words_end = to + (length & ~(copy_word_bytes - 1));
        do {
            *reinterpret_cast<unaligned_word*>(to) = *reinterpret_cast<const unaligned_word*>(from);
            from += copy_word_bytes;
            to += copy_word_bytes;
        } while (to != words_end);
        *reinterpret_cast<unaligned_word*>(last_word) = *reinterpret_cast<const unaligned_word*>(last_word - rep0);
    } else {
        do {
            *to++ = *from++;
        } while (to != end);
    }
    d.prev_byte = end[-1];
    return true;
}

// ---- The decode loop ---------------------------------------------------

// One symbol per pass: the IsMatch bit, then a literal, or the kind of
// match, its length, for a simple match its distance, and the copy.
[[gnu::always_inline]] inline DecodeOutcome decode(const DecodeJob& job) {
    using namespace lzma_model;
    const std::uint32_t lc = job.literal_context_bits;
    const std::uint32_t literal_pos_mask = (1u << job.literal_pos_bits) - 1;
    const std::uint32_t kernel_size = job.kernel_size;
    Decoder d{
        .cells = job.cells,
        .out = job.output,
        .kernel_size = kernel_size,
        .out_limit = kernel_size < job.output_room ? kernel_size : job.output_room,
        .pos_state_mask = (1u << job.pos_bits) - 1,
        .literal_context_mask = ((literal_pos_mask << 8) | 0xFF) & (0xFFFFFFFFu << (8 - lc)),
        .literal_coder_scale = (literal_coder_cells * cell_bytes) >> (8 - lc),
        .rc = {job.input, job.input_limit, 0xFFFFFFFF, 0},
        .out_pos = 0,
        .state = state_row(0),
        .rep0 = 1,
        .rep1 = 1,
        .rep2 = 1,
        .rep3 = 1,
        .prev_byte = 0,
    };
    LzmaResult result = LzmaResult::data_error;

    // Every cell at one half, in ascending order, before any stream byte.
    const std::uint32_t cell_count = model_cells(lc, job.literal_pos_bits);
    for (std::uint32_t i = 0; i < cell_count; ++i) {
        d.cells[i] = probability_start;
    }

    if (failed(d.rc.start())) {
        goto finish;
    }

    // out_pos never passes kernel_size either: the loop runs until it is
    // reached.
    while (d.out_pos != kernel_size) {
        const std::uint32_t pos_state = d.out_pos & d.pos_state_mask;
        std::uint32_t is_match_bit = 0;
        if (failed(d.rc.decode_bit(d.cells[is_match + d.state + pos_state], is_match_bit))) {
            goto finish;
        }
        if (is_match_bit == 0) {
            if (failed(decode_literal(d))) {
                goto finish;
            }
            continue;
        }
        MatchKind kind = MatchKind::simple;
        if (failed(decode_match_kind(d, pos_state, kind))) {
            goto finish;
        }
        if (kind == MatchKind::short_repeat) {
            if (failed(copy_short_repeat(d))) {
                goto finish;
            }
            continue;
        }
        const bool simple = kind == MatchKind::simple;
        std::uint32_t length = 0;
        if (failed(decode_length(d.rc, d.cells + (simple ? len_coder : rep_len_coder), pos_state, length))) {
            goto finish;
        }
        if (simple) {
            std::uint32_t distance = 0;
            if (failed(decode_distance(d.rc, d.cells, length, distance))) {
                goto finish;
            }
            d.rep0 = distance + 1;
            if (d.rep0 == 0) {
                break;  // the end marker: straight to the end check
            }
        }
        if (failed(copy_match(d, length))) {
            goto finish;
        }
    }
    if (d.rc.end_check()) {
        result = LzmaResult::success;
    }
finish:
    return DecodeOutcome{result, d.out_pos, static_cast<std::uint32_t>(d.rc.in_pos - job.input), d.rc.range};
}

}  // namespace lzma
