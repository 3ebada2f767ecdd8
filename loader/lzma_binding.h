// The loader's one decoding call and its LZMA decoder.
#ifndef BRIMLET_LOADER_LZMA_BINDING_H
#define BRIMLET_LOADER_LZMA_BINDING_H

#include <stdint.h>

enum decode_result : uint32_t {
    decode_success = 0,
    decode_data_error = 1,
};

// Everything one decoding call needs; the same on host and target so the
// host tests exercise the code the loader runs.
struct decode_window {
    uint32_t lc, lp, pb;
    uint32_t* workspace;        // 1846 + (768 << (lc + lp)) cells
    const uint8_t* input;       // range-coded data after the 13-byte header
    uint32_t input_length;
    uint8_t* output;            // also the dictionary
    uint32_t output_size;       // the declared size
};

extern "C" {
decode_result lzma_decode_window(const decode_window* window);

// Target only: takes lc, lp, pb, input_cursor and input_remaining from
// loader_state once, sets probabilities to stack_top and decodes into
// kernel_load_address.
decode_result decode_kernel_stream(uint32_t unpacked_size);
}

#endif
