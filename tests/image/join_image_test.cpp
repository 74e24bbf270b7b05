// join-image as a user runs it: what it refuses, and what it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "folder_contents.hpp"
#include "join_workspace.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"
#include "run_tool.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using image_tests::contents;
using image_tests::Folder;
using image_tests::names_in;
using image_tests::output_names;
using image_tests::sample_kernel;
using image_tests::Workspace;
using test_support::ToolRun;

// The largest image the link script accepts: loaded at the kernel address
// and rounded up to 32 bytes it ends at the link base.
constexpr std::uint32_t largest_image = 0x81800000 - 0x80060000;
static_assert(largest_image == 24'772'608);
const std::uint32_t room = memory_map::kernel_room;

// Bytes that no compressor makes smaller.
std::vector<std::uint8_t> noise(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t x = 0x9e3779b97f4a7c15;
    for (std::uint8_t& b : bytes) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 32);
    }
    return bytes;
}

// A .lzma file of `total` bytes: a header, then bytes join-image stores
// without reading them.
std::vector<std::uint8_t> lzma_file(std::uint8_t properties, std::uint64_t size, std::size_t total = 19) {
    std::vector<std::uint8_t> file = payload::make_header({properties, 1u << 16, size});
    file.resize(total, 0x20);
    return file;
}

// The loader's code and texts as the link placed them in a joined image.
std::uint32_t loader_bytes_of(const fs::path& out) {
    const elf::File linked = elf::read_file(out / "loader-linked.elf");
    return linked.require_symbol("payload_start") - linked.require_symbol("link_base");
}

// join-image's exit statuses other than success.
constexpr int run_failed = 1;        // the message says why
constexpr int command_refused = 2;   // the message, then the usage text

struct Refusal {
    const char* name;
    // Writes the inputs (and may change out/) after a good run; returns
    // join-image's arguments.
    std::function<std::vector<std::string>(const Workspace&)> prepare;
    const char* message;  // what the error must say
    int exit_status = run_failed;
};

// GoogleTest finds this overload by the argument's type and shows the case's name; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class JoinImageRefuses : public ::testing::TestWithParam<Refusal> {};

// Each refusal follows a good run: its outputs stay byte for byte, and no
// other file is left in the output folder or in TMPDIR.
TEST_P(JoinImageRefuses, WithAMessageAndTheEarlierOutputsAsTheyWere) {
    const Refusal& r = GetParam();
    const Workspace w;
    const ToolRun good = w.join(w.kernel_into_out(w.input("good.bin", sample_kernel(20'000, 1))));
    ASSERT_EQ(good.exit_status, 0) << good.output;
    ASSERT_EQ(names_in(w.out()), output_names);

    const std::vector<std::string> arguments = r.prepare(w);
    const Folder before = contents(w.out());
    const ToolRun run = w.join(arguments);
    EXPECT_EQ(run.exit_status, r.exit_status) << run.output;
    EXPECT_NE(run.standard_error.find("join-image: "), std::string::npos) << run.output;  // after a tool's own words
    EXPECT_NE(run.standard_error.find(r.message), std::string::npos) << run.output;
    EXPECT_EQ(run.standard_error.find("\nusage: join-image ") != std::string::npos, r.exit_status == command_refused)
        << run.output;
    EXPECT_EQ(run.standard_output, "");
    EXPECT_TRUE(contents(w.out()) == before) << "the output folder changed: " << ::testing::PrintToString(names_in(w.out()));
    EXPECT_TRUE(fs::is_empty(w.tmp())) << "scratch files left: " << ::testing::PrintToString(names_in(w.tmp()));
}

// Arguments of a refused run; the file names are the inputs' in the workspace.
std::function<std::vector<std::string>(const Workspace&)> kernel(std::vector<std::uint8_t> bytes) {
    return [bytes](const Workspace& w) { return w.kernel_into_out(w.input("kernel.bin", bytes)); };
}
std::function<std::vector<std::string>(const Workspace&)> payload_file(std::vector<std::uint8_t> bytes) {
    return [bytes](const Workspace& w) { return w.payload_into_out(w.input("kernel.lzma", bytes)); };
}
// Another kernel, with this build's loader as the workspace's copy after `damage`.
std::function<std::vector<std::string>(const Workspace&)> with_loader(std::function<void(const fs::path&)> damage) {
    return [damage](const Workspace& w) {
        const fs::path loader = w.loader_copy();
        damage(loader);
        std::vector<std::string> arguments = w.kernel_into_out(w.input("kernel.bin", sample_kernel(30'000, 2)));
        arguments.insert(arguments.end(), {"--loader-dir", loader.string()});
        return arguments;
    };
}
// These words, with $kernel standing for another kernel's path and $out for
// the output folder's.
std::function<std::vector<std::string>(const Workspace&)> words(std::vector<std::string> pattern) {
    return [pattern](const Workspace& w) {
        const std::string kernel = w.input("kernel.bin", sample_kernel(30'000, 2)).string();
        std::vector<std::string> arguments;
        for (std::string word : pattern) {
            for (const auto& [name, value] : {std::pair{"$kernel", kernel}, std::pair{"$out", w.out().string()}})
                if (const std::size_t at = word.find(name); at != std::string::npos) word.replace(at, std::strlen(name), value);
            arguments.push_back(word);
        }
        return arguments;
    };
}
// Another kernel, with `extra` arguments after the usual ones.
std::function<std::vector<std::string>(const Workspace&)> another_kernel_and(std::vector<std::string> extra) {
    std::vector<std::string> pattern = {"--kernel", "$kernel", "--out-dir", "$out"};
    pattern.insert(pattern.end(), extra.begin(), extra.end());
    return words(pattern);
}
// Another kernel, once `name` in out/ has become a directory.
std::function<std::vector<std::string>(const Workspace&)> output_as_directory(std::string name) {
    return [name](const Workspace& w) {
        fs::remove(w.out() / name);
        fs::create_directory(w.out() / name);
        return w.kernel_into_out(w.input("kernel.bin", sample_kernel(30'000, 2)));
    };
}
void cut_loader_object(const fs::path& loader) { fs::resize_file(loader / "loader.o", 1000); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, JoinImageRefuses,
    ::testing::Values(
        Refusal{"missing_kernel", [](const Workspace& w) { return w.kernel_into_out(w.path("none.bin")); },
                "does not exist"},
        Refusal{"missing_payload", [](const Workspace& w) { return w.payload_into_out(w.path("none.lzma")); },
                "does not exist"},
        Refusal{"directory_as_kernel", [](const Workspace& w) { return w.kernel_into_out(w.tmp()); }, "not a file"},
        Refusal{"empty_kernel", kernel({}), "the kernel is empty"},
        Refusal{"kernel_too_big", kernel(std::vector<std::uint8_t>(room + 1)),
                "the kernel is 24,772,609 bytes; at most 24,772,608 bytes fit below the link base"},
        // The kernel fits below the link base, but compressed it does not
        // leave room for the loader.
        Refusal{"kernel_whose_image_would_not_fit", kernel(noise(room - 100'000)),
                "; at most 24,772,608 fit below the link base (the loader's code and texts take"},
        Refusal{"payload_too_short", payload_file({0x5d, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0}),
                "12 bytes long; it must hold at least its 13-byte header"},
        Refusal{"properties_225", payload_file(lzma_file(225, 100)), "properties byte is 225; it must be below 225"},
        Refusal{"properties_255", payload_file(lzma_file(255, 100)), "properties byte is 255"},
        Refusal{"size_beyond_room", payload_file(lzma_file(0x5d, room + 1)),
                "kernel size is 24,772,609 bytes; at most 24,772,608"},
        Refusal{"size_low_half_all_ones", payload_file(lzma_file(0x5d, 0xffffffffu)), "at most 24,772,608"},
        Refusal{"size_unknown", payload_file(lzma_file(0x5d, payload::size_unknown)), "with --kernel, which records it"},
        // One byte more than the largest image that links.
        Refusal{"payload_one_byte_over",
                [](const Workspace& w) {
                    const std::size_t total = largest_image - loader_bytes_of(w.out()) + 1;
                    return w.payload_into_out(w.input("kernel.lzma", lzma_file(0x5d, 1000, total)));
                },
                "the image would be 24,772,609 bytes; at most 24,772,608 fit"},
        // Command lines join-image cannot act on, wherever the fault stands.
        Refusal{"both_inputs",
                [](const Workspace& w) {
                    const fs::path k = w.input("kernel.bin", {1, 2, 3});
                    return std::vector<std::string>{"--kernel", k, "--payload", k, "--out-dir", w.out()};
                },
                "give exactly one of --kernel", command_refused},
        Refusal{"neither_input", words({"--out-dir", "$out"}), "give exactly one of --kernel", command_refused},
        Refusal{"no_out_dir", words({"--kernel", "$kernel"}), "give --out-dir", command_refused},
        Refusal{"unknown_option_first", words({"--bogus", "--kernel", "$kernel", "--out-dir", "$out"}),
                "unknown option --bogus", command_refused},
        Refusal{"unknown_option_between", words({"--kernel", "$kernel", "-x", "--out-dir", "$out"}),
                "unknown option -x", command_refused},
        Refusal{"unknown_option_last", words({"--kernel", "$kernel", "--out-dir", "$out", "--bogus"}),
                "unknown option --bogus", command_refused},
        Refusal{"option_with_equals", words({"--kernel=$kernel", "--out-dir", "$out"}), "unknown option --kernel=",
                command_refused},
        Refusal{"word_that_is_no_option", words({"--kernel", "$kernel", "$kernel", "--out-dir", "$out"}),
                "unexpected argument ", command_refused},
        Refusal{"value_missing_at_the_end", words({"--out-dir", "$out", "--kernel"}), "--kernel needs a value",
                command_refused},
        Refusal{"option_in_place_of_a_value", words({"--kernel", "--out-dir", "$out"}), "--kernel needs a value",
                command_refused},
        Refusal{"empty_value", words({"--kernel", "", "--out-dir", "$out"}), "--kernel needs a value", command_refused},
        // An empty prefix is the host's own tools, which do not link for
        // this target: the command line stands, the run fails.
        Refusal{"empty_tool_prefix", words({"--kernel", "$kernel", "--out-dir", "$out", "--cross-compile", ""}), "objcopy"},
        Refusal{"kernel_twice", another_kernel_and({"--kernel", "/dev/null"}), "--kernel is given more than once",
                command_refused},
        Refusal{"payload_twice",
                [](const Workspace& w) {
                    std::vector<std::string> arguments = w.payload_into_out(w.input("kernel.lzma", lzma_file(0x5d, 1)));
                    arguments.insert(arguments.end(), {"--payload", arguments[1]});
                    return arguments;
                },
                "--payload is given more than once", command_refused},
        Refusal{"out_dir_twice", another_kernel_and({"--out-dir", "elsewhere"}), "--out-dir is given more than once",
                command_refused},
        Refusal{"loader_dir_twice", another_kernel_and({"--loader-dir", LOADER_TARGET_DIR, "--loader-dir", LOADER_TARGET_DIR}),
                "--loader-dir is given more than once", command_refused},
        Refusal{"cross_compile_twice",
                another_kernel_and({"--cross-compile", CROSS_COMPILE_PREFIX, "--cross-compile", CROSS_COMPILE_PREFIX}),
                "--cross-compile is given more than once", command_refused},
        // More runs that fail.
        Refusal{"loader_elf_is_a_directory", output_as_directory("loader.elf"), "is not a regular file"},
        Refusal{"loader_linked_elf_is_a_directory", output_as_directory("loader-linked.elf"), "is not a regular file"},
        Refusal{"cross_tools_missing", another_kernel_and({"--cross-compile", "/no/such/toolchain-"}), "cannot run"},
        Refusal{"loader_object_missing", with_loader([](const fs::path& l) { fs::remove(l / "loader.o"); }),
                "the loader build has no"},
        Refusal{"loader_object_truncated", with_loader(cut_loader_object), "ELF file is truncated or damaged"},
        Refusal{"loader_object_no_elf",
                with_loader([](const fs::path& l) { test_support::write_file(l / "loader.o", std::vector<std::uint8_t>(4096, 'x')); }),
                "not an ELF file"},
        // The section header table said to lie past the file's end.
        Refusal{"loader_object_damaged",
                with_loader([](const fs::path& l) {
                    std::vector<std::uint8_t> object = test_support::read_file(l / "loader.o");
                    object.at(32) = 0x7f;  // e_shoff's high byte
                    test_support::write_file(l / "loader.o", object);
                }),
                "the section header table"},
        Refusal{"link_script_broken",
                with_loader([](const fs::path& l) {
                    const std::string text = "SECTIONS { .image : { *(.text) } ";
                    test_support::write_file(l / "loader.ld", std::vector<std::uint8_t>(text.begin(), text.end()));
                }),
                "ld failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// --help anywhere is the usage on stdout and a success, and nothing is written.
TEST(JoinImage, HelpPrintsTheUsageAndDoesNothingElse) {
    const Workspace w;
    const fs::path kernel = w.input("kernel.bin", sample_kernel(1000, 1));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--kernel", kernel.string(), "--out-dir", w.out().string(), "--help"},
          {"--bogus", "--help"}}) {
        const ToolRun run = w.join(arguments);
        EXPECT_EQ(run.exit_status, 0) << run.output;
        EXPECT_TRUE(run.standard_output.starts_with("usage: join-image ")) << run.output;
        EXPECT_NE(run.standard_output.find("Exit status: 0 when the image is written"), std::string::npos);
        EXPECT_EQ(run.standard_error, "");
    }
    EXPECT_FALSE(fs::exists(w.out()));
}

// A kernel goes in; the raw image ends with a .lzma file that liblzma
// decodes back to the kernel, and the wrapper carries that raw image. A
// second run with another kernel replaces all three outputs.
TEST(JoinImage, KernelRoundTripAndASecondRunReplacesEveryOutput) {
    const Workspace w;
    for (const std::uint32_t seed : {1u, 2u}) {
        const std::vector<std::uint8_t> kernel = sample_kernel(200'000 + seed, seed);
        const ToolRun run = w.join(w.kernel_into_out(w.input("kernel.bin", kernel)));
        ASSERT_EQ(run.exit_status, 0) << run.output;
        EXPECT_EQ(names_in(w.out()), output_names);
        EXPECT_TRUE(fs::is_empty(w.tmp()));

        const std::vector<std::uint8_t> raw = test_support::read_file(w.out() / "loader.bin");
        const elf::File linked = elf::read_file(w.out() / "loader-linked.elf");
        const std::uint32_t link_base = linked.require_symbol("link_base");
        const std::uint32_t payload_start = linked.require_symbol("payload_start");
        ASSERT_EQ(link_base + raw.size(), linked.require_symbol("image_end"));
        const auto loadable = std::find_if(linked.segments.begin(), linked.segments.end(),
                                           [](const elf::Segment& s) { return s.type == elf::pt_load; });
        ASSERT_NE(loadable, linked.segments.end());
        EXPECT_EQ(loadable->data, raw);
        const std::vector<std::uint8_t> lzma(raw.begin() + (payload_start - link_base), raw.end());

        const payload::Header header = payload::read_header(lzma);
        EXPECT_EQ(header.properties, 0x6d);
        EXPECT_EQ(header.dictionary_size, 8u << 20);
        EXPECT_EQ(header.uncompressed_size, kernel.size());
        EXPECT_EQ(payload::decode_with_liblzma(lzma), kernel);

        const elf::File wrapper = elf::read_file(w.out() / "loader.elf");
        ASSERT_EQ(wrapper.segments.size(), 1u);
        EXPECT_EQ(wrapper.segments[0].data, raw);
        EXPECT_EQ(linked.require_symbol("startup"), link_base);
        EXPECT_EQ(linked.require_symbol("loader_variables"), (link_base + raw.size() + 31) / 32 * 32);

        char expected[128];
        std::snprintf(expected, sizeof expected, "image %zu bytes, kernel %zu bytes, payload %zu bytes, properties 0x6d",
                      raw.size(), kernel.size(), lzma.size());
        EXPECT_EQ(run.output.rfind(expected, 0), 0u) << run.output;
    }
}

// The largest image that fits links, to the byte: its loader variables
// start at the link base's distance from the load address.
TEST(JoinImage, TheLargestImageThatFitsLinks) {
    const Workspace w;
    const ToolRun small = w.join(w.kernel_into_out(w.input("small.bin", sample_kernel(1000, 3))));
    ASSERT_EQ(small.exit_status, 0) << small.output;
    const std::uint32_t loader_bytes = loader_bytes_of(w.out());

    const std::vector<std::uint8_t> lzma = lzma_file(0x5d, 1000, largest_image - loader_bytes);
    const ToolRun run = w.join(w.payload_into_out(w.input("largest.lzma", lzma)));
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(fs::file_size(w.out() / "loader.bin"), largest_image);
    const elf::File linked = elf::read_file(w.out() / "loader-linked.elf");
    EXPECT_EQ(linked.require_symbol("loader_variables") - linked.require_symbol("link_base"), largest_image);
    EXPECT_EQ(loader_bytes_of(w.out()), loader_bytes);
    EXPECT_TRUE(fs::is_empty(w.tmp()));
}

// A ready .lzma file is stored byte for byte as the image's last block.
TEST(JoinImage, PayloadStoredAsItIs) {
    const fs::path source = fs::path(LZMA_SAMPLE_DIR) / "good-known_size-with_eopm.lzma";
    ASSERT_TRUE(fs::exists(source)) << source;
    const Workspace w;
    const ToolRun run = w.join(w.payload_into_out(source));
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::vector<std::uint8_t> lzma = test_support::read_file(source);
    const std::vector<std::uint8_t> raw = test_support::read_file(w.out() / "loader.bin");
    ASSERT_GT(raw.size(), lzma.size());
    EXPECT_TRUE(std::equal(lzma.rbegin(), lzma.rend(), raw.rbegin()));
}

}  // namespace
