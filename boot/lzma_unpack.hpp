// The loader's LZMA unpacker, bound to the memory map.
#pragma once

#include "lzma_result.hpp"

// Unpacks the LZMA stream at payload_cursor (payload_left bytes, up to the
// image end) into the kernel region at the kernel load address, with lc,
// lp and pb from lzma_params and kernel_size bytes asked for. Reads those
// six loader variables once, writes only lzma_params.probabilities (the
// model workspace address), prints nothing and cleans no cache. Never
// writes at or past the link base.
extern "C" LzmaResult lzma_unpack();
