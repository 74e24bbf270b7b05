#include "lzma_payload.hpp"

#include <lzma.h>

#include <algorithm>
#include <stdexcept>

#include "interruption.hpp"
#include "memory_map.hpp"

namespace payload {

std::string with_commas(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the number of digits left is a multiple of three. For 15931317
        // that is at i = 2 (6 left) and i = 5 (3 left), giving 15,931,317. The test for 0 prevents
        // a leading comma in 123456.
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

namespace {

std::uint64_t little_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

void put_little_endian(std::span<std::uint8_t> bytes, std::uint64_t value) {
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// What liblzma codes between two checks for a stopping signal: at the best
// preset, a small fraction of a second.
constexpr std::size_t coding_piece_bytes = 64 * 1024;

// A liblzma coder, ended on every way out.
struct Coder {
    lzma_stream stream = LZMA_STREAM_INIT;
    Coder() = default;
    ~Coder() { lzma_end(&stream); }
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
};

const std::string header_text = std::to_string(header_size) + "-byte header";
const std::string room_text = with_commas(memory_map::kernel_room) + " bytes fit below the link base";

}  // namespace

Header read_header(std::span<const std::uint8_t> file) {
    using namespace payload_header;
    if (file.size() < header_size) throw std::runtime_error("a .lzma file holds at least its " + header_text);
    return Header{file[properties_offset],
                  static_cast<std::uint32_t>(little_endian(file.subspan(dictionary_size_offset, dictionary_size_bytes))),
                  little_endian(file.subspan(uncompressed_size_offset, uncompressed_size_bytes))};
}

std::vector<std::uint8_t> make_header(const Header& header) {
    using namespace payload_header;
    std::vector<std::uint8_t> bytes(header_size);
    const std::span<std::uint8_t> fields(bytes);
    fields[properties_offset] = header.properties;
    put_little_endian(fields.subspan(dictionary_size_offset, dictionary_size_bytes), header.dictionary_size);
    put_little_endian(fields.subspan(uncompressed_size_offset, uncompressed_size_bytes), header.uncompressed_size);
    return bytes;
}

void check_payload(std::span<const std::uint8_t> file) {
    if (file.size() < header_size)
        throw std::runtime_error("the .lzma file is " + std::to_string(file.size()) +
                                 " bytes long; it must hold at least its " + header_text);
    const Header header = read_header(file);
    if (header.properties >= first_invalid_properties)
        throw std::runtime_error("the .lzma file's properties byte is " + std::to_string(header.properties) +
                                 "; it must be below " + std::to_string(first_invalid_properties));
    if (header.uncompressed_size == size_unknown)
        throw std::runtime_error("the .lzma file does not state the kernel's size (its header holds the "
                                 "\"size unknown\" value); the loader needs the real size: compress the "
                                 "raw kernel with --kernel, which records it");
    const std::uint32_t kernel_size = static_cast<std::uint32_t>(header.uncompressed_size);
    if (kernel_size > memory_map::kernel_room)
        throw std::runtime_error("the .lzma file's kernel size is " + with_commas(kernel_size) + " bytes; at most " +
                                 room_text);
}

std::vector<std::uint8_t> compress_kernel(std::span<const std::uint8_t> kernel) {
    if (kernel.empty()) throw std::runtime_error("the kernel is empty");
    if (kernel.size() > memory_map::kernel_room)
        throw std::runtime_error("the kernel is " + with_commas(kernel.size()) + " bytes; at most " + room_text);

    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME))
        throw std::runtime_error("liblzma has no preset 9");
    options.lc = kernel_lc;
    options.lp = kernel_lp;
    options.pb = kernel_pb;
    options.dict_size = kernel_dictionary_size;
    options.ext_flags = 0;  // no end marker: the header states the size
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    const Header header{static_cast<std::uint8_t>(payload_header::properties_byte(kernel_lc, kernel_lp, kernel_pb)),
                        kernel_dictionary_size, kernel.size()};
    std::vector<std::uint8_t> file = make_header(header);
    const std::size_t bound = kernel.size() + kernel.size() / 2 + 4096;
    file.resize(header_size + bound);

    // Fed a piece at a time, so that a stopping signal ends a compression
    // of many seconds within a fraction of one. liblzma's output does not
    // depend on how its input is split.
    Coder coder;
    if (lzma_raw_encoder(&coder.stream, filters) != LZMA_OK) throw std::runtime_error("liblzma has no LZMA1 encoder");
    lzma_stream& stream = coder.stream;
    stream.next_out = file.data() + header_size;
    stream.avail_out = bound;
    std::span<const std::uint8_t> rest = kernel;
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        interruption::check();
        const std::size_t piece = std::min(rest.size(), coding_piece_bytes);
        stream.next_in = rest.data();
        stream.avail_in = piece;
        ret = lzma_code(&stream, piece == rest.size() ? LZMA_FINISH : LZMA_RUN);
        rest = rest.subspan(piece - stream.avail_in);
    }
    const std::size_t written = bound - stream.avail_out;
    if (ret != LZMA_STREAM_END)
        throw std::runtime_error("liblzma could not compress the kernel (error " + std::to_string(ret) + ")");
    file.resize(header_size + written);

    if (decode_with_liblzma(file) != std::vector<std::uint8_t>(kernel.begin(), kernel.end()))
        throw std::runtime_error("the compressed kernel does not decode back to the kernel");
    return file;
}

std::vector<std::uint8_t> decode_with_liblzma(std::span<const std::uint8_t> file) {
    const Header header = read_header(file);
    Coder coder;
    if (lzma_alone_decoder(&coder.stream, UINT64_MAX) != LZMA_OK) throw std::runtime_error("liblzma: no decoder");
    lzma_stream& stream = coder.stream;
    std::vector<std::uint8_t> out(header.uncompressed_size == size_unknown ? 1 << 20 : header.uncompressed_size);
    stream.next_in = file.data();
    stream.avail_in = file.size();
    lzma_ret ret = LZMA_OK;
    std::size_t produced = 0;
    while (ret == LZMA_OK) {
        interruption::check();
        if (produced == out.size()) out.resize(out.size() * 2 + 1);
        const std::size_t room = std::min(out.size() - produced, coding_piece_bytes);
        stream.next_out = out.data() + produced;
        stream.avail_out = room;
        ret = lzma_code(&stream, LZMA_FINISH);
        produced += room - stream.avail_out;
    }
    if (ret != LZMA_STREAM_END) throw std::runtime_error("liblzma refuses the .lzma file (error " + std::to_string(ret) + ")");
    out.resize(produced);
    return out;
}

}  // namespace payload
