// Runs the binding on guarded windows, and liblzma's LZMA-alone decoder
// on the same streams, for the host tests.
#ifndef BRIMLET_TESTS_LZMA_DECODE_HARNESS_H
#define BRIMLET_TESTS_LZMA_DECODE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "loader/lzma_binding.h"
#include "tests/lzma/test_stream_encoder.h"

namespace lzma_test {

// What the output window holds before the call, so untouched bytes show.
constexpr uint8_t output_fill = 0xA5;

struct binding_run {
    decode_result result = decode_data_error;
    std::vector<uint8_t> output;  // the output window after the call
    std::vector<uint32_t> cells;  // the workspace after the call
    bool output_guards_intact = false;
    bool workspace_guards_intact = false;
};

// The input window is a heap block of exactly its length, so the sanitizer
// reports any read outside it; the output window and the workspace sit
// between guard regions whose contents are checked afterwards.
// keep_cells: copy the workspace into the result (12 MiB for lc 8, lp 4).
// readable_input: under the sanitizer, the window's bytes from this one on
// are poisoned too, so a read of any of them is reported.
binding_run run_binding(const stream_properties& properties, const std::vector<uint8_t>& input,
                        uint32_t declared_size, bool keep_cells = true,
                        uint32_t readable_input = UINT32_MAX);

// A whole LZMA-alone stream as the loader takes it: properties and the low
// 32 bits of the size from its header, the input window behind it.
struct stream_window {
    stream_properties properties;
    std::vector<uint8_t> input;
    uint32_t declared_size = 0;
};
stream_window split_stream(const std::vector<uint8_t>& stream);

// run_binding on a whole stream's window.
binding_run run_binding_on_stream(const std::vector<uint8_t>& stream, bool keep_cells = true);

struct reference_run {
    bool success = false;
    std::vector<uint8_t> output;
};
// memory_limit bounds the dictionary liblzma allocates from the header.
reference_run run_liblzma(const std::vector<uint8_t>& stream, uint64_t memory_limit = UINT64_MAX);

// The 64-bit size field of an LZMA-alone stream's header, and a copy of the
// stream with another value there.
uint64_t declared_size(const std::vector<uint8_t>& stream);
std::vector<uint8_t> with_declared_size(std::vector<uint8_t> stream, uint64_t size);

} // namespace lzma_test

#endif
