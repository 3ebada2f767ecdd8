// The LZMA SDK's decoder (LzmaDec.c as it ships) as a second reference
// beside liblzma: it runs the same window into the same kind of output
// window, and its outcome is read in the binding's terms.
#ifndef BRIMLET_TESTS_LZMA_SDK_REFERENCE_H
#define BRIMLET_TESTS_LZMA_SDK_REFERENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/lzma/decode_harness.h"

namespace lzma_test {

struct sdk_run {
    decode_result result = decode_data_error;
    std::vector<uint8_t> output; // the output window, output_fill where not written
    uint32_t written = 0;        // bytes the SDK wrote, from the start
};

// The SDK's dictionary interface over the output window, with a
// dictionary as large as any distance (only the bytes written limit a
// match, as for the binding).  Two of its own rules are left out, since
// the loader does not have them: the first input byte must be 0 (the
// reference is given 0 there, the byte takes no part in decoding), and the
// range decoder's code must be 0 after an end marker (an end marker it
// decoded counts as success).
sdk_run run_sdk(const stream_properties& properties, const std::vector<uint8_t>& input,
                uint32_t declared_size);
sdk_run run_sdk_on_stream(const std::vector<uint8_t>& stream);

// Where the binding's run and the SDK's differ in what the loader relies
// on, a line that says how; empty when they agree.  They must reach the
// same outcome, and the binding must have written every byte the SDK
// wrote: the SDK writes a symbol only once its bits and the normalisation
// after it are all in the window, so the binding has written it too by
// the time it can fail.  The binding writes more in one case, the last
// symbol before a closing normalisation that finds the window exhausted,
// which the SDK leaves unwritten.  After a success the whole windows are
// equal.
std::string disagreement(const binding_run& run, const sdk_run& sdk);

} // namespace lzma_test

#endif
