// Test-only stand-in for the main routine, for the board run of the
// binding: it fills loader_state as unpack_and_start_kernel does before
// decoding (kernel address, stream bounds, the 13 header bytes through
// read_stream_byte, lc/lp/pb), makes the one decoding call, and halts with
// the outcome in a0 for the board's report.  Never part of LOADER_OBJS.
#include "boot/loader_state.h"
#include "loader/lzma_binding.h"
#include "loader/stream_header.h"

using namespace brimlet;

namespace {

[[noreturn]] void halt_reporting(uint32_t outcome) {
    register uint32_t a0 asm("$4") = outcome;
    asm volatile(".set push\n\t"
                 ".set noreorder\n"
                 "1:\tb 1b\n\t"
                 "nop\n\t"
                 ".set pop"
                 :
                 : "r"(a0));
    __builtin_unreachable();
}

uint32_t read_stream_word() {
    uint32_t value = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        value |= read_stream_byte() << shift;
    return value;
}

} // namespace

extern "C" [[noreturn]] void unpack_and_start_kernel(uint32_t, uint32_t, uint32_t, uint32_t) {
    volatile loader_state& state = the_loader_state();
    state.kernel_address = kernel_load_address;
    state.input_cursor = address_of(stream_start);
    state.input_remaining = address_of(image_end) - address_of(stream_start);

    const uint32_t properties = read_stream_byte();
    read_stream_word(); // dictionary size: not used for decoding
    const uint32_t declared_size = read_stream_word();
    state.unpacked_size = declared_size;
    read_stream_word(); // upper half of the size

    state.pb = properties / properties_pb_step;
    state.lp = properties / properties_lp_step % 5;
    state.lc = properties % properties_lp_step;
    halt_reporting(decode_kernel_stream(declared_size));
}
