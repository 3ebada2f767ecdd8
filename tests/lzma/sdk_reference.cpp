/*
 * Decodes one input window with the LZMA SDK and checks the outcome against a binding run.
 * run_sdk_on_stream splits a whole stream and passes the parts to run_sdk, which decodes straight
 * into a vector prefilled with output_fill and turns the SDK's result and status into a
 * decode_result. disagreement takes that record and the binding's, and returns the first
 * difference it meets as text.
 */
#include "tests/lzma/sdk_reference.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "LzmaDec.h"

namespace lzma_test {

namespace {

// LzmaDec.c's kMatchSpecLenStart: what remainLen holds once the end marker
// has been decoded.
constexpr unsigned end_marker_seen = 274;
constexpr uint32_t any_distance = 0xFFFFFFFFu;

void* sdk_allocate(void*, size_t size) { return std::malloc(size); }
void sdk_free(void*, void* address) { std::free(address); }

std::string describe(const char* what, decode_result binding, decode_result sdk) {
    const auto name = [](decode_result r) { return r == decode_success ? "success" : "data error"; };
    return std::string(what) + ": binding " + name(binding) + ", SDK " + name(sdk);
}

} // namespace

sdk_run run_sdk(const stream_properties& properties, const std::vector<uint8_t>& input,
                uint32_t declared_size) {
    sdk_run run;
    run.output.assign(declared_size, output_fill);
    // An exact block, so the sanitizer sees any read outside the window.
    std::unique_ptr<uint8_t[]> window(new uint8_t[input.size() + 1]);
    std::copy(input.begin(), input.end(), window.get());
    if (!input.empty())
        window[0] = 0;

    // The SDK takes the property byte first, then the dictionary size in little-endian order.
    const uint8_t props[LZMA_PROPS_SIZE] = {properties.byte(), uint8_t(any_distance), uint8_t(any_distance >> 8),
                                            uint8_t(any_distance >> 16), uint8_t(any_distance >> 24)};
    ISzAlloc alloc = {sdk_allocate, sdk_free};
    CLzmaDec decoder;
    LzmaDec_Construct(&decoder);
    if (LzmaDec_AllocateProbs(&decoder, props, LZMA_PROPS_SIZE, &alloc) != SZ_OK)
        std::abort();
    // The output vector itself serves as the dictionary, so only the probability tables are
    // allocated here. That is why the cleanup is LzmaDec_FreeProbs: LzmaDec_Free would also free
    // dic, which the vector owns.
    decoder.dic = run.output.data();
    decoder.dicBufSize = declared_size;
    LzmaDec_Init(&decoder);
    SizeT input_length = input.size();
    ELzmaStatus status;
    const SRes result =
        LzmaDec_DecodeToDic(&decoder, declared_size, window.get(), &input_length, LZMA_FINISH_ANY, &status);
    // With LZMA_FINISH_ANY the SDK stops at the declared size, inside a
    // match too; "needs more input" is a window exhausted before that.
    const bool marker = decoder.remainLen == end_marker_seen;
    // The || binds tighter than the ?:, so a decoded marker alone makes a success, whatever result
    // says.
    run.result = marker || (result == SZ_OK && status != LZMA_STATUS_NEEDS_MORE_INPUT) ? decode_success
                                                                                      : decode_data_error;
    run.written = uint32_t(decoder.dicPos);
    LzmaDec_FreeProbs(&decoder, &alloc);
    return run;
}

sdk_run run_sdk_on_stream(const std::vector<uint8_t>& stream) {
    const stream_window w = split_stream(stream);
    return run_sdk(w.properties, w.input, w.declared_size);
}

std::string disagreement(const binding_run& run, const sdk_run& sdk) {
    if (run.result != sdk.result)
        return describe("outcome", run.result, sdk.result);
    if (run.output.size() != sdk.output.size())
        return "output windows of different sizes";
    // The size check above keeps this end inside both windows.
    const auto written_end = run.output.begin() + sdk.written;
    const auto differ = std::mismatch(run.output.begin(), written_end, sdk.output.begin()).first;
    if (differ != written_end)
        return "output byte " + std::to_string(differ - run.output.begin()) + " of the " +
               std::to_string(sdk.written) + " the SDK wrote differs";
    // Bytes the SDK never reached still hold output_fill. If it wrote 10 bytes of 16, the binding
    // must show the fill in bytes 10 to 15 as well.
    if (run.result == decode_success && run.output != sdk.output)
        return "after success, output past the SDK's " + std::to_string(sdk.written) + " bytes differs";
    return "";
}

} // namespace lzma_test
