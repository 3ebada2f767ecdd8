// read_stream_byte: the header's bytes, one at a time, from loader_state's
// cursor.  The rest of the header's reading is inline, in stream_header.h.
#include "loader/stream_header.h"

using namespace brimlet;

extern "C" uint32_t read_stream_byte() {
    volatile loader_state& state = the_loader_state();
    state.input_remaining = state.input_remaining - 1;
    const uint32_t cursor = state.input_cursor;
    const uint8_t byte = *reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(cursor));
    state.input_cursor = cursor + 1;
    return byte;
}
