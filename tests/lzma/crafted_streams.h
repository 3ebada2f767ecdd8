// Short windows made with the test encoder, for the board runs of the
// binding: each becomes the stream of its own board image (make_crafted
// writes it at build time) and the board test checks the run against the
// same recipe.
#ifndef BRIMLET_TESTS_LZMA_CRAFTED_STREAMS_H
#define BRIMLET_TESTS_LZMA_CRAFTED_STREAMS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "loader/lzma_binding.h"
#include "tests/lzma/test_stream_encoder.h"

namespace lzma_test {

struct crafted_stream {
    std::string name;
    stream_properties properties;
    std::vector<uint8_t> window; // the range-coded data, the whole input window
    uint32_t declared_size = 0;
    decode_result expected = decode_success;
    // What the call writes, from the start of the output window; the rest
    // of the window keeps what it held.
    std::vector<uint8_t> written;
};

std::vector<crafted_stream> crafted_streams();
inline void PrintTo(const crafted_stream& c, std::ostream* os) { *os << c.name; }

// The LZMA-alone stream of a crafted window: header, then the window.
std::vector<uint8_t> crafted_file(const crafted_stream& c);

} // namespace lzma_test

#endif
