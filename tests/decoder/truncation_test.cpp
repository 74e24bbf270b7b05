// Streams that stop early or run on: every prefix that lacks a byte that
// decoding takes is the data error, never a partial success; every prefix
// that holds them all, and any bytes after them, gives the same output.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.hpp"
#include "liblzma_oracle.hpp"
#include "lzma_test_encoder.hpp"
#include "payloads.hpp"

namespace lzma_test {
namespace {

constexpr Properties properties{3, 0, 2};

struct SmallStream {
    std::string name;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> stream;
};

std::vector<SmallStream> small_streams() {
    std::vector<SmallStream> streams;
    for (bool end_marker : {false, true}) {
        const auto data = text_payload(700, 11);
        streams.push_back({end_marker ? "liblzma text, end marker" : "liblzma text", data,
                           liblzma_encode(data, {.properties = properties, .end_marker = end_marker})});
    }
    TestEncoder e(properties.lc, properties.lp, properties.pb);
    e.literals(random_payload(20, 12));
    e.match(5, 40);  // a long match: its bits span several stream bytes
    e.long_repeat(0, 273);
    e.short_repeat();
    e.literals(random_payload(3, 13));
    const std::vector<std::uint8_t> matches = e.expected();
    streams.push_back({"test encoder matches", matches, e.finish()});
    return streams;
}

TEST(LzmaTruncation, EveryPrefix) {
    for (const SmallStream& s : small_streams()) {
        SCOPED_TRACE(s.name);
        const auto size = static_cast<std::uint32_t>(s.data.size());
        const DecodeRun full = run_decoder(properties, s.stream, size);
        ASSERT_EQ(full.result, LzmaResult::success);
        ASSERT_EQ(full.output, s.data);
        // The bytes that decoding needs: those it took, and one more when
        // range ended below 1 << 24 (the end check asks for it).
        const std::uint32_t needed = full.input_taken + (full.range < (1u << 24) ? 1 : 0);
        ASSERT_LE(needed, s.stream.size());
        for (std::size_t length = 0; length <= s.stream.size(); ++length) {
            SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
            const std::vector<std::uint8_t> prefix(s.stream.begin(), s.stream.begin() + length);
            const DecodeRun run = run_decoder(properties, prefix, size);
            if (length < needed) {
                ASSERT_EQ(run.result, LzmaResult::data_error);
                // What was written stays: a prefix of the data.
                ASSERT_TRUE(std::equal(run.output.begin(), run.output.begin() + run.out_pos, s.data.begin()));
            } else {
                ASSERT_EQ(run.result, LzmaResult::success);
                ASSERT_EQ(run.output, s.data);
            }
        }
    }
}

TEST(LzmaTruncation, TrailingBytesChangeNothing) {
    for (const SmallStream& s : small_streams()) {
        SCOPED_TRACE(s.name);
        const auto size = static_cast<std::uint32_t>(s.data.size());
        const DecodeRun plain = run_decoder(properties, s.stream, size);
        for (const std::vector<std::uint8_t>& tail :
             {std::vector<std::uint8_t>{0x00}, std::vector<std::uint8_t>(64, 0xFF), random_payload(1000, 14)}) {
            std::vector<std::uint8_t> longer = s.stream;
            longer.insert(longer.end(), tail.begin(), tail.end());
            const DecodeRun run = run_decoder(properties, longer, size);
            EXPECT_EQ(run.result, LzmaResult::success);
            EXPECT_EQ(run.output, plain.output);
            EXPECT_EQ(run.input_taken, plain.input_taken);
        }
    }
}

TEST(LzmaTruncation, FirstByteIsNeverTested) {
    for (const SmallStream& s : small_streams()) {
        SCOPED_TRACE(s.name);
        for (std::uint8_t first : {0x01, 0x80, 0xFF}) {
            std::vector<std::uint8_t> stream = s.stream;
            stream[0] = first;
            const DecodeRun run = run_decoder(properties, stream, static_cast<std::uint32_t>(s.data.size()));
            EXPECT_EQ(run.result, LzmaResult::success);
            EXPECT_EQ(run.output, s.data);
        }
    }
}

// kernel_size 0 decodes nothing but still needs the five start bytes.
TEST(LzmaTruncation, KernelSizeZeroNeedsTheFiveStartBytes) {
    for (std::size_t length = 0; length <= 7; ++length) {
        const DecodeRun run = run_decoder(properties, random_payload(length, 15), 0);
        EXPECT_EQ(run.result, length >= 5 ? LzmaResult::success : LzmaResult::data_error) << length << " bytes";
        EXPECT_EQ(run.input_taken, std::min<std::size_t>(length, 5));
    }
}

// The end check: decoding that ends with range below 1 << 24 and every
// byte taken is the data error, although all kernel_size bytes are
// written; one more byte of any value makes it success. Streams that end
// with range at or above 1 << 24 need no further byte.
TEST(LzmaTruncation, BothOutcomesOfTheEndCheck) {
    bool seen_low = false;
    bool seen_high = false;
    for (std::uint32_t seed = 1; seed < 200 && !(seen_low && seen_high); ++seed) {
        TestEncoder e(properties.lc, properties.lp, properties.pb);
        e.literals(random_payload(seed % 37 + 1, seed));
        if (seed % 2 == 0) {
            e.end_marker();
        }
        const std::vector<std::uint8_t> data = e.expected();
        const std::vector<std::uint8_t> stream = e.finish();
        const std::uint32_t kernel_size = seed % 2 == 0 ? 1000 : static_cast<std::uint32_t>(data.size());
        const DecodeRun full = run_decoder(properties, stream, kernel_size);
        ASSERT_EQ(full.result, LzmaResult::success);
        const std::vector<std::uint8_t> taken(stream.begin(), stream.begin() + full.input_taken);
        const DecodeRun exact = run_decoder(properties, taken, kernel_size);
        EXPECT_EQ(exact.produced(), data);
        if (full.range < (1u << 24)) {
            seen_low = true;
            EXPECT_EQ(exact.result, LzmaResult::data_error) << "seed " << seed;
            for (std::uint8_t extra : {0x00, 0x37, 0xFF}) {
                std::vector<std::uint8_t> one_more = taken;
                one_more.push_back(extra);
                EXPECT_EQ(run_decoder(properties, one_more, kernel_size).result, LzmaResult::success);
            }
        } else {
            seen_high = true;
            EXPECT_EQ(exact.result, LzmaResult::success) << "seed " << seed;
        }
    }
    EXPECT_TRUE(seen_low);
    EXPECT_TRUE(seen_high);
}

}  // namespace
}  // namespace lzma_test
