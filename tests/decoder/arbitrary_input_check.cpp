/*
 * Turns raw bytes into decoder settings and a stream, runs the decoder once and judges the run in
 * two stages. The position limits must hold for whatever the bytes say; result and output are
 * compared with liblzma only where both decoders follow the same rules. The first check that fails
 * ends the run and its text is returned.
 */
#include "arbitrary_input_check.hpp"

#include <algorithm>
#include <vector>

#include "decoder_harness.hpp"
#include "liblzma_oracle.hpp"

namespace lzma_test {

namespace {

constexpr std::uint32_t property_values = 9 * 5 * 5;
constexpr std::uint32_t small_size_modulus = 1u << 16;

std::uint32_t little_endian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes; i-- > 0;) {
        value = (value << 8) | p[i];
    }
    return value;
}

// liblzma demands a first byte of 0 and, with code = 0xFFFFFFFF at the
// start, takes its direct bits by another (equivalent only for valid
// streams) formula; such streams are not compared.
bool liblzma_comparable(const std::vector<std::uint8_t>& stream) {
    // The size test must come first: it keeps begin() + 5 within the stream.
    return stream.size() >= 5 && stream[0] == 0 &&
           !std::all_of(stream.begin() + 1, stream.begin() + 5, [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

std::string check_arbitrary_input(const std::uint8_t* data, std::size_t size) {
    if (size < arbitrary_input_header) {
        return {};
    }
    const std::uint32_t props = data[0] % property_values;
    // Undoes props = (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0, pb 2.
    const Properties p{props % 9, props / 9 % 5, props / 45};
    std::uint32_t kernel_size = little_endian(data + 1, 4);
    // Room is at most 65535, so a full 32-bit size would seldom fit it and the liblzma comparison
    // would seldom run.
    if (data[7] & 1) {
        kernel_size %= small_size_modulus;
    }
    const std::uint32_t room = little_endian(data + 5, 2);
    const std::vector<std::uint8_t> stream(data + arbitrary_input_header, data + size);

    const DecodeRun run = run_decoder(p, stream, kernel_size, room);
    const std::uint32_t bound = std::min(kernel_size, room);
    if (run.out_pos > bound) {
        return "out_pos beyond the output bound";
    }
    if (run.input_taken > stream.size()) {
        return "took bytes beyond the input limit";
    }
    if (kernel_size <= room && p.lc + p.lp <= 4 && liblzma_comparable(stream)) {
        const auto oracle = liblzma_decode(stream, p, kernel_size);
        // No oracle output means liblzma refused the stream; the decoder may still accept it, so
        // that is no failure.
        if (oracle) {
            if (run.result != LzmaResult::success) {
                return "liblzma accepts a stream that gives the data error";
            }
            if (run.produced() != *oracle) {
                return "output differs from liblzma's";
            }
        }
    }
    return {};
}

}  // namespace lzma_test
