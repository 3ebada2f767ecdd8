// A stand-in for the loader's main routine, so the image build can be shown
// on a loader that does not change under it.  It is linked by the loader's
// link script behind startup but never run: what matters is that it has
// code, texts of every length modulo 4 that must stay aligned, and uses of
// the stream bounds, like the real one.
#include "boot/loader_state.h"

extern "C" {

__attribute__((aligned(4))) extern const char stub_text_one[] = "";
__attribute__((aligned(4))) extern const char stub_text_two[] = "a";
__attribute__((aligned(4))) extern const char stub_text_three[] = "ab";
__attribute__((aligned(4))) extern const char stub_text_four[] = "abc";
__attribute__((aligned(4))) extern const char stub_text_five[] = "Stub loader\n";

// Only the image tests that need a larger raw image link texts_padding in;
// without it the weak reference is 0 and nothing else changes.
extern const char texts_padding[] __attribute__((weak));

[[noreturn]] void unpack_and_start_kernel() {
    volatile brimlet::loader_state& state = brimlet::the_loader_state();
    state.input_cursor = brimlet::address_of(stream_start);
    state.input_remaining = brimlet::address_of(image_end) - brimlet::address_of(stream_start);
    // Stores, not a table: a local array would call memcpy.
    state.kernel_address = brimlet::address_of(stub_text_one);
    state.kernel_address = brimlet::address_of(stub_text_two);
    state.kernel_address = brimlet::address_of(stub_text_three);
    state.kernel_address = brimlet::address_of(stub_text_four);
    state.kernel_address = brimlet::address_of(stub_text_five);
    state.kernel_address = brimlet::address_of(texts_padding);
    for (;;) {
    }
}

}
