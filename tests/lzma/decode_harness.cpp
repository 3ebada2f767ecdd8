/*
 * Runs one stream through the binding or through liblzma and returns the outcome with the bytes
 * produced, so that tests can compare them. For the binding, split_stream takes the header apart
 * and run_binding lays out input, output and workspace with known fill values, poisons the
 * surroundings for the duration of the call, then copies the windows out and checks the guards.
 * The liblzma path takes the stream whole, header included.
 */
#include "tests/lzma/decode_harness.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "host/little_endian.h"
#include "loader/lzma_binding.h"
#include "loader/stream_header.h"

// Under AddressSanitizer the guard regions are also poisoned, so that a
// read of a guard, which the pattern check cannot see, is reported too.
// GCC says so with __SANITIZE_ADDRESS__, Clang (the fuzz build) only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define HARNESS_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARNESS_HAS_ASAN 1
#endif
#endif
#if defined(HARNESS_HAS_ASAN)
#include <sanitizer/asan_interface.h>
#define GUARD_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define GUARD_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// The void casts keep the arguments used, so builds without the sanitizer give no unused-parameter
// warnings.
#define GUARD_POISON(p, n) ((void)(p), (void)(n))
#define GUARD_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace lzma_test {

namespace {

constexpr size_t guard_bytes = 256;
constexpr size_t guard_cells = 64;
constexpr uint8_t guard_byte = 0x5C;
constexpr uint32_t guard_cell = 0xC0DEF00Du;
// Non-zero, so a decoder that counts on cleared memory instead of setting up its cells goes wrong
// here.
constexpr uint32_t stale_cell = 0x12345678u; // what RAM held before the call

bool all_equal(const uint8_t* from, size_t count, uint8_t value) {
    return std::all_of(from, from + count, [=](uint8_t b) { return b == value; });
}
bool all_equal(const uint32_t* from, size_t count, uint32_t value) {
    return std::all_of(from, from + count, [=](uint32_t c) { return c == value; });
}

} // namespace

binding_run run_binding(const stream_properties& properties, const std::vector<uint8_t>& input,
                        uint32_t declared_size, bool keep_cells, uint32_t readable_input) {
    // The workspace size depends on lc and lp only; pb does not enter into it.
    const uint32_t cells = brimlet::probability_cells(properties.lc, properties.lp);
    std::unique_ptr<uint8_t[]> input_window(new uint8_t[input.size()]);
    std::copy(input.begin(), input.end(), input_window.get());
    // One block holds guard, window, guard: for a declared size of 100 that is 612 bytes, with the
    // window at offset 256.
    std::vector<uint8_t> output(guard_bytes + declared_size + guard_bytes, guard_byte);
    std::fill_n(output.begin() + guard_bytes, declared_size, output_fill);
    std::vector<uint32_t> workspace(guard_cells + cells + guard_cells, guard_cell);
    std::fill_n(workspace.begin() + guard_cells, cells, stale_cell);

    decode_window window;
    window.lc = properties.lc;
    window.lp = properties.lp;
    window.pb = properties.pb;
    window.workspace = workspace.data() + guard_cells;
    window.input = input_window.get();
    window.input_length = uint32_t(input.size());
    window.output = output.data() + guard_bytes;
    window.output_size = declared_size;

    // The default UINT32_MAX is clamped to the input's length, which leaves nothing to poison.
    // With 10 readable bytes out of 15, the last 5 are poisoned.
    const size_t readable = std::min<size_t>(readable_input, input.size());
    // One list serves both poisoning and unpoisoning, so the two cannot drift apart. Lengths are
    // in bytes, hence the factor 4 for the cells.
    const auto guards = [&](auto&& apply) {
        apply(input_window.get() + readable, input.size() - readable);
        apply(output.data(), guard_bytes);
        apply(output.data() + guard_bytes + declared_size, guard_bytes);
        apply(workspace.data(), guard_cells * 4);
        apply(workspace.data() + guard_cells + cells, guard_cells * 4);
    };
    guards([](auto* p, size_t n) {
        if (n != 0)
            GUARD_POISON(p, n);
    });
    binding_run run;
    run.result = lzma_decode_window(&window);
    // Must come before the guard checks below, which read these regions themselves, and before the
    // buffers are freed.
    guards([](auto* p, size_t n) {
        if (n != 0)
            GUARD_UNPOISON(p, n);
    });
    // Copied whatever the result, so a failed run still shows what it wrote; untouched bytes read
    // as output_fill.
    run.output.assign(output.begin() + guard_bytes, output.begin() + guard_bytes + declared_size);
    if (keep_cells)
        run.cells.assign(workspace.begin() + guard_cells, workspace.begin() + guard_cells + cells);
    run.output_guards_intact = all_equal(output.data(), guard_bytes, guard_byte) &&
                               all_equal(output.data() + guard_bytes + declared_size, guard_bytes, guard_byte);
    run.workspace_guards_intact = all_equal(workspace.data(), guard_cells, guard_cell) &&
                                  all_equal(workspace.data() + guard_cells + cells, guard_cells, guard_cell);
    return run;
}

stream_window split_stream(const std::vector<uint8_t>& stream) {
    if (stream.size() < brimlet::stream_header_size)
        throw std::invalid_argument("stream shorter than its header");
    uint32_t properties = stream[brimlet::header_properties_offset];
    if (properties >= brimlet::properties_limit)
        throw std::invalid_argument("properties byte out of range");
    stream_window w;
    // The byte is (pb * 5 + lp) * 9 + lc. For lc 1, lp 2, pb 2 it is 109: 109 % 9 = 1, 109 / 9 % 5
    // = 2, 109 / 45 = 2.
    w.properties.lc = properties % 9;
    w.properties.lp = properties / 9 % 5;
    w.properties.pb = properties / 45;
    w.input.assign(stream.begin() + brimlet::stream_header_size, stream.end());
    // A size-unknown header, all ones, becomes 0xFFFFFFFF here, and run_binding would allocate an
    // output window of almost 4 GiB. Set a real size with with_declared_size first.
    w.declared_size = brimlet::host::le32_at(stream, brimlet::header_size_offset);
    return w;
}

binding_run run_binding_on_stream(const std::vector<uint8_t>& stream, bool keep_cells) {
    const stream_window w = split_stream(stream);
    return run_binding(w.properties, w.input, w.declared_size, keep_cells);
}

reference_run run_liblzma(const std::vector<uint8_t>& stream, uint64_t memory_limit) {
    lzma_stream strm = LZMA_STREAM_INIT;
    // A memory limit that is too low does not show here; lzma_code reports it once it has read the
    // header.
    if (lzma_alone_decoder(&strm, memory_limit) != LZMA_OK)
        throw std::runtime_error("lzma_alone_decoder failed to start");
    reference_run run;
    std::vector<uint8_t> chunk(1 << 16);
    strm.next_in = stream.data();
    strm.avail_in = stream.size();
    lzma_ret ret;
    do {
        strm.next_out = chunk.data();
        strm.avail_out = chunk.size();
        // LZMA_FINISH says that no more input will follow, so a truncated stream ends in an error
        // code instead of looping forever.
        ret = lzma_code(&strm, LZMA_FINISH);
        // Appended before ret is tested, so the last partial chunk and the bytes ahead of an error
        // are kept. An output of 300000 bytes takes at least five passes of 64 KiB.
        run.output.insert(run.output.end(), chunk.data(), strm.next_out);
    } while (ret == LZMA_OK);
    run.success = ret == LZMA_STREAM_END;
    lzma_end(&strm);
    return run;
}

uint64_t declared_size(const std::vector<uint8_t>& stream) {
    return brimlet::host::le64_at(stream, brimlet::header_size_offset);
}

std::vector<uint8_t> with_declared_size(std::vector<uint8_t> stream, uint64_t size) {
    brimlet::host::set_le64_at(stream, brimlet::header_size_offset, size);
    return stream;
}

} // namespace lzma_test
