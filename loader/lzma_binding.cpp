// The loader's side of the decoding call: the window from loader_state,
// the workspace at stack_top, the output at kernel_load_address.  Target
// only; the decoder itself is loader/lzma_decoder.cpp.
#include "loader/lzma_binding.h"

#include "boot/loader_state.h"

using namespace brimlet;

extern "C" decode_result decode_kernel_stream(uint32_t unpacked_size) {
    volatile loader_state& state = the_loader_state();
    state.probabilities = address_of(stack_top);
    decode_window window;
    window.lc = state.lc;
    window.lp = state.lp;
    window.pb = state.pb;
    window.input = reinterpret_cast<const uint8_t*>(uintptr_t(state.input_cursor));
    window.input_length = state.input_remaining;
    window.workspace = stack_top;
    window.output = reinterpret_cast<uint8_t*>(uintptr_t(kernel_load_address));
    window.output_size = unpacked_size;
    return lzma_decode_window(&window);
}
