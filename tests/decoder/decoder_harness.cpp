/*
 * Wraps one decode in freshly allocated buffers and copies the outcome out as a DecodeRun. The
 * input, output and cell arrays belong to run_decoder and are freed when it returns, so the result
 * holds copies and not pointers.
 */
#include "decoder_harness.hpp"

#include <algorithm>
#include <memory>

namespace lzma_test {

DecodeRun run_decoder(Properties properties, const std::vector<std::uint8_t>& stream, std::uint32_t kernel_size,
                      std::uint32_t room, bool keep_cells) {
    // new[] of exactly the size, not a vector's capacity: ASan then sees
    // the first byte past each buffer as out of bounds.
    const std::size_t in_size = stream.size();
    std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[in_size]);
    std::copy(stream.begin(), stream.end(), input.get());

    // Tests pass kernel_size up to 0xFFFFFFFF, so the buffer follows the smaller limit: 0xFFFFFFFF
    // with room 64 allocates 64 bytes. The job still gets both values unchanged.
    const std::uint32_t bound = std::min(kernel_size, room);
    std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[bound]);
    std::fill_n(output.get(), bound, untouched);

    const std::uint32_t cell_count = lzma_model::model_cells(properties.lc, properties.lp);
    std::unique_ptr<std::uint32_t[]> cells(new std::uint32_t[cell_count]);
    // The cells start as junk, so a decoder that counts on the caller for its starting
    // probabilities goes wrong here.
    std::fill_n(cells.get(), cell_count, 0xDEADBEEFu);

    const lzma::DecodeJob job{
        .literal_context_bits = properties.lc,
        .literal_pos_bits = properties.lp,
        .pos_bits = properties.pb,
        .input = input.get(),
        .input_limit = input.get() + in_size,
        .output = output.get(),
        .kernel_size = kernel_size,
        .output_room = room,
        .cells = cells.get(),
    };
    const lzma::DecodeOutcome outcome = lzma::decode(job);
    DecodeRun run{outcome.result, outcome.out_pos, outcome.input_taken, outcome.range,
                  {output.get(), output.get() + bound}, {}};
    if (keep_cells) {
        run.cells.assign(cells.get(), cells.get() + cell_count);
    }
    return run;
}

}  // namespace lzma_test
