// Streams written symbol by symbol with the test encoder: the symbols no
// real encoder writes on purpose, boundary lengths and distances, and the
// rep and state sequences. Expected bytes come from the encoder's own
// model, from hand-computed copies, and from liblzma or 7-Zip decoding the
// same stream where they accept it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "decoder_harness.hpp"
#include "liblzma_oracle.hpp"
#include "lzma_test_encoder.hpp"
#include "payloads.hpp"
#include "run_tool.hpp"
#include "scratch_dir.hpp"

namespace lzma_test {
namespace {

constexpr Properties widest{8, 4, 4};  // properties byte 224
constexpr Properties plain{3, 0, 2};
constexpr Properties pb4{0, 0, 4};

// Decodes the finished stream with kernel_size = the encoder's output and
// expects success with exactly those bytes; liblzma must agree where it
// takes the properties.
void expect_round_trip(TestEncoder& encoder, Properties p) {
    const std::vector<std::uint8_t> stream = encoder.finish();
    const auto size = encoder.position();
    const DecodeRun run = run_decoder(p, stream, size);
    ASSERT_EQ(run.result, LzmaResult::success);
    ASSERT_EQ(run.output, encoder.expected());
    if (p.lc + p.lp <= 4) {
        ASSERT_EQ(liblzma_decode(stream, p, size), encoder.expected());
    }
}

void mixed_symbols(TestEncoder& e) {
    e.literals(text_payload(300));
    e.match(0, 273);
    e.literals(random_payload(40));
    e.match(17, 5);
    e.short_repeat();
    e.literal('x');
    e.long_repeat(1, 12);
    e.long_repeat(3, 30);
    e.match(250, 2);
    e.long_repeat(0, 200);
    e.short_repeat();
    e.short_repeat();
    e.literals(text_payload(2000, 3));
}

TEST(LzmaCrafted, WidestPropertiesDecode) {
    TestEncoder e(widest.lc, widest.lp, widest.pb);
    ASSERT_EQ(e.properties_byte(), 224);
    mixed_symbols(e);
    expect_round_trip(e, widest);
}

// 7-Zip decodes lc 8 / lp 4 streams that liblzma refuses: an independent
// check of the literal coder index and the model size.
TEST(LzmaCrafted, WidestPropertiesAgreeWithSevenZip) {
    const std::string missing = test_support::missing_program("7zz", "7zip");
    ASSERT_TRUE(missing.empty()) << missing;
    TestEncoder e(widest.lc, widest.lp, widest.pb);
    mixed_symbols(e);
    const std::vector<std::uint8_t> stream = e.finish();
    const std::uint64_t size = e.position();
    std::vector<std::uint8_t> file{e.properties_byte(), 0x00, 0x00, 0x10, 0x00};  // 1 MiB dictionary
    for (int i = 0; i < 8; ++i) {
        file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    }
    file.insert(file.end(), stream.begin(), stream.end());

    const test_support::ScratchDir dir("widest");
    const std::filesystem::path in = dir.path() / "widest.lzma";
    test_support::write_file(in, file);
    // 7zz writes the stream's name beside it, without the .lzma ending.
    const test_support::ToolRun run = test_support::run_tool({"7zz", "e", "-tlzma", "-o" + dir.path().string(), in.string()});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::vector<std::uint8_t> seven_zip = test_support::read_file(dir.path() / "widest");
    EXPECT_EQ(seven_zip, e.expected());
    EXPECT_EQ(run_decoder(widest, stream, e.position()).output, seven_zip);
}

// A first symbol that copies has nothing behind it: the data error with
// nothing written, except the end marker, which is success.
TEST(LzmaCrafted, FirstSymbol) {
    struct Case {
        const char* name;
        void (*write)(TestEncoder&);
        LzmaResult result;
    };
    const Case cases[] = {
        {"short repeat", [](TestEncoder& e) { e.short_repeat(); }, LzmaResult::data_error},
        {"match distance 0", [](TestEncoder& e) { e.match(0, 2); }, LzmaResult::data_error},
        {"match distance 5", [](TestEncoder& e) { e.match(5, 10); }, LzmaResult::data_error},
        {"match distance 0xFFFFFFFE", [](TestEncoder& e) { e.match(0xFFFFFFFE, 2); }, LzmaResult::data_error},
        {"long repeat rep0", [](TestEncoder& e) { e.long_repeat(0, 2); }, LzmaResult::data_error},
        {"long repeat rep1", [](TestEncoder& e) { e.long_repeat(1, 9); }, LzmaResult::data_error},
        {"long repeat rep2", [](TestEncoder& e) { e.long_repeat(2, 18); }, LzmaResult::data_error},
        {"long repeat rep3", [](TestEncoder& e) { e.long_repeat(3, 273); }, LzmaResult::data_error},
        {"end marker", [](TestEncoder& e) { e.end_marker(); }, LzmaResult::success},
    };
    for (const Case& c : cases) {
        for (std::uint32_t kernel_size : {1u, 100u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.name) + ", kernel_size " + std::to_string(kernel_size));
            TestEncoder e(widest.lc, widest.lp, widest.pb);
            c.write(e);
            e.literals({1, 2, 3});  // what a decoder must never reach
            const DecodeRun run = run_decoder(widest, e.finish(), kernel_size, 64);
            EXPECT_EQ(run.result, c.result);
            EXPECT_EQ(run.out_pos, 0u);
            EXPECT_EQ(run.output, std::vector<std::uint8_t>(run.output.size(), untouched));
        }
    }
}

// Each slot's first and last distance; those before the first byte are the
// data error at the distance test, 0xFFFFFFFF is the end marker.
std::vector<std::uint32_t> slot_boundary_distances() {
    std::vector<std::uint32_t> d = {0, 1, 2, 3};
    for (std::uint32_t slot = 4; slot < 64; ++slot) {
        const std::uint32_t n = (slot >> 1) - 1;
        const std::uint32_t base = (2 | (slot & 1)) << n;
        d.push_back(base);
        d.push_back(base + ((1u << n) - 1));
    }
    return d;
}

TEST(LzmaCrafted, DistancesAtEverySlotBoundaryInsideTheOutput) {
    // 300,000 random bytes reach into slot 36; every distance below that
    // copies from where it says.
    const std::vector<std::uint8_t> history = random_payload(300000, 5);
    TestEncoder e(pb4.lc, pb4.lp, pb4.pb);
    e.literals(history);
    for (std::uint32_t distance : slot_boundary_distances()) {
        if (distance < e.position()) {
            e.match(distance, 3);
            e.literal(0x5A);
        }
    }
    expect_round_trip(e, pb4);
}

TEST(LzmaCrafted, DistancesBeforeTheFirstByte) {
    const std::vector<std::uint8_t> history = random_payload(16, 6);
    for (std::uint32_t distance : slot_boundary_distances()) {
        if (distance < history.size()) {
            continue;
        }
        SCOPED_TRACE("distance " + std::to_string(distance));
        TestEncoder e(plain.lc, plain.lp, plain.pb);
        e.literals(history);
        e.match(distance, 2);
        e.literals({9, 9});
        const DecodeRun run = run_decoder(plain, e.finish(), 1000);
        const bool end_marker = distance == 0xFFFFFFFF;
        EXPECT_EQ(run.result, end_marker ? LzmaResult::success : LzmaResult::data_error);
        EXPECT_EQ(run.produced(), history);
        EXPECT_EQ(run.output[history.size()], untouched);
    }
}

TEST(LzmaCrafted, DistanceEqualToOutPosition) {
    // At out_pos 10, distance 9 (rep0 10) copies from offset 0; distance 10
    // is the data error.
    const std::vector<std::uint8_t> history = random_payload(10, 7);
    for (std::uint32_t distance : {9u, 10u}) {
        TestEncoder e(plain.lc, plain.lp, plain.pb);
        e.literals(history);
        e.match(distance, 4);
        const DecodeRun run = run_decoder(plain, e.finish(), 14);
        if (distance == 9) {
            ASSERT_EQ(run.result, LzmaResult::success);
            std::vector<std::uint8_t> expected = history;
            expected.insert(expected.end(), history.begin(), history.begin() + 4);
            EXPECT_EQ(run.output, expected);
        } else {
            EXPECT_EQ(run.result, LzmaResult::data_error);
            EXPECT_EQ(run.out_pos, 10u);
        }
    }
}

TEST(LzmaCrafted, LengthsUnderEveryPosState) {
    TestEncoder e(pb4.lc, pb4.lp, pb4.pb);
    e.literals(random_payload(40, 8));
    for (std::uint32_t pos_state = 0; pos_state < 16; ++pos_state) {
        for (std::uint32_t length : {2u, 9u, 10u, 17u, 18u, 273u}) {
            for (bool repeat : {false, true}) {
                while ((e.position() & 15) != pos_state) {
                    e.literal(static_cast<std::uint8_t>(e.position()));
                }
                if (repeat) {
                    e.long_repeat(pos_state % 4, length);
                } else {
                    e.match(pos_state + 20, length);
                }
            }
        }
    }
    expect_round_trip(e, pb4);
}

TEST(LzmaCrafted, MatchOfDistanceZeroRepeatsTheLastByte) {
    TestEncoder e(plain.lc, plain.lp, plain.pb);
    e.literals({7, 42});
    e.match(0, 273);
    e.literal(1);  // a literal after a match reads the match byte rep0 back
    const DecodeRun run = run_decoder(plain, e.finish(), 276);
    ASSERT_EQ(run.result, LzmaResult::success);
    std::vector<std::uint8_t> expected{7};
    expected.insert(expected.end(), 274, 42);
    expected.push_back(1);
    EXPECT_EQ(run.output, expected);
}

TEST(LzmaCrafted, MatchCutAtKernelSize) {
    TestEncoder e(plain.lc, plain.lp, plain.pb);
    e.literals(text_payload(10));
    e.match(3, 273);
    e.literals(text_payload(50));
    const std::vector<std::uint8_t> stream = e.finish();
    for (std::uint32_t kernel_size : {11u, 100u, 282u}) {
        SCOPED_TRACE("kernel_size " + std::to_string(kernel_size));
        const DecodeRun run = run_decoder(plain, stream, kernel_size);
        ASSERT_EQ(run.result, LzmaResult::success);
        EXPECT_EQ(run.out_pos, kernel_size);
        EXPECT_EQ(run.output, std::vector<std::uint8_t>(e.expected().begin(), e.expected().begin() + kernel_size));
    }
}

// The reps after simple matches of distance 3 and 7 and long repeats of
// rep1, rep2 and rep3: 4,1,1,1; 8,4,1,1; 4,8,1,1; 1,4,8,1; 1,1,4,8. Each
// copy of length 2 shows the rep0 it used; a last long repeat of rep3
// shows that rep3 is 8.
TEST(LzmaCrafted, RepSequence) {
    const std::vector<std::uint8_t> history = random_payload(8, 9);
    TestEncoder e(plain.lc, plain.lp, plain.pb);
    e.literals(history);
    e.match(3, 2);
    e.match(7, 2);
    e.long_repeat(1, 2);
    e.long_repeat(2, 2);
    e.long_repeat(3, 2);
    EXPECT_EQ(std::vector<std::uint32_t>(e.reps(), e.reps() + 4), (std::vector<std::uint32_t>{1, 1, 4, 8}));
    e.long_repeat(3, 2);
    std::vector<std::uint8_t> expected = history;
    for (std::uint32_t rep0 : {4u, 8u, 4u, 1u, 1u, 8u}) {
        for (int i = 0; i < 2; ++i) {
            expected.push_back(expected[expected.size() - rep0]);
        }
    }
    EXPECT_EQ(e.expected(), expected);
    expect_round_trip(e, plain);
}

// From state 0: simple match, simple match, short repeat, literal, short
// repeat, literal, long repeat, literal lead through states 7, 10, 11, 5,
// 9, 6, 8, 5. A decoder with a wrong state reads other cells and loses
// the stream.
TEST(LzmaCrafted, StateSequence) {
    TestEncoder e(plain.lc, plain.lp, plain.pb);
    e.literals(text_payload(20));
    ASSERT_EQ(e.state(), 0u);
    std::vector<std::uint32_t> states;
    e.match(4, 3);
    states.push_back(e.state());
    e.match(9, 5);
    states.push_back(e.state());
    e.short_repeat();
    states.push_back(e.state());
    e.literal('a');
    states.push_back(e.state());
    e.short_repeat();
    states.push_back(e.state());
    e.literal('b');
    states.push_back(e.state());
    e.long_repeat(0, 4);
    states.push_back(e.state());
    e.literal('c');
    states.push_back(e.state());
    EXPECT_EQ(states, (std::vector<std::uint32_t>{7, 10, 11, 5, 9, 6, 8, 5}));
    e.literals(text_payload(30, 2));
    expect_round_trip(e, plain);
}

TEST(LzmaCrafted, EndMarkerEndsDecodingUnderAnyLargerSize) {
    const std::vector<std::uint8_t> data = text_payload(500, 4);
    TestEncoder e(widest.lc, widest.lp, widest.pb);
    e.literals(data);
    e.end_marker();
    e.literals({1, 2, 3});
    const std::vector<std::uint8_t> stream = e.finish();
    for (std::uint32_t kernel_size : {600u, 100000u}) {
        const DecodeRun run = run_decoder(widest, stream, kernel_size);
        ASSERT_EQ(run.result, LzmaResult::success);
        EXPECT_EQ(run.produced(), data);
        EXPECT_EQ(std::count(run.output.begin() + 500, run.output.end(), untouched), kernel_size - 500);
    }
    // Under kernel_size 500 the marker is never decoded: fewer bytes taken.
    const DecodeRun exact = run_decoder(widest, stream, 500);
    const DecodeRun beyond = run_decoder(widest, stream, 600);
    ASSERT_EQ(exact.result, LzmaResult::success);
    EXPECT_LT(exact.input_taken, beyond.input_taken);
}

}  // namespace
}  // namespace lzma_test
