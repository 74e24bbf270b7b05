// The output bound: nothing is written at or past min(kernel_size, room).
// With kernel_size above the room (the all-ones "size unknown" value, or a
// size that would reach the link base), a stream that needs a byte beyond
// the room is the data error, and an end marker that comes first is
// success. A small room stands in for the room below the link base.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "arbitrary_input_check.hpp"
#include "decoder_harness.hpp"
#include "liblzma_oracle.hpp"
#include "lzma_test_encoder.hpp"
#include "payloads.hpp"

namespace lzma_test {
namespace {

constexpr Properties properties{3, 0, 2};
constexpr std::uint32_t room = 1000;

struct BoundCase {
    const char* name;
    std::uint32_t kernel_size;
    void (*write)(TestEncoder&);  // the symbols after `room - 10` literals
    LzmaResult result;
    std::uint32_t out_pos;
};

TEST(LzmaBounds, KernelSizeAboveTheRoom) {
    const BoundCase cases[] = {
        {"end marker before the room", 0xFFFFFFFF, [](TestEncoder& e) { e.end_marker(); }, LzmaResult::success,
         room - 10},
        {"end marker right at the room", 0xFFFFFFFF,
         [](TestEncoder& e) {
             e.match(0, 10);
             e.end_marker();
         },
         LzmaResult::success, room},
        {"literal at the room", room + 1,
         [](TestEncoder& e) {
             e.match(0, 10);
             e.literal(1);
         },
         LzmaResult::data_error, room},
        {"short repeat at the room", 0xFFFFFFFF,
         [](TestEncoder& e) {
             e.match(4, 10);
             e.short_repeat();
         },
         LzmaResult::data_error, room},
        {"long repeat at the room", 5000,
         [](TestEncoder& e) {
             e.match(4, 10);
             e.long_repeat(1, 2);
         },
         LzmaResult::data_error, room},
        {"match across the room", 0xFFFFFFFF, [](TestEncoder& e) { e.match(0, 11); }, LzmaResult::data_error,
         room - 10},
        {"match up to the room, then end marker", room + 100,
         [](TestEncoder& e) {
             e.match(7, 10);
             e.end_marker();
         },
         LzmaResult::success, room},
        // At or below the room the cut at kernel_size is the rule.
        {"match cut at kernel_size = room", room, [](TestEncoder& e) { e.match(0, 200); }, LzmaResult::success,
         room},
        {"match cut at kernel_size below the room", room - 5, [](TestEncoder& e) { e.match(0, 200); },
         LzmaResult::success, room - 5},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestEncoder e(properties.lc, properties.lp, properties.pb);
        e.literals(text_payload(room - 10, 21));
        c.write(e);
        e.literals(random_payload(20, 22));
        const DecodeRun run = run_decoder(properties, e.finish(), c.kernel_size, room);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out_pos, c.out_pos);
        const auto& expected = e.expected();
        EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + run.out_pos, expected.begin()));
    }
}

// A liblzma stream without an end marker under a size beyond the room
// fills the room and then fails; with an end marker it succeeds when its
// data fits.
TEST(LzmaBounds, LiblzmaStreamsUnderSizesAboveTheRoom) {
    for (std::uint32_t length : {room - 1, room, room + 1, 3 * room}) {
        for (bool end_marker : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + " bytes" + (end_marker ? ", end marker" : ""));
            const auto data = text_payload(length, 23);
            const auto stream = liblzma_encode(data, {.properties = properties, .end_marker = end_marker});
            for (std::uint32_t kernel_size : {room + 1, 0xFFFFFFFFu}) {
                const DecodeRun run = run_decoder(properties, stream, kernel_size, room);
                const bool fits = end_marker && length <= room;
                EXPECT_EQ(run.result, fits ? LzmaResult::success : LzmaResult::data_error);
                EXPECT_LE(run.out_pos, room);
                EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + run.out_pos, data.begin()));
            }
        }
    }
}

// Every cell is 1024 before the first stream byte is taken, also when no
// byte is there, and only the model's cells are touched (the harness
// allocates exactly that many).
TEST(LzmaBounds, ModelSetUpBeforeAnyStreamByte) {
    for (const Properties p : {Properties{0, 0, 0}, Properties{1, 2, 2}, Properties{8, 4, 4}}) {
        const DecodeRun run = run_decoder(p, {}, 100, 100, true);
        EXPECT_EQ(run.result, LzmaResult::data_error);
        EXPECT_EQ(run.cells.size(), lzma_model::model_cells(p.lc, p.lp));
        EXPECT_EQ(std::count(run.cells.begin(), run.cells.end(), lzma_model::probability_start),
                  static_cast<std::ptrdiff_t>(run.cells.size()));
    }
    EXPECT_EQ(lzma_model::model_cells(8, 4), 3'147'574u);
}

// Arbitrary bytes and sizes: damaged liblzma streams and plain noise under
// every properties byte, sizes from 0 to all-ones and rooms up to 64 KiB.
TEST(LzmaBounds, ArbitraryInputStaysInBounds) {
    std::mt19937 rng(2024);
    constexpr std::uint32_t valid_size = 3000;
    const auto valid = liblzma_encode(text_payload(valid_size, 24), {.properties = {3, 0, 2}, .end_marker = true});
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> input(arbitrary_input_header);
        const std::uint32_t kind = rng() % 4;
        input[0] = static_cast<std::uint8_t>(kind == 0 ? rng() % 225 : 93);  // 93: lc 3, lp 0, pb 2
        // Kind 2 keeps the stream's own size and room for it, where
        // liblzma accepts the undamaged ones and the outputs are compared.
        const std::uint32_t kernel_size = kind == 1 ? 0xFFFFFFFF : kind == 2 ? valid_size : rng() % 5000;
        const std::uint32_t room = kind == 2 ? valid_size + rng() % 100 : rng() % 6000;
        for (int b = 0; b < 4; ++b) {
            input[1 + b] = static_cast<std::uint8_t>(kernel_size >> (8 * b));
        }
        input[5] = static_cast<std::uint8_t>(room);
        input[6] = static_cast<std::uint8_t>(room >> 8);
        input[7] = 0;
        if (kind == 0) {
            const auto noise = random_payload(rng() % 300, rng());
            input.insert(input.end(), noise.begin(), noise.end());
        } else {
            const std::size_t length = kind == 2 ? valid.size() : rng() % (valid.size() + 1);
            std::vector<std::uint8_t> damaged(valid.begin(), valid.begin() + length);
            for (std::uint32_t flips = rng() % 3; flips > 0 && !damaged.empty(); --flips) {
                damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
            input.insert(input.end(), damaged.begin(), damaged.end());
        }
        const std::string failure = check_arbitrary_input(input.data(), input.size());
        ASSERT_EQ(failure, "") << "case " << i;
    }
}

}  // namespace
}  // namespace lzma_test
