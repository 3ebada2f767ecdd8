// The stream_header: the 13 bytes in front of the range-coded data, and how
// the loader reads them.  The layout is shared with the host tools that
// write, damage or check streams; the reading is the loader's own.
#ifndef BRIMLET_LOADER_STREAM_HEADER_H
#define BRIMLET_LOADER_STREAM_HEADER_H

#include <stdint.h>

namespace brimlet {

// Where each field starts, and where the header ends: properties (1 byte),
// dictionary_size (4), unpacked_size (8), little-endian.
enum stream_header_offset : uint32_t {
    header_properties_offset = 0,
    header_dictionary_offset = header_properties_offset + 1,
    header_size_offset = header_dictionary_offset + 4,
    stream_header_size = header_size_offset + 8,
};
static_assert(stream_header_size == 13, "the LZMA-alone header");

// properties = (pb * 5 + lp) * 9 + lc, valid below (4 * 5 + 4) * 9 + 8 + 1.
constexpr uint32_t properties_limit = 225;
constexpr uint32_t properties_pb_step = 45;
constexpr uint32_t properties_lp_step = 9;

} // namespace brimlet

#if defined(__mips__)

#include "boot/loader_state.h"

// The next stream byte, zero-extended; moves input_cursor/input_remaining.
// No bound test: it only ever serves the 13 header bytes.
extern "C" uint32_t read_stream_byte();

namespace brimlet {

// The reading itself: each part is called once, by the main routine, and
// compiles into its one body; read_stream_byte is the only routine it calls.

// Points the input at the whole stream and reads its 13 bytes: the first
// five, properties and dictionary_size, into the properties block as they
// are; the size goes into loader_state as soon as its four low bytes are
// in, the upper four are dropped unexamined.  Returns the declared size.
static inline uint32_t read_stream_header(uint8_t (&properties_block)[5]) {
    volatile loader_state& state = the_loader_state();
    state.input_cursor = address_of(stream_start);
    state.input_remaining = address_of(image_end) - address_of(stream_start);

    for (uint8_t& byte : properties_block)
        byte = static_cast<uint8_t>(read_stream_byte());
    uint32_t declared_size = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        declared_size |= read_stream_byte() << shift;
    state.unpacked_size = declared_size;
    for (int upper = 0; upper < 4; ++upper)
        read_stream_byte();
    return declared_size;
}
static_assert(header_size_offset == 5, "the properties block holds the bytes before the size");

struct stream_parameters {
    uint32_t lc, lp, pb;
};

// Splits a properties byte below properties_limit.  Repeated subtraction:
// pb counts the 45s, lp the 9s, lc is what is left.
static inline stream_parameters split_properties(uint32_t properties) {
    stream_parameters p = {0, 0, 0};
    while (properties >= properties_pb_step) {
        properties -= properties_pb_step;
        ++p.pb;
    }
    while (properties >= properties_lp_step) {
        properties -= properties_lp_step;
        ++p.lp;
    }
    p.lc = properties;
    return p;
}

} // namespace brimlet

#endif
#endif
