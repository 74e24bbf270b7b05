// liblzma as the independent encoder and decoder of the tests: raw LZMA1
// streams (no header), with or without an end marker.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decoder_harness.hpp"

namespace lzma_test {

inline constexpr std::uint64_t size_unknown = UINT64_MAX;

struct EncoderSettings {
    Properties properties;
    std::uint32_t dictionary_size = 1u << 20;
    bool end_marker = false;
    std::uint32_t preset = 6;
};

// A raw stream as liblzma's encoder writes it; throws on failure.
std::vector<std::uint8_t> liblzma_encode(const std::vector<std::uint8_t>& data, const EncoderSettings& settings);

// liblzma's decoding of a raw stream under a stated size (size_unknown:
// the end marker must come), with the end marker allowed at that size, a
// dictionary that holds the whole output, and every input byte offered at
// once; nothing if liblzma rejects the stream or finds it truncated.
std::optional<std::vector<std::uint8_t>> liblzma_decode(const std::vector<std::uint8_t>& stream,
                                                        Properties properties, std::uint64_t size);

}  // namespace lzma_test
