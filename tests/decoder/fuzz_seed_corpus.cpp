// fuzz_seed_corpus CORPUS_DIR FILE...: the libFuzzer target's seed corpus.
// A .lzma file (the sample files of tests/decoder/data) is turned into the
// fuzzer's input layout (arbitrary_input_check.hpp): its properties byte,
// the low 32 bits of its size, a small output room, the size taken as it
// is, then its stream. Any other file is a seed already and is copied.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "arbitrary_input_check.hpp"
#include "payload_header.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t lzma_header_size = payload_header::size;
constexpr std::size_t lzma_size_offset = payload_header::uncompressed_size_offset;
// The room of the sample files' table test: their data is 13 bytes, and the
// all-ones size stays a small allocation.
constexpr std::uint16_t seed_room = 4096;
constexpr std::uint8_t size_as_it_is = 0;

std::vector<std::uint8_t> seed_of_lzma_file(const fs::path& path) {
    const std::vector<std::uint8_t> file = test_support::read_file(path);
    if (file.size() < lzma_header_size) throw std::runtime_error(path.string() + " is shorter than its header");
    std::vector<std::uint8_t> seed{file[payload_header::properties_offset]};
    seed.insert(seed.end(), file.begin() + lzma_size_offset,
                file.begin() + lzma_size_offset + payload_header::size_half_bytes);
    seed.push_back(static_cast<std::uint8_t>(seed_room));
    seed.push_back(static_cast<std::uint8_t>(seed_room >> 8));
    seed.push_back(size_as_it_is);
    static_assert(lzma_test::arbitrary_input_header == 8, "the seed header above is 8 bytes");
    seed.insert(seed.end(), file.begin() + lzma_header_size, file.end());
    return seed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: fuzz_seed_corpus CORPUS_DIR FILE...\n", stderr);
        return 2;
    }
    try {
        const fs::path corpus = argv[1];
        fs::create_directories(corpus);
        for (int i = 2; i < argc; ++i) {
            const fs::path in = argv[i];
            if (in.extension() == ".lzma") {
                test_support::write_file(corpus / in.filename().replace_extension(".seed"), seed_of_lzma_file(in));
            } else {
                test_support::write_file(corpus / in.filename(), test_support::read_file(in));
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seed_corpus: %s\n", e.what());
        return 1;
    }
}
