// libFuzzer target: any LZMA-alone stream through the binding, on guarded
// windows (see decode_harness), held against two references.  The header's
// size is folded into a small output window and written back, and the
// dictionary size set to cover the whole output, so that liblzma judges
// the same stream by the same distance rule.
//
// - The SDK's decoder (sdk_reference.h) must reach the same outcome, with
//   the same bytes wherever it wrote; it is given the first input byte as
//   0, so every input also checks that the binding ignores that byte.
// - liblzma is stricter than the loader (it also wants the range decoder's
//   code to be 0 at the end and refuses lc + lp above 4): what it unpacks
//   must unpack here to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/little_endian.h"
#include "loader/stream_header.h"
#include "tests/lzma/decode_harness.h"
#include "tests/lzma/sdk_reference.h"

namespace {

constexpr uint32_t largest_output = 64u << 10;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lzma fuzz: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brimlet;
    // The loader refuses these before decoding.
    if (size < stream_header_size || data[header_properties_offset] >= properties_limit)
        return 0;
    std::vector<uint8_t> stream(data, data + size);
    const uint32_t declared = host::le32_at(stream, header_size_offset) % (largest_output + 1);
    host::set_le64_at(stream, header_size_offset, declared);
    host::set_le32_at(stream, header_dictionary_offset, largest_output);

    const lzma_test::binding_run run = lzma_test::run_binding_on_stream(stream, false);
    if (!run.output_guards_intact)
        fail("a byte outside the output window changed");
    if (!run.workspace_guards_intact)
        fail("a word outside the workspace changed");
    if (run.result != decode_success && run.result != decode_data_error)
        fail("an outcome other than success or data error");

    const std::string sdk = lzma_test::disagreement(run, lzma_test::run_sdk_on_stream(stream));
    if (!sdk.empty())
        fail("the SDK's decoder disagrees: " + sdk);

    const uint32_t properties = stream[header_properties_offset];
    if (properties % 9 + properties / 9 % 5 > 4)
        return 0;
    const lzma_test::reference_run strict = lzma_test::run_liblzma(stream);
    if (strict.success && run.result != decode_success)
        fail("liblzma unpacks a stream the binding calls a data error");
    if (strict.success && strict.output != run.output)
        fail("liblzma unpacks different bytes");
    return 0;
}
