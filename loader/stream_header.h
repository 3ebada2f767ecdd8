// The stream_header: the 13 bytes in front of the range-coded data.  Its
// layout is shared with the host tools that write, damage or check
// streams; read_stream_byte is the loader's.
#ifndef BRIMLET_LOADER_STREAM_HEADER_H
#define BRIMLET_LOADER_STREAM_HEADER_H

#include <stdint.h>

namespace brimlet {

// properties (1 byte), dictionary_size (4), unpacked_size (8), little-endian.
constexpr uint32_t stream_header_size = 13;
constexpr uint32_t header_properties_offset = 0;
constexpr uint32_t header_dictionary_offset = 1;
constexpr uint32_t header_size_offset = 5;
static_assert(header_size_offset == header_dictionary_offset + 4, "the size after the dictionary");
static_assert(stream_header_size == header_size_offset + 8, "a 64-bit size ends the header");

// properties = (pb * 5 + lp) * 9 + lc, valid below (4 * 5 + 4) * 9 + 8 + 1.
constexpr uint32_t properties_limit = 225;
constexpr uint32_t properties_pb_step = 45;
constexpr uint32_t properties_lp_step = 9;

} // namespace brimlet

// The next stream byte, zero-extended; moves input_cursor/input_remaining.
extern "C" uint32_t read_stream_byte();

#endif
