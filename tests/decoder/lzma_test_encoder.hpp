// A test-only LZMA encoder that writes exactly the symbols a test asks
// for: literals, simple matches, long repeats of rep0..rep3, short
// repeats and the end marker. It makes the streams that no real encoder
// writes on purpose (lc + lp above 4, a first symbol that is a match,
// distances that point before the first byte, boundary lengths and
// distances at chosen positions).
//
// It keeps its own copy of the probability model, the state, the reps and
// the bytes that a decoder produces (expected()). A symbol that a decoder
// must reject (a distance before the first byte, a short repeat at
// position 0) is still written, and so is whatever follows an end marker;
// the encoder then stops adding to expected(), since a decoder ends there.
#pragma once

#include <cstdint>
#include <vector>

namespace lzma_test {

class RangeEncoder {
public:
    void encode_bit(std::uint32_t& cell, std::uint32_t bit);
    void encode_direct_bits(std::uint32_t value, std::uint32_t bits);
    // The closing flush: five bytes that leave the decoder's code fully
    // determined.
    std::vector<std::uint8_t> finish();

private:
    void shift_low();

    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFF;
    std::uint8_t cache_ = 0;
    std::uint64_t cache_size_ = 1;
    std::vector<std::uint8_t> bytes_;
};

class TestEncoder {
public:
    TestEncoder(std::uint32_t lc, std::uint32_t lp, std::uint32_t pb);

    void literal(std::uint8_t byte);
    void literals(const std::vector<std::uint8_t>& bytes);
    // A simple match: distance 0 copies from the byte just written.
    void match(std::uint32_t distance, std::uint32_t length);
    // A long repeat of rep0 (which = 0) to rep3 (which = 3).
    void long_repeat(std::uint32_t which, std::uint32_t length);
    void short_repeat();
    void end_marker();

    std::vector<std::uint8_t> finish() { return rc_.finish(); }

    // The bytes a decoder writes for the symbols so far.
    const std::vector<std::uint8_t>& expected() const { return out_; }
    std::uint32_t position() const { return static_cast<std::uint32_t>(out_.size()); }
    // The properties byte of a .lzma header: (pb * 5 + lp) * 9 + lc.
    std::uint8_t properties_byte() const { return static_cast<std::uint8_t>((pb_ * 5 + lp_) * 9 + lc_); }
    // rep0..rep3 as distances plus one.
    const std::uint32_t* reps() const { return reps_; }
    std::uint32_t state() const { return state_; }

private:
    void encode_tree(std::uint32_t* tree, std::uint32_t bits, std::uint32_t value);
    void encode_reverse_tree(std::uint32_t* tree, std::uint32_t bits, std::uint32_t value);
    void encode_length(std::uint32_t* coder, std::uint32_t length);
    void encode_distance(std::uint32_t distance, std::uint32_t length);
    void decide(std::uint32_t cell, std::uint32_t bit) { rc_.encode_bit(cells_[cell], bit); }
    std::uint32_t pos_state() const { return position() & ((1u << pb_) - 1); }
    void copy(std::uint32_t rep, std::uint32_t length);

    std::uint32_t lc_, lp_, pb_;
    std::vector<std::uint32_t> cells_;
    RangeEncoder rc_;
    std::uint32_t state_ = 0;
    std::uint32_t reps_[4] = {1, 1, 1, 1};
    std::vector<std::uint8_t> out_;
    bool broken_ = false;  // a decoder stops before the symbols from here on
};

}  // namespace lzma_test
