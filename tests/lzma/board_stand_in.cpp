// Test-only stand-in for the main routine, for the board run of the
// binding: it fills loader_state as unpack_and_start_kernel does before
// decoding (kernel address, then the stream header through the loader's
// own reader and split), makes the one decoding call, and halts with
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

} // namespace

extern "C" [[noreturn]] void unpack_and_start_kernel(uint32_t, uint32_t, uint32_t, uint32_t) {
    volatile loader_state& state = the_loader_state();
    state.kernel_address = kernel_load_address;
    uint8_t properties_block[5];
    const uint32_t declared_size = read_stream_header(properties_block);
    const stream_parameters parameters = split_properties(properties_block[header_properties_offset]);
    state.pb = parameters.pb;
    state.lp = parameters.lp;
    state.lc = parameters.lc;
    halt_reporting(decode_kernel_stream(declared_size));
}
