// The main routine's halts: bad properties, data errors (also from a
// stream cut short), and a declared size too large for the load area.
#include <gtest/gtest.h>

#include "boot/layout.h"
#include "boot/loader_state.h"
#include "console/uart.h"
#include "host/little_endian.h"
#include "host/loader_transcripts.h"
#include "loader/lzma_binding.h"
#include "loader/stream_header.h"
#include "tests/boot/boot_checks.h"
#include "tests/boot/boot_image.h"

namespace boot_test {
namespace {

using namespace brimlet;
using host::bad_properties_transcript;
using host::data_error_transcript;
using host::handoff_transcript;
using host::too_large_transcript;

class BadProperties : public ::testing::TestWithParam<uint8_t> {};

TEST_P(BadProperties, RefusedAfterTheHeaderWithNothingDecoded) {
    // Held by value because patch_stream changes the image; tests that only read one bind a
    // reference.
    loader_image image = small_image();
    image.patch_stream(header_properties_offset, {GetParam()});
    bytes at_load_address;
    boot_setup setup;
    setup.before = plant_stale_state;
    // RAM is not part of the checks on the report, so the hook copies the bytes out while it has
    // the board at hand.
    setup.after = [&](board::board& b) {
        at_load_address = b.read(kernel_load_address, image.raw.size());
    };
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::halted);
    EXPECT_EQ(report.wire, bad_properties_transcript());
    EXPECT_EQ(report.pc, image.halt_forever);
    EXPECT_TRUE(split_cache_ops(report, image).kernel_range.empty());

    const uint32_t* s = report.state;
    EXPECT_EQ(s[word_kernel_address], kernel_load_address);
    // The header has been consumed by the time of the halt: cursor and remaining count have both
    // moved by stream_header_size, and the size field is already stored.
    EXPECT_EQ(s[word_input_cursor], image.stream_start + stream_header_size);
    EXPECT_EQ(s[word_input_remaining], image.stream.size() - stream_header_size);
    EXPECT_EQ(s[word_unpacked_size], image.kernel.size());
    // Zero in these four words shows that the halt comes before the split of the properties byte
    // is stored and before a workspace is assigned.
    EXPECT_EQ(s[word_lc], 0u);
    EXPECT_EQ(s[word_lp], 0u);
    EXPECT_EQ(s[word_pb], 0u);
    EXPECT_EQ(s[word_probabilities], 0u);
    // The image as the boot monitor loaded it (with the patched byte).
    bytes loaded(image.file.begin() + 0x1000, image.file.begin() + 0x1000 + image.raw.size());
    EXPECT_TRUE(at_load_address == loaded);
}

// The largest valid byte is (4 * 5 + 4) * 9 + 8 = 224, for pb 4, lp 4 and lc 8. So 225 is the
// first one refused and 255 the last value a byte can hold.
INSTANTIATE_TEST_SUITE_P(OutOfRange, BadProperties, ::testing::Values(225, 255));

// One overwrite of a good stream: replacement goes over the bytes from offset on, and the stream
// keeps its length.
struct corruption {
    const char* name;
    uint32_t offset; // into the stream
    bytes replacement;
};

class DataError : public ::testing::TestWithParam<corruption> {};

TEST_P(DataError, FailsWithAllStateSetAndNoCacheMaintenance) {
    loader_image image = small_image();
    image.patch_stream(GetParam().offset, GetParam().replacement);
    const boot_report report = boot(image.file);

    ASSERT_EQ(report.end, outcome::halted);
    EXPECT_EQ(report.wire, data_error_transcript());
    EXPECT_EQ(report.pc, image.halt_forever);
    EXPECT_TRUE(split_cache_ops(report, image).kernel_range.empty());
    const uint32_t* s = report.state;
    // Unlike a refused properties byte, a data error comes after the split, so its results are in
    // place: lc 1, lp 2, pb 2, which is the byte (2 * 5 + 2) * 9 + 1 = 109.
    EXPECT_EQ(s[word_lc], 1u);
    EXPECT_EQ(s[word_lp], 2u);
    EXPECT_EQ(s[word_pb], 2u);
    EXPECT_EQ(s[word_probabilities], image.stack_top);
    // The cursor word still names the first byte after the header, although the decoder has read
    // beyond it; it is no measure of how far decoding went.
    EXPECT_EQ(s[word_input_cursor], image.stream_start + stream_header_size);
}

// The first row skips one byte past the header because LZMA's first start byte must stay zero; the
// four after it form the code. The second declares 0x01000000, 16 MiB, which is below
// max_kernel_size and so gets past the size check to the decoder.
INSTANTIATE_TEST_SUITE_P(
    Streams, DataError,
    ::testing::Values(
        // A code of all ones decodes the first symbol as a match: nothing
        // to copy from yet.
        corruption{"FirstSymbolMatch", stream_header_size + 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        // A size far beyond the data runs the decoder out of input.
        corruption{"SizeBeyondData", header_size_offset, {0x00, 0x00, 0x00, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataErrorTruncated, StreamWithoutItsLastByteFails) {
    const bytes kernel = padded_test_kernel(16 * 1024);
    const loader_image& whole = image_of(kernel);
    const loader_image& cut = image_of(kernel, {"--test-truncate-stream", "1"});
    // Both builds must agree in all but the last byte; otherwise the failure below could come from
    // a different stream and not from the missing byte.
    ASSERT_EQ(cut.stream.size() + 1, whole.stream.size());
    ASSERT_TRUE(std::equal(cut.stream.begin(), cut.stream.end(), whole.stream.begin()));

    EXPECT_EQ(boot(whole.file).wire, handoff_transcript());
    const boot_report report = boot(cut.file);
    ASSERT_EQ(report.end, outcome::halted);
    EXPECT_EQ(report.wire, data_error_transcript());
    EXPECT_EQ(report.pc, cut.halt_forever);
    EXPECT_TRUE(split_cache_ops(report, cut).kernel_range.empty());
}

// Six bytes of range-coded data: the start bytes end next to the window's
// limit, inside the word that holds it.  No load may reach past the limit.
TEST(DataErrorTruncated, ShortWindowIsReadNoFurtherThanItsLimit) {
    const bytes kernel = test_kernel();
    const uint32_t whole = image_of(kernel).stream.size();
    // Dropping whole - header - 6 bytes leaves the 13-byte header and six more. A stream of 1000
    // bytes would lose 981 and keep 19.
    const loader_image& cut =
        image_of(kernel, {"--test-truncate-stream", std::to_string(whole - stream_header_size - 6)});
    ASSERT_EQ(cut.image_end - cut.stream_start, stream_header_size + 6);
    boot_setup setup;
    setup.config.guard_memory = true;
    setup.before = [&](board::board& b) {
        // The default ranges from uart_base up are kept so the console still works; the RAM ranges
        // are replaced by the exact list below.
        board::guard_regions regions = b.default_guard_regions();
        std::vector<board::address_range> reads;
        for (const board::address_range& r : regions.reads)
            if (r.begin >= uart_base)
                reads.push_back(r);
        // startup's copy source, the moved image up to its end, state and
        // stack, the workspace, the output window.
        reads.push_back({kernel_load_address, kernel_load_address + (cut.state_area - link_address)});
        // This range ends at image_end and not at state_area, which is what turns a load past the
        // stream's last byte into a violation.
        reads.push_back({link_address, cut.image_end});
        reads.push_back({cut.state_area, cut.stack_top});
        reads.push_back({cut.stack_top, cut.stack_top + 4 * probability_cells(1, 2)});
        // The output is readable as well, since an LZMA match copies from bytes already decoded.
        reads.push_back({kernel_load_address, static_cast<uint32_t>(kernel_load_address + kernel.size())});
        regions.reads = reads;
        b.set_guard_regions(regions);
    };
    const boot_report report = boot(cut.file, setup);
    EXPECT_EQ(report.wire, data_error_transcript());
    // Only the read ranges were narrowed for this test, so a recorded store is let through and any
    // load fails it.
    for (const auto& v : report.violations)
        EXPECT_TRUE(v.write) << std::hex << "load of " << v.size << " at " << v.address << " pc "
                             << v.pc;
}

class OversizeDeclared : public ::testing::TestWithParam<uint32_t> {};

TEST_P(OversizeDeclared, RefusedBeforeDecoding) {
    loader_image image = small_image();
    // Four bytes cover the low word of the size field; the upper word stays as the build wrote it.
    bytes size(4);
    host::set_le32_at(size, 0, GetParam());
    image.patch_stream(header_size_offset, size);
    bytes at_load_address;
    boot_setup setup;
    setup.after = [&](board::board& b) { at_load_address = b.read(kernel_load_address, 64); };
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::halted);
    EXPECT_EQ(report.wire, too_large_transcript());
    EXPECT_EQ(report.state[word_unpacked_size], GetParam());
    // No workspace was assigned, so the size is refused before the decoder is set up.
    EXPECT_EQ(report.state[word_probabilities], 0u);
    EXPECT_TRUE(at_load_address == bytes(image.file.begin() + 0x1000, image.file.begin() + 0x1000 + 64));
}

// The bound is inclusive: 33550336 bytes from 0x80001000 end at exactly 0x82000000, and one byte
// more is refused.
INSTANTIATE_TEST_SUITE_P(AboveLinkAddress, OversizeDeclared,
                         ::testing::Values(max_kernel_size + 1, 0xFFFFFFFFu));

// The message tells the two refusals apart: a data error, not the too-large text, proves that the
// size check let the bound itself pass. This plain TEST can share the suite name because the
// parameterized one is registered with the prefix AboveLinkAddress.
TEST(OversizeDeclared, TheLargestSizeIsStillDecoded) {
    loader_image image = small_image();
    bytes size(4);
    host::set_le32_at(size, 0, max_kernel_size);
    image.patch_stream(header_size_offset, size);
    const boot_report report = boot(image.file);
    // Decoding starts; this stream has far too little data for the size.
    EXPECT_EQ(report.wire, data_error_transcript());
}

} // namespace
} // namespace boot_test
