#include "take_payload_byte.hpp"

#include "link_symbols.hpp"

// No test: payload_left only counts, so payload_cursor + payload_left stays
// the image end, which is the decoder's input limit.
extern "C" std::uint32_t take_payload_byte() {
    LoaderVariables& v = loader_variables;
    --v.payload_left;
    const std::uint32_t byte = *reinterpret_cast<const std::uint8_t*>(v.payload_cursor);
    ++v.payload_cursor;
    return byte;
}
