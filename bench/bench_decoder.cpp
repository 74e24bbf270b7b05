// bench-decoder FILE.lzma...: the loader's decoder core, built for the
// host, against liblzma's .lzma decoder on the same files, side by side in
// one run.
//
// Per file: one warm-up decode of each, then rounds in which the two take
// turns (which one goes first alternates), every output compared with the
// other's. Prints one line per file with the medians of the output rates
// (MB = 10^6 bytes):
//   FILE ours=X.X MB/s liblzma=Y.Y MB/s ratio=Z.ZZ
// Each decode is timed as a whole, set-up included (our model cells, the
// decoder state and dictionary of liblzma), into an output buffer that is
// allocated and touched once, before the first round.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "lzma_decoder.hpp"
#include "lzma_payload.hpp"

namespace {

constexpr unsigned default_rounds = 7;
constexpr double bytes_per_mb = 1e6;

struct Stream {
    payload::Header header;
    std::vector<std::uint8_t> file;
    std::uint32_t size() const { return static_cast<std::uint32_t>(header.uncompressed_size); }
};

Stream read_stream(const std::string& path) {
    Stream s{{}, elf::read_bytes(path)};
    s.header = payload::read_header(s.file);
    if (s.header.properties >= payload::first_invalid_properties)
        throw std::runtime_error("its properties byte is " + std::to_string(s.header.properties) + ", not below 225");
    if (s.header.uncompressed_size > UINT32_MAX)
        throw std::runtime_error("its header states no size below 4 GiB (the loader needs the real size)");
    return s;
}

// Our decoder: the same core and the same room rule as the target binding,
// with buffers in place of the memory map.
bool decode_ours(const Stream& s, std::vector<std::uint32_t>& cells, std::vector<std::uint8_t>& out) {
    const lzma::DecodeJob job{
        .literal_context_bits = s.header.lc(),
        .literal_pos_bits = s.header.lp(),
        .pos_bits = s.header.pb(),
        .input = s.file.data() + payload::header_size,
        .input_limit = s.file.data() + s.file.size(),
        .output = out.data(),
        .kernel_size = s.size(),
        .output_room = static_cast<std::uint32_t>(out.size()),
        .cells = cells.data(),
    };
    const lzma::DecodeOutcome outcome = lzma::decode(job);
    return outcome.result == LzmaResult::success && outcome.out_pos == s.size();
}

// liblzma as a program would call it: the .lzma ("alone") decoder over the
// whole file into the whole output buffer. (payload::decode_with_liblzma
// does the same into a fresh vector, which would time an allocation.)
bool decode_liblzma(const Stream& s, std::vector<std::uint8_t>& out) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) return false;
    stream.next_in = s.file.data();
    stream.avail_in = s.file.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    const bool whole = ret == LZMA_STREAM_END && stream.avail_out == 0;
    lzma_end(&stream);
    return whole;
}

template <typename F>
double seconds_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void bench_file(const std::string& path, unsigned rounds) {
    const Stream s = read_stream(path);
    std::vector<std::uint32_t> cells(lzma_model::model_cells(s.header.lc(), s.header.lp()));
    // Both outputs filled with different bytes, so that neither can pass
    // the comparison with bytes that nobody wrote.
    std::vector<std::uint8_t> ours(s.size(), 0x5A), theirs(s.size(), 0xA5);

    bool ours_ok = true, theirs_ok = true;
    auto run_ours = [&] { ours_ok = decode_ours(s, cells, ours); };
    auto run_theirs = [&] { theirs_ok = decode_liblzma(s, theirs); };
    auto check = [&] {
        if (!theirs_ok) throw std::runtime_error("liblzma does not decode it");
        if (!ours_ok) throw std::runtime_error("our decoder reports a data error where liblzma decodes it");
        if (ours != theirs) {
            const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin());
            throw std::runtime_error("the outputs differ, first at offset " +
                                     std::to_string(diff.first - ours.begin()));
        }
    };

    run_ours();
    run_theirs();
    check();

    std::vector<double> ours_rate, theirs_rate;
    const double mb = s.size() / bytes_per_mb;
    for (unsigned round = 0; round < rounds; ++round) {
        std::fill(ours.begin(), ours.end(), 0x5A);
        std::fill(theirs.begin(), theirs.end(), 0xA5);
        if (round % 2 == 0) {
            ours_rate.push_back(mb / seconds_of(run_ours));
            theirs_rate.push_back(mb / seconds_of(run_theirs));
        } else {
            theirs_rate.push_back(mb / seconds_of(run_theirs));
            ours_rate.push_back(mb / seconds_of(run_ours));
        }
        check();
    }
    const double o = median(ours_rate), t = median(theirs_rate);
    std::printf("%s ours=%.1f MB/s liblzma=%.1f MB/s ratio=%.2f\n", path.c_str(), o, t, o / t);
    std::fflush(stdout);
}

constexpr const char* usage =
    "usage: bench-decoder [--rounds N] FILE.lzma...\n"
    "  decodes each file with the loader's decoder and with liblzma, N rounds\n"
    "  (default 7) after a warm-up, and prints the medians of the output rates\n";

}  // namespace

int main(int argc, char** argv) {
    unsigned rounds = default_rounds;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            if (rounds == 0) rounds = 1;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "bench-decoder: unknown option %s\n%s", arg.c_str(), usage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) {
        try {
            bench_file(file, rounds);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench-decoder: %s: %s\n", file.c_str(), e.what());
            status = 1;
        }
    }
    return status;
}
