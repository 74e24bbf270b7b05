// The decoder against liblzma: streams that liblzma's encoder writes decode
// to the bytes that liblzma's decoder gives, under every lc/lp/pb that
// liblzma accepts, with and without an end marker. Where the rules differ
// on purpose (an end marker before the stated size is success here) the
// expected outcome is this decoder's.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.hpp"
#include "liblzma_oracle.hpp"
#include "payloads.hpp"

namespace lzma_test {
namespace {

constexpr std::uint32_t size_slack = 100;

// What every stream of liblzma's must give: the data under its own size,
// and under a larger size and the all-ones size an end marker ends it
// early, with nothing written after it.
void expect_decodes(const std::vector<std::uint8_t>& data, const EncoderSettings& settings) {
    const std::vector<std::uint8_t> stream = liblzma_encode(data, settings);
    const auto size = static_cast<std::uint32_t>(data.size());

    const auto oracle = liblzma_decode(stream, settings.properties, size);
    ASSERT_TRUE(oracle.has_value());
    ASSERT_EQ(*oracle, data);

    const DecodeRun exact = run_decoder(settings.properties, stream, size);
    ASSERT_EQ(exact.result, LzmaResult::success);
    ASSERT_EQ(exact.output, data);

    const DecodeRun larger = run_decoder(settings.properties, stream, size + size_slack);
    if (settings.end_marker) {
        ASSERT_EQ(larger.result, LzmaResult::success);
        ASSERT_EQ(larger.produced(), data);
        for (std::uint32_t i = size; i < size + size_slack; ++i) {
            ASSERT_EQ(larger.output[i], untouched) << "offset " << i;
        }
        ASSERT_EQ(liblzma_decode(stream, settings.properties, size_unknown), data);
        const DecodeRun unknown = run_decoder(settings.properties, stream, 0xFFFFFFFF, size + 1);
        ASSERT_EQ(unknown.result, LzmaResult::success);
        ASSERT_EQ(unknown.produced(), data);
    } else {
        // Past its data the stream runs out: never a partial success.
        ASSERT_EQ(larger.result, LzmaResult::data_error);
        ASSERT_EQ(std::vector<std::uint8_t>(larger.output.begin(), larger.output.begin() + size), data);
    }
}

std::vector<std::uint8_t> mixed_payload() {
    std::vector<std::uint8_t> data = text_payload(6000);
    const auto code = mips_code_payload(6000);
    data.insert(data.end(), code.begin(), code.end());
    const auto noise = random_payload(500);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), 1000, 0);
    const auto more_text = text_payload(2000, 7);
    data.insert(data.end(), more_text.begin(), more_text.end());
    return data;
}

TEST(LzmaDifferential, EveryPropertiesLiblzmaAccepts) {
    const std::vector<std::uint8_t> data = mixed_payload();
    for (std::uint32_t lc = 0; lc <= 4; ++lc) {
        for (std::uint32_t lp = 0; lc + lp <= 4; ++lp) {
            for (std::uint32_t pb = 0; pb <= 4; ++pb) {
                for (bool end_marker : {false, true}) {
                    SCOPED_TRACE("lc " + std::to_string(lc) + " lp " + std::to_string(lp) + " pb " +
                                 std::to_string(pb) + (end_marker ? " with" : " without") + " end marker");
                    expect_decodes(data, {.properties = {lc, lp, pb}, .end_marker = end_marker});
                }
            }
        }
    }
}

TEST(LzmaDifferential, PayloadKindsSizesAndDictionaries) {
    struct Kind {
        const char* name;
        std::vector<std::uint8_t> (*make)(std::size_t);
    };
    const Kind kinds[] = {
        {"text", [](std::size_t n) { return text_payload(n); }},
        {"zeros", zero_payload},
        {"random", [](std::size_t n) { return random_payload(n); }},
        {"mips code", mips_code_payload},
    };
    const std::size_t sizes[] = {0, 1, 2, 3000, 100000};
    const std::uint32_t dictionaries[] = {4096, 65536, 1u << 20};
    const Properties properties[] = {{3, 0, 2}, {1, 2, 2}};
    for (const Kind& kind : kinds) {
        for (std::size_t size : sizes) {
            const std::vector<std::uint8_t> data = kind.make(size);
            for (std::uint32_t dictionary : dictionaries) {
                for (const Properties& p : properties) {
                    for (bool end_marker : {false, true}) {
                        SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size) + " bytes, dictionary " +
                                     std::to_string(dictionary) + ", lc " + std::to_string(p.lc) +
                                     (end_marker ? ", end marker" : ", no end marker"));
                        expect_decodes(data, {.properties = p, .dictionary_size = dictionary,
                                               .end_marker = end_marker});
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace lzma_test
