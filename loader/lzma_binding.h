// The loader's one decoding call, its LZMA decoder, and the size of the
// model that the call's workspace holds.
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
    uint32_t* workspace;        // probability_cells(lc, lp) cells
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

namespace brimlet {

// The model's size: 1846 cells whatever the properties, then one literal
// coder of 768 cells for each of the 1 << (lc + lp) literal contexts.
constexpr uint32_t probability_base_cells = 1846;
constexpr uint32_t probability_literal_cells = 768;
// Every cell starts at one half (0x400 of 0x800).
constexpr uint32_t probability_initial_value = 0x400;
// Bytes that start the range decoder before the first symbol.
constexpr uint32_t range_coder_init_bytes = 5;

constexpr uint32_t probability_cells(uint32_t lc, uint32_t lp) {
    return probability_base_cells + (probability_literal_cells << (lc + lp));
}
static_assert(probability_cells(1, 2) == 7990, "workspace of the image's properties");
static_assert(probability_cells(8, 4) == 3147574, "largest workspace");

} // namespace brimlet

#endif
