/*
 * Turns symbols picked by the caller into a range-coded LZMA stream and tracks the bytes a decoder
 * should produce from it. Each symbol method codes its decision bits with the current state and
 * position, then any length and distance, and only then updates reps, state and output, because
 * the cells are chosen from the values before the symbol. After an end marker or a copy from
 * before the first byte, broken_ is set for good: later symbols are still coded, but the expected
 * output stops growing.
 */
#include "lzma_test_encoder.hpp"

#include <stdexcept>

#include "lzma_model.hpp"

namespace lzma_test {

using namespace lzma_model;

namespace {

// Both encoding methods shift out bytes while range_ is below this, so each bit starts with a
// range of at least 2^24.
constexpr std::uint32_t top = 1u << 24;

// The state after each kind of symbol, as tables (the decoder computes
// them; the tables keep the two from sharing a mistake).
constexpr std::uint32_t after_literal[state_count] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
// States 0 to 6 have a literal as the last symbol and 7 to 11 a copy, hence two values per copy
// table: a match leads from 0 to 7, and from 7 to 10.
constexpr std::uint32_t after_match[state_count] = {7, 7, 7, 7, 7, 7, 7, 10, 10, 10, 10, 10};
constexpr std::uint32_t after_long_repeat[state_count] = {8, 8, 8, 8, 8, 8, 8, 11, 11, 11, 11, 11};
constexpr std::uint32_t after_short_repeat[state_count] = {9, 9, 9, 9, 9, 9, 9, 11, 11, 11, 11, 11};

}  // namespace

// ---- Range encoder ------------------------------------------------------

void RangeEncoder::shift_low() {
    // A carry out of the low 32 bits ripples into the bytes held back.
    if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
        // A top byte of 0xFF without a carry cannot be written yet, as a later carry would turn it
        // into 0x00, so it is only counted in cache_size_. With cache_ 0x12, cache_size_ 3 and a
        // carry, the loop writes 0x13, 0x00, 0x00.
        const auto carry = static_cast<std::uint8_t>(low_ >> 32);
        std::uint8_t held = cache_;
        do {
            bytes_.push_back(static_cast<std::uint8_t>(held + carry));
            held = 0xFF;
        } while (--cache_size_ != 0);
        cache_ = static_cast<std::uint8_t>(low_ >> 24);
    }
    ++cache_size_;
    // Drops the carry and the top byte, which cache_ or the count now stands for, so low_ fits in
    // 32 bits again.
    low_ = (low_ & 0x00FFFFFF) << 8;
}

void RangeEncoder::encode_bit(std::uint32_t& cell, std::uint32_t bit) {
    // The cell is the chance of a 0, scaled to probability_one. A 0 keeps the lower part of the
    // range and raises the cell; a 1 takes the upper part and lowers it.
    const std::uint32_t bound = (range_ >> probability_bits) * cell;
    if (bit == 0) {
        range_ = bound;
        cell += (probability_one - cell) >> adapt_shift;
    } else {
        low_ += bound;
        range_ -= bound;
        cell -= cell >> adapt_shift;
    }
    while (range_ < top) {
        range_ <<= 8;
        shift_low();
    }
}

void RangeEncoder::encode_direct_bits(std::uint32_t value, std::uint32_t bits) {
    while (bits-- != 0) {
        // Each bit halves the range, highest bit first, with no cell read or adapted.
        range_ >>= 1;
        if ((value >> bits) & 1) {
            low_ += range_;
        }
        while (range_ < top) {
            range_ <<= 8;
            shift_low();
        }
    }
}

std::vector<std::uint8_t> RangeEncoder::finish() {
    // The first shift releases the cached byte and the other four push out the 32 bits of low_. A
    // second call would append more bytes.
    for (int i = 0; i < 5; ++i) {
        shift_low();
    }
    return bytes_;
}

// ---- Symbols ------------------------------------------------------------

TestEncoder::TestEncoder(std::uint32_t lc, std::uint32_t lp, std::uint32_t pb)
    : lc_(lc), lp_(lp), pb_(pb), cells_(model_cells(lc, lp), probability_start) {
    if (lc > 8 || lp > 4 || pb > 4) {
        throw std::invalid_argument("lc, lp or pb out of range");
    }
}

void TestEncoder::encode_tree(std::uint32_t* tree, std::uint32_t bits, std::uint32_t value) {
    // The leading 1 in m keeps prefixes of different lengths apart. Value 5 in 3 bits uses cells
    // 1, 3 and 6; cell 0 stays unused.
    std::uint32_t m = 1;
    for (std::uint32_t i = bits; i-- != 0;) {
        const std::uint32_t bit = (value >> i) & 1;
        rc_.encode_bit(tree[m], bit);
        m = 2 * m + bit;
    }
}

void TestEncoder::encode_reverse_tree(std::uint32_t* tree, std::uint32_t bits, std::uint32_t value) {
    // Same cell layout, lowest bit first: value 6 in 3 bits uses cells 1, 2 and 5.
    std::uint32_t m = 1;
    for (std::uint32_t i = 0; i < bits; ++i) {
        const std::uint32_t bit = (value >> i) & 1;
        rc_.encode_bit(tree[m], bit);
        m = 2 * m + bit;
    }
}

void TestEncoder::literal(std::uint8_t byte) {
    const std::uint32_t pos = position();
    decide(is_match + state_ * pos_state_stride + pos_state(), 0);
    const std::uint32_t prev = out_.empty() ? 0 : out_.back();
    // The low lp position bits sit above the top lc bits of the previous byte: with lc 3, lp 1,
    // position 5 and previous byte 0x61 the index is 8 + 3 = 11.
    const std::uint32_t index = ((pos & ((1u << lp_) - 1)) << lc_) + (prev >> (8 - lc_));
    std::uint32_t* coder = &cells_[lzma_model::literal + literal_coder_cells * index];
    std::uint32_t symbol = 1;
    int i = 7;
    // After a copy, bits are coded against the byte at rep0 up to and including the first that
    // differs, then with the plain cells. For 0x58 against 0x5A that is bits 7 to 1, leaving bit 0
    // plain. Once broken_ is set, rep0 may point before the output, so the lookup is skipped.
    if (state_ >= first_match_state && !broken_) {
        const std::uint32_t match_byte = out_[pos - reps_[0]];
        for (; i >= 0; --i) {
            const std::uint32_t match_bit = (match_byte >> i) & 1;
            const std::uint32_t bit = (byte >> i) & 1;
            rc_.encode_bit(coder[0x100 + (match_bit << 8) + symbol], bit);
            symbol = 2 * symbol + bit;
            if (bit != match_bit) {
                --i;
                break;
            }
        }
    }
    for (; i >= 0; --i) {
        const std::uint32_t bit = (byte >> i) & 1;
        rc_.encode_bit(coder[symbol], bit);
        symbol = 2 * symbol + bit;
    }
    state_ = after_literal[state_];
    if (!broken_) {
        out_.push_back(byte);
    }
}

void TestEncoder::literals(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        literal(b);
    }
}

void TestEncoder::encode_length(std::uint32_t* coder, std::uint32_t length) {
    if (length < min_match_length || length > max_match_length) {
        throw std::invalid_argument("match length out of range");
    }
    // The low and mid trees exist once per pos_state, while the high tree is shared by all of
    // them.
    const std::uint32_t ps = pos_state();
    if (length < length_mid_start) {
        rc_.encode_bit(coder[len_choice], 0);
        encode_tree(coder + len_low + ps * length_low_symbols, length_low_bits, length - min_match_length);
    } else if (length < length_high_start) {
        rc_.encode_bit(coder[len_choice], 1);
        rc_.encode_bit(coder[len_choice2], 0);
        encode_tree(coder + len_mid + ps * length_mid_symbols, length_mid_bits, length - length_mid_start);
    } else {
        rc_.encode_bit(coder[len_choice], 1);
        rc_.encode_bit(coder[len_choice2], 1);
        encode_tree(coder + len_high, length_high_bits, length - length_high_start);
    }
}

void TestEncoder::encode_distance(std::uint32_t distance, std::uint32_t length) {
    // Length 2 gives 0 and lengths from 5 up share 3.
    const std::uint32_t length_state = length - 2 < 3 ? length - 2 : 3;
    std::uint32_t slot = distance;
    if (distance >= 4) {
        std::uint32_t top_bit = 31;
        while (((distance >> top_bit) & 1) == 0) {
            --top_bit;
        }
        // The slot is twice the index of the top bit plus the bit below it. Distance 20 (binary
        // 10100) gives slot 8, base 16 and a 3-bit footer of 4.
        slot = 2 * top_bit + ((distance >> (top_bit - 1)) & 1);
    }
    encode_tree(&cells_[pos_slot + 64 * length_state], pos_slot_bits, slot);
    if (slot < 4) {
        return;
    }
    const std::uint32_t footer_bits = (slot >> 1) - 1;
    const std::uint32_t base = (2 | (slot & 1)) << footer_bits;
    const std::uint32_t footer = distance - base;
    if (slot < 14) {
        // The trees of these slots are packed end to end. The - 1 makes up for trees starting at
        // cell 1, so slot 4 begins exactly at spec_pos.
        encode_reverse_tree(&cells_[spec_pos + base - slot - 1], footer_bits, footer);
    } else {
        rc_.encode_direct_bits(footer >> 4, footer_bits - 4);
        encode_reverse_tree(&cells_[align], 4, footer & 0xF);
    }
}

void TestEncoder::copy(std::uint32_t rep, std::uint32_t length) {
    // A rep is the distance plus 1, so one equal to position() still reaches the first byte.
    if (broken_ || rep > position() || position() == 0) {
        broken_ = true;
        return;
    }
    // Going byte by byte lets a copy overlap itself: rep 1 repeats the last byte length times.
    for (std::uint32_t i = 0; i < length; ++i) {
        out_.push_back(out_[out_.size() - rep]);
    }
}

void TestEncoder::match(std::uint32_t distance, std::uint32_t length) {
    decide(is_match + state_ * pos_state_stride + pos_state(), 1);
    decide(is_rep + state_, 0);
    encode_length(&cells_[len_coder], length);
    encode_distance(distance, length);
    reps_[3] = reps_[2];
    reps_[2] = reps_[1];
    reps_[1] = reps_[0];
    reps_[0] = distance + 1;
    state_ = after_match[state_];
    if (distance == end_marker_distance) {
        broken_ = true;  // a decoder ends here
    } else {
        copy(reps_[0], length);
    }
}

void TestEncoder::end_marker() { match(end_marker_distance, min_match_length); }

void TestEncoder::long_repeat(std::uint32_t which, std::uint32_t length) {
    const std::uint32_t ps = pos_state();
    decide(is_match + state_ * pos_state_stride + ps, 1);
    decide(is_rep + state_, 1);
    // Rep0 needs one more decision than the others, to tell this symbol from short_repeat().
    if (which == 0) {
        decide(is_rep_g0 + state_, 0);
        decide(is_rep0_long + state_ * pos_state_stride + ps, 1);
    } else {
        decide(is_rep_g0 + state_, 1);
        if (which == 1) {
            decide(is_rep_g1 + state_, 0);
        } else {
            decide(is_rep_g1 + state_, 1);
            decide(is_rep_g2 + state_, which == 2 ? 0 : 1);
        }
        // The chosen rep moves to the front; the ones before it move back.
        const std::uint32_t chosen = reps_[which];
        // With reps 4, 8, 1, 1 and which 2, the result is 1, 4, 8, 1. Running downwards keeps each
        // value from being overwritten before it moves.
        for (std::uint32_t i = which; i > 0; --i) {
            reps_[i] = reps_[i - 1];
        }
        reps_[0] = chosen;
    }
    encode_length(&cells_[rep_len_coder], length);
    state_ = after_long_repeat[state_];
    copy(reps_[0], length);
}

void TestEncoder::short_repeat() {
    const std::uint32_t ps = pos_state();
    decide(is_match + state_ * pos_state_stride + ps, 1);
    decide(is_rep + state_, 1);
    decide(is_rep_g0 + state_, 0);
    // This 0 means one byte from rep0, so no length follows and the reps keep their order.
    decide(is_rep0_long + state_ * pos_state_stride + ps, 0);
    state_ = after_short_repeat[state_];
    copy(reps_[0], 1);
}

}  // namespace lzma_test
