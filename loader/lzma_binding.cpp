// The loader's one decoding call, on the LZMA SDK's decoder (LzmaDec.c,
// compiled as it ships).  The same source serves the host tests and the
// loader; decode_kernel_stream and memcpy exist only in the freestanding
// build.
//
// The SDK is driven through its dictionary interface with the output
// window as the dictionary.  Where its behaviour differs from what the
// loader relies on, the binding sets the decoder record up so that the
// difference cannot arise, or reads the record afterwards; the comments
// below say which difference each step removes.
#include "loader/lzma_binding.h"

#include "boot/layout.h"

#include "LzmaDec.h"

#include <stddef.h>

using namespace brimlet;

static_assert(sizeof(CLzmaProb) == sizeof(uint32_t), "the workspace holds 32-bit cells");

namespace {

// LzmaDec.c's kMatchSpecLenStart (2 + 8 + 8 + 256): remainLen holds it,
// and only then, once the end marker has been decoded.
constexpr unsigned end_marker_seen = 274;

// Large enough that the SDK never switches from "distance below the bytes
// written" to "distance below the dictionary size": the output window is
// the whole history, whatever the header says.
constexpr uint32_t unlimited_dictionary = 0xFFFFFFFFu;

constexpr uint32_t initial_range = 0xFFFFFFFFu;

// Done here rather than by the SDK because the SDK sets the cells only after
// it has taken the five start bytes, and the cells must be set first.
void set_initial_probabilities(uint32_t* cells, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        cells[i] = probability_initial_value;
}

void prepare_decoder(CLzmaDec& decoder, const decode_window& window) {
    decoder.prop.lc = window.lc;
    decoder.prop.lp = window.lp;
    decoder.prop.pb = window.pb;
    decoder.prop.dicSize = unlimited_dictionary;
    decoder.probs = window.workspace;
    decoder.dic = window.output;
    decoder.dicBufSize = window.output_size;
    LzmaDec_Init(&decoder);
    // What the SDK's own state set-up does besides the cells.
    decoder.state = 0;
    decoder.reps[0] = decoder.reps[1] = decoder.reps[2] = decoder.reps[3] = 1;
    decoder.needInitState = 0;
}

// The SDK refuses a first byte other than 0; it takes no part in decoding,
// so the code is taken from bytes 1 to 4 and byte 0 is never read.  Byte
// by byte: the compiler would otherwise merge them into one unaligned word
// load, which reads the whole aligned word and so bytes past a short window.
void start_range_decoder(CLzmaDec& decoder, const uint8_t* start) {
    const volatile uint8_t* code_bytes = start + 1;
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | code_bytes[i];
    decoder.code = code;
    decoder.range = initial_range;
    decoder.needFlush = 0;
}

// An end marker is success even where the SDK calls it a data error
// because the range decoder's code is not 0 after it.  Otherwise success is
// every declared byte written: with LZMA_FINISH_ANY the SDK stops at the
// declared size, also inside a match, and reports "not finished" or "maybe
// finished without mark", both fine here.  "Needs more input" (the window
// ran out before a symbol or the closing normalisation was complete) and
// every SDK data error leave the output short of the size.
decode_result outcome_of(const CLzmaDec& decoder, SRes result, uint32_t declared_size) {
    if (decoder.remainLen == end_marker_seen)
        return decode_success;
    if (result == SZ_OK && decoder.dicPos == declared_size)
        return decode_success;
    return decode_data_error;
}

} // namespace

extern "C" decode_result lzma_decode_window(const decode_window* window) {
    set_initial_probabilities(window->workspace, probability_cells(window->lc, window->lp));
    // Five start bytes are needed even for a declared size of 0, where the
    // SDK would answer a short window with "needs more input" and nothing
    // left to write.
    if (window->input_length < range_coder_init_bytes)
        return decode_data_error;

    CLzmaDec decoder;
    prepare_decoder(decoder, *window);
    start_range_decoder(decoder, window->input);

    SizeT input_left = window->input_length - range_coder_init_bytes;
    ELzmaStatus status;
    const SRes result =
        LzmaDec_DecodeToDic(&decoder, window->output_size, window->input + range_coder_init_bytes,
                            &input_left, LZMA_FINISH_ANY, &status);
    return outcome_of(decoder, result, window->output_size);
}

#if !__STDC_HOSTED__

#include "boot/loader_state.h"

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

// LzmaDec.c copies the last few input bytes aside with memcpy when a symbol
// does not fit in what is left; there is no libc to provide it.
extern "C" void* memcpy(void* destination, const void* source, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    const uint8_t* from = static_cast<const uint8_t*>(source);
    while (count-- != 0)
        *to++ = *from++;
    return destination;
}

#endif
