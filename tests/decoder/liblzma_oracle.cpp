/*
 * Drives liblzma's raw LZMA1 coders for whole buffers in memory. Both public functions fill an
 * options struct, set up a stream and hand it to run_coder, which loops until liblzma reports an
 * end or an error. Encoding failures throw, since they mean a broken test setup, while decoding
 * failures come back as nullopt so that a test can compare them.
 */
#include "liblzma_oracle.hpp"

#include <lzma.h>

#include <algorithm>
#include <stdexcept>

namespace lzma_test {

namespace {

// One pass of a raw coder over all of `input`, with LZMA_FINISH.
lzma_ret run_coder(lzma_stream& strm, const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                   std::size_t output_limit) {
    strm.next_in = input.data();
    strm.avail_in = input.size();
    lzma_ret ret = LZMA_OK;
    std::uint8_t buffer[1 << 16];
    while (ret == LZMA_OK) {
        strm.next_out = buffer;
        strm.avail_out = sizeof buffer;
        ret = lzma_code(&strm, LZMA_FINISH);
        output.insert(output.end(), buffer, buffer + (sizeof buffer - strm.avail_out));
        // Checked after the append, so output may pass the limit by up to one 64 KiB buffer before
        // the loop stops.
        if (output.size() > output_limit) {
            return LZMA_DATA_ERROR;
        }
        if (ret == LZMA_OK && strm.avail_out != 0 && strm.avail_in == 0) {
            return LZMA_BUF_ERROR;  // no progress possible: truncated
        }
    }
    return ret;
}

}  // namespace

std::vector<std::uint8_t> liblzma_encode(const std::vector<std::uint8_t>& data, const EncoderSettings& settings) {
    lzma_options_lzma options{};
    // The preset fills every field, match finder settings included, and returns true on failure.
    // The overrides below must come after it.
    if (lzma_lzma_preset(&options, settings.preset)) {
        throw std::runtime_error("lzma_lzma_preset failed");
    }
    options.lc = settings.properties.lc;
    options.lp = settings.properties.lp;
    options.pb = settings.properties.pb;
    options.dict_size = settings.dictionary_size;
    // The extended LZMA1 filter makes the end marker a choice; the plain LZMA1 raw encoder would
    // write one each time.
    options.ext_flags = settings.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
        throw std::runtime_error("lzma_raw_encoder refused the options");
    }
    std::vector<std::uint8_t> stream;
    const lzma_ret ret = run_coder(strm, data, stream, SIZE_MAX);
    // Freed before ret is tested, so the throw below does not leak the coder.
    lzma_end(&strm);
    if (ret != LZMA_STREAM_END) {
        throw std::runtime_error("liblzma encoding failed");
    }
    return stream;
}

std::optional<std::vector<std::uint8_t>> liblzma_decode(const std::vector<std::uint8_t>& stream,
                                                        Properties properties, std::uint64_t size) {
    if (properties.lc + properties.lp > LZMA_LCLP_MAX) {
        return std::nullopt;
    }
    lzma_options_lzma options{};
    options.lc = properties.lc;
    options.lp = properties.lp;
    options.pb = properties.pb;
    // The whole output is the dictionary, as in the loader.
    const std::uint64_t dictionary = size == size_unknown ? std::uint64_t{1} << 24 : size;
    // A size of 3000 is raised to liblzma's minimum of 4096. An unknown size gets 16 MiB, which
    // also caps the output in run_coder below.
    options.dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> output;
    const lzma_ret ret = run_coder(strm, stream, output, options.dict_size);
    lzma_end(&strm);
    // Only a proper stream end counts; truncation, a data error and output over the limit all
    // become nullopt.
    if (ret != LZMA_STREAM_END) {
        return std::nullopt;
    }
    return output;
}

}  // namespace lzma_test
