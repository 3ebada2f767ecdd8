// Whole boots of real images on the emulated board: start-up, the main
// routine's three ends, the properties split, the kernel's cache range and
// the hand-off.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "boot/layout.h"
#include "host/loader_transcripts.h"
#include "tests/boot/boot_image.h"
#include "tkernel/report.h"

namespace boot_test {
namespace {

using brimlet::board::boot_report;
using brimlet::board::cache_op;
using brimlet::board::outcome;
using namespace brimlet;

using host::bad_properties_transcript;
using host::data_error_transcript;
using host::handoff_transcript;
using host::too_large_transcript;

// Status as the board's boot monitor leaves it, and what startup makes of it.
constexpr uint32_t monitor_status = 0x00400004;
// Startup clears the low five bits and sets bit 28: 0x00400004 becomes 0x00400000, then
// 0x10400000.
constexpr uint32_t status_after_startup = 0x10400000;

// Images are built once per kernel and options; tests patch copies.
const loader_image& image_of(const bytes& kernel, const std::vector<std::string>& options = {}) {
    // The map owns the images until the test binary ends, and unique_ptr keeps each at a fixed
    // address, so a returned reference stays valid while later builds add entries. The key holds
    // the kernel's whole contents and the options in order; the same options in another order are
    // built again.
    static std::map<std::pair<bytes, std::vector<std::string>>, std::unique_ptr<loader_image>> cache;
    auto& slot = cache[{kernel, options}];
    if (!slot)
        slot = std::make_unique<loader_image>(build_loader_image(kernel, options));
    return *slot;
}

const loader_image& small_image() { return image_of(test_kernel()); }

bytes deterministic_bytes(uint32_t size, uint32_t seed) {
    bytes out(size);
    for (uint32_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence does not depend on the host. Seed
        // 7 becomes 3429651764, whose bits 16 to 23 give 108 as the first byte.
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

void set_le32(bytes& at, size_t offset, uint32_t value) {
    // Least significant byte first, whatever the host's order: 0x01000000 is stored as 00 00 00
    // 01. at() throws if the field would pass the end of the buffer.
    for (int i = 0; i < 4; ++i)
        at.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// The cache operations split by who issued them.
struct cache_log {
    std::vector<cache_op> startup, kernel_range, other;
};

cache_log split_cache_ops(const boot_report& report, const loader_image& image) {
    cache_log log;
    for (const cache_op& op : report.cache_ops) {
        // The issuing pc decides, not the address operated on. In an ordinary boot startup runs at
        // the load address and the rest of the loader in the moved copy, which keeps the two
        // groups apart. When startup is entered at link_address its pc falls in the second range,
        // so such a boot cannot be judged by this split.
        if (op.pc >= image.startup_begin && op.pc < image.startup_end)
            log.startup.push_back(op);
        else if (op.pc >= link_address && op.pc < image.code_end)
            log.kernel_range.push_back(op);
        else
            log.other.push_back(op);
    }
    return log;
}

// Each line: write back and invalidate the D-line, then invalidate the I-line.
void expect_line_pairs(const std::vector<cache_op>& ops, const std::vector<uint32_t>& lines) {
    // A fatal failure returns from this helper only; the calling test carries on with its
    // remaining checks.
    ASSERT_EQ(ops.size(), 2 * lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The order within a pair matters: new code must leave the D-cache for memory before the
        // I-line is dropped, or a refetch could bring back stale instructions.
        EXPECT_EQ(ops[2 * i].op, cache_hit_writeback_inv_d) << "line " << i;
        EXPECT_EQ(ops[2 * i].address, lines[i]) << "line " << i;
        EXPECT_EQ(ops[2 * i + 1].op, cache_hit_invalidate_i) << "line " << i;
        EXPECT_EQ(ops[2 * i + 1].address, lines[i]) << "line " << i;
    }
}

// Garbage in loader_state before the boot: startup must clear it.
void plant_stale_state(board::board& b) {
    // Each word gets its own non-zero value, from 0xDEAD0000 upward, so a word that startup misses
    // can be recognised.
    for (uint32_t w = 0; w < loader_state_words; ++w)
        b.write_word(b.state_area() + 4 * w, 0xDEAD0000u + w);
}

struct kernel_args {
    uint32_t a[4];
};

class GoodBoot : public ::testing::TestWithParam<kernel_args> {};

// Without run_kernel the boot ends as the kernel is entered, so registers, loader_state and RAM
// are seen as the kernel would find them. The planted garbage makes sure that the state words
// checked below were written during this boot.
TEST_P(GoodBoot, HandsOffWithArgumentsStackAndKernelInPlace) {
    const loader_image& image = small_image();
    boot_setup setup;
    std::copy(GetParam().a, GetParam().a + 4, setup.args);
    bytes unpacked;
    setup.before = plant_stale_state;
    // RAM has to be read in this hook because the board is destroyed when boot() returns.
    setup.after = [&](board::board& b) {
        unpacked = b.read(kernel_load_address, image.kernel.size());
    };
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::kernel_entered) << report.wire;
    EXPECT_EQ(report.wire, handoff_transcript());
    EXPECT_EQ(report.pc, kernel_load_address);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(report.a[i], GetParam().a[i]) << "a" << i;
    EXPECT_EQ(report.sp, image.stack_top - argument_save_area_size);
    EXPECT_EQ(report.status, status_after_startup);
    EXPECT_EQ(unpacked, image.kernel);

    const uint32_t* s = report.state;
    // The input words keep their values from the parsing of the header: the cursor still stands at
    // the first byte after it, although the stream has since been decoded.
    EXPECT_EQ(s[word_input_remaining], image.stream.size() - stream_header_size);
    EXPECT_EQ(s[word_input_cursor], image.stream_start + stream_header_size);
    // This split corresponds to the LZMA properties byte 1 + 9 * (2 + 5 * 2) = 109.
    EXPECT_EQ(s[word_lc], 1u);
    EXPECT_EQ(s[word_lp], 2u);
    EXPECT_EQ(s[word_pb], 2u);
    // The probability workspace starts where the stack begins, and the stack grows down, away from
    // it.
    EXPECT_EQ(s[word_probabilities], image.stack_top);
    EXPECT_EQ(s[word_unpacked_size], image.kernel.size());
    EXPECT_EQ(s[word_kernel_address], kernel_load_address);
}

INSTANTIATE_TEST_SUITE_P(
    ArgumentPatterns, GoodBoot,
    ::testing::Values(kernel_args{{0, 0, 0, 0}},
                      kernel_args{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
                      kernel_args{{0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x80000000}},
                      // Addresses inside the loader's own memory mean nothing to it.
                      kernel_args{{link_address, 0x82000100, kernel_load_address, 0xBE000C00}}));

TEST(GoodBootKernel, TestKernelReportsWhatItReceived) {
    const bytes kernel = padded_test_kernel(64 * 1024);
    const loader_image& image = image_of(kernel);
    boot_setup setup;
    setup.args[0] = 2;
    setup.args[1] = 0x80c00010;
    setup.args[2] = 0xFFFFFFFF;
    setup.args[3] = 0;
    // The test kernel now executes, so the boot ends in kernel_halted, and the kernel's report
    // follows the loader's own text on the wire.
    setup.config.run_kernel = true;
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::kernel_halted) << report.wire;
    // substr returns what there is when wire is shorter than the transcript, so cut-off output
    // fails the comparison instead of throwing.
    ASSERT_EQ(report.wire.substr(0, handoff_transcript().size()), handoff_transcript());
    const tkernel::kernel_report got = tkernel::parse_report(report.wire);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got.a[i], setup.args[i]) << "a" << i;
    EXPECT_EQ(got.sp, image.stack_top - argument_save_area_size);
    EXPECT_EQ(got.status, status_after_startup);
    EXPECT_EQ(got.length, kernel.size());
    EXPECT_EQ(got.sum, tkernel::checksum(kernel));
}

TEST(CacheMaintenance, StartupCoversTheCopyAndTheKernelItsDeclaredRange) {
    const loader_image& image = small_image();
    const boot_report report = boot(image.file);
    ASSERT_EQ(report.end, outcome::kernel_entered);

    const cache_log log = split_cache_ops(report, image);
    EXPECT_TRUE(log.other.empty());
    expect_line_pairs(log.startup, lines_of(link_address, image.state_area - link_address));
    expect_line_pairs(log.kernel_range, lines_of(kernel_load_address, image.kernel.size()));
    // Start-up's loop is over before the kernel's range is touched.
    ASSERT_FALSE(log.kernel_range.empty());
    EXPECT_EQ(report.cache_ops.back().pc, log.kernel_range.back().pc);
    EXPECT_EQ(report.cache_ops.front().pc, log.startup.front().pc);
}

// --- Start-up ---------------------------------------------------------------

struct status_case {
    uint32_t at_entry, written;
};

class StartupStatus : public ::testing::TestWithParam<status_case> {};

TEST_P(StartupStatus, ClearsWatchCauseCountCompareAndFixesStatus) {
    boot_setup setup;
    setup.config.initial_status = GetParam().at_entry;
    const boot_report report = boot(small_image().file, setup);
    ASSERT_EQ(report.end, outcome::kernel_entered) << report.wire;

    // The whole boot writes CP0 six times, all of them in startup, in order.
    struct expected_write {
        uint32_t reg, value;
    };
    // MIPS CP0 register numbers: 18 WatchLo, 19 WatchHi, 13 Cause, 12 Status, 9 Count, 11 Compare.
    // The comparison goes by position, so a changed order in startup fails just as a wrong value
    // does.
    const expected_write expected[] = {{18, 0}, {19, 0}, {13, 0},
                                       {12, GetParam().written}, {9, 0}, {11, 0}};
    // An extra CP0 write anywhere in the boot changes this count. Being fatal, the check also
    // keeps the indexing below in range.
    ASSERT_EQ(report.cp0_writes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(report.cp0_writes[i].reg, expected[i].reg) << "write " << i;
        EXPECT_EQ(report.cp0_writes[i].select, 0u) << "write " << i;
        EXPECT_EQ(report.cp0_writes[i].value, expected[i].value) << "write " << i;
        EXPECT_GE(report.cp0_writes[i].pc, small_image().startup_begin);
        EXPECT_LT(report.cp0_writes[i].pc, small_image().startup_end);
    }
}

// Each result is at_entry with the low five bits cleared and bit 28 set: 0x0040FF07 becomes
// 0x0040FF00, then 0x1040FF00. The other bits pass through unchanged. For all ones bit 28 is
// already set, so just the low bits change, which gives 0xFFFFFFE0.
INSTANTIATE_TEST_SUITE_P(Table, StartupStatus,
                         ::testing::Values(status_case{0x0040FF07, 0x1040FF00},
                                           status_case{0x00000000, 0x10000000},
                                           status_case{0xFFFFFFFF, 0xFFFFFFE0},
                                           status_case{0x10400004, 0x10400000}));

TEST(Startup, CopiesImageAndTheRamBehindItUpToStateArea) {
    const loader_image& image = small_image();
    const uint32_t copy_length = image.state_area - link_address;
    const uint32_t raw_length = image.raw.size();
    // Relies on state_area lying at or above the end of the raw image; otherwise this unsigned
    // subtraction would wrap to a huge size.
    const bytes behind = deterministic_bytes(copy_length - raw_length, 7);
    bytes moved;
    boot_setup setup;
    setup.before = [&](board::board& b) {
        b.write(kernel_load_address + raw_length, behind);
    };
    setup.after = [&](board::board& b) { moved = b.read(link_address, copy_length); };
    const boot_report report = boot(image.file, setup);
    ASSERT_EQ(report.end, outcome::kernel_entered);

    bytes expected = image.raw;
    expected.insert(expected.end(), behind.begin(), behind.end());
    // The loader never writes its moved copy, so it still reads as copied.
    EXPECT_TRUE(moved == expected);
}

// The image's segment moved to link_address: startup finds itself there.
bytes relinked_at_link_address(bytes file) {
    // In a 32-bit ELF file the header takes 52 bytes, and the first program header is taken to
    // follow at once, with p_vaddr 8 and p_paddr 12 bytes into it. The file is passed by value, so
    // the cached image keeps its own addresses.
    set_le32(file, 24, link_address); // e_entry
    set_le32(file, 52 + 8, link_address); // p_vaddr
    set_le32(file, 52 + 12, link_address); // p_paddr
    return file;
}

TEST(Startup, EnteredAtLinkAddressSkipsCopyAndCacheLoop) {
    const loader_image& image = small_image();
    bytes unpacked;
    boot_setup setup;
    setup.args[0] = 0xA0A0A0A0;
    setup.args[3] = 0x3;
    setup.before = plant_stale_state;
    setup.after = [&](board::board& b) {
        unpacked = b.read(kernel_load_address, image.kernel.size());
    };
    const boot_report report = boot(relinked_at_link_address(image.file), setup);

    ASSERT_EQ(report.end, outcome::kernel_entered) << report.wire;
    EXPECT_EQ(report.wire, handoff_transcript());
    EXPECT_EQ(unpacked, image.kernel);
    EXPECT_EQ(report.a[0], 0xA0A0A0A0u);
    EXPECT_EQ(report.a[3], 0x3u);
    EXPECT_EQ(report.sp, image.stack_top - argument_save_area_size);
    // The only cache operations are the kernel range's, issued at link_address.
    for (const cache_op& op : report.cache_ops) {
        EXPECT_GE(op.pc, link_address);
        EXPECT_LT(op.pc, image.code_end);
    }
    // In this boot startup's code lies in the same pc range as the kernel's cache loop, so the
    // bounds above cannot tell the two apart. The exact count does: a cache loop in startup would
    // add its own pairs.
    EXPECT_EQ(report.cache_ops.size(), 2 * lines_of(kernel_load_address, image.kernel.size()).size());
}

// --- Halts --------------------------------------------------------------------

class BadProperties : public ::testing::TestWithParam<uint8_t> {};

// The header is stored in full before the properties byte is judged. So the cursor, the remaining
// count and the size are set, while lc, lp, pb and probabilities still hold the zeros that startup
// wrote over the planted garbage.
TEST_P(BadProperties, RefusedAfterTheHeaderWithNothingDecoded) {
    // A copy, so that the patch does not reach the cached image that other tests boot.
    loader_image image = small_image();
    image.patch_stream(header_properties_offset, {GetParam()});
    bytes at_load_address;
    boot_setup setup;
    setup.before = plant_stale_state;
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
    EXPECT_EQ(s[word_input_cursor], image.stream_start + stream_header_size);
    EXPECT_EQ(s[word_input_remaining], image.stream.size() - stream_header_size);
    EXPECT_EQ(s[word_unpacked_size], image.kernel.size());
    EXPECT_EQ(s[word_lc], 0u);
    EXPECT_EQ(s[word_lp], 0u);
    EXPECT_EQ(s[word_pb], 0u);
    EXPECT_EQ(s[word_probabilities], 0u);
    // The image as the boot monitor loaded it (with the patched byte).
    bytes loaded(image.file.begin() + 0x1000, image.file.begin() + 0x1000 + image.raw.size());
    // Decoded output would go to the addresses where the image was loaded, so finding the image
    // intact there shows that no output was written over it.
    EXPECT_TRUE(at_load_address == loaded);
}

// A properties byte is lc + 9 * (lp + 5 * pb), with lc up to 8 and lp and pb up to 4. So 224 is
// the largest valid value and 225 the first to be refused.
INSTANTIATE_TEST_SUITE_P(OutOfRange, BadProperties, ::testing::Values(225, 255));

struct corruption {
    const char* name;
    uint32_t offset; // into the stream
    bytes replacement;
};

class DataError : public ::testing::TestWithParam<corruption> {};

// The properties split and the workspace address are stored before decoding begins, so they are
// present although decoding fails. The kernel's cache loop belongs to the success path, which
// leaves kernel_range empty.
TEST_P(DataError, FailsWithAllStateSetAndNoCacheMaintenance) {
    loader_image image = small_image();
    image.patch_stream(GetParam().offset, GetParam().replacement);
    const boot_report report = boot(image.file);

    ASSERT_EQ(report.end, outcome::halted);
    EXPECT_EQ(report.wire, data_error_transcript());
    EXPECT_EQ(report.pc, image.halt_forever);
    EXPECT_TRUE(split_cache_ops(report, image).kernel_range.empty());
    const uint32_t* s = report.state;
    EXPECT_EQ(s[word_lc], 1u);
    EXPECT_EQ(s[word_lp], 2u);
    EXPECT_EQ(s[word_pb], 2u);
    EXPECT_EQ(s[word_probabilities], image.stack_top);
    EXPECT_EQ(s[word_input_cursor], image.stream_start + stream_header_size);
}

// FirstSymbolMatch keeps the first range-coder byte and replaces the four code bytes after it. The
// first bound is (0xFFFFFFFF >> 11) * 1024 = 0x7FFFFC00; a code of 0xFFFFFFFF lies above it, so
// the first bit decodes as 1. SizeBeyondData declares 0x01000000 bytes, 16 MiB, which passes the
// size check and fails in the decoder.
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
    ASSERT_EQ(cut.stream.size() + 1, whole.stream.size());
    ASSERT_TRUE(std::equal(cut.stream.begin(), cut.stream.end(), whole.stream.begin()));

    // The whole stream is booted as a control, which leaves the missing byte as the cause of the
    // failure that follows.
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
    // The option takes the number of bytes to drop, not to keep: dropping whole -
    // stream_header_size - 6 leaves the header and six bytes.
    const loader_image& cut =
        image_of(kernel, {"--test-truncate-stream", std::to_string(whole - stream_header_size - 6)});
    ASSERT_EQ(cut.image_end - cut.stream_start, stream_header_size + 6);
    boot_setup setup;
    setup.config.guard_memory = true;
    setup.before = [&](board::board& b) {
        board::guard_regions regions = b.default_guard_regions();
        // Default ranges at or above uart_base are kept so that the loader can still use the UART;
        // the RAM ranges are replaced by narrower ones.
        std::vector<board::address_range> reads;
        for (const board::address_range& r : regions.reads)
            if (r.begin >= uart_base)
                reads.push_back(r);
        // startup's copy source, the moved image up to its end, state and
        // stack, the workspace, the output window.
        reads.push_back({kernel_load_address, kernel_load_address + (cut.state_area - link_address)});
        // Ends at image_end, not at state_area, so a load that crosses the stream's limit leaves
        // the allowed range and is reported.
        reads.push_back({link_address, cut.image_end});
        reads.push_back({cut.state_area, cut.stack_top});
        reads.push_back({cut.stack_top, cut.stack_top + 4 * probability_cells(1, 2)});
        reads.push_back({kernel_load_address, static_cast<uint32_t>(kernel_load_address + kernel.size())});
        regions.reads = reads;
        b.set_guard_regions(regions);
    };
    const boot_report report = boot(cut.file, setup);
    EXPECT_EQ(report.wire, data_error_transcript());
    // Write ranges keep their defaults in this test, so a reported store is not what it checks; a
    // reported load fails it.
    for (const auto& v : report.violations)
        EXPECT_TRUE(v.write) << std::hex << "load of " << v.size << " at " << v.address << " pc "
                             << v.pc;
}

class OversizeDeclared : public ::testing::TestWithParam<uint32_t> {};

// The size is judged after the header is stored, so the state holds the refused value, and before
// the workspace address is set, so word_probabilities is still 0.
TEST_P(OversizeDeclared, RefusedBeforeDecoding) {
    loader_image image = small_image();
    bytes size(4);
    set_le32(size, 0, GetParam());
    image.patch_stream(header_size_offset, size);
    bytes at_load_address;
    boot_setup setup;
    setup.after = [&](board::board& b) { at_load_address = b.read(kernel_load_address, 64); };
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::halted);
    EXPECT_EQ(report.wire, too_large_transcript());
    EXPECT_EQ(report.state[word_unpacked_size], GetParam());
    EXPECT_EQ(report.state[word_probabilities], 0u);
    EXPECT_TRUE(at_load_address == bytes(image.file.begin() + 0x1000, image.file.begin() + 0x1000 + 64));
}

// The first size past the limit, and the largest 32-bit value. For the latter an end address would
// wrap, 0x80001000 + 0xFFFFFFFF = 0x80000FFF, and a check on that sum would let it pass.
INSTANTIATE_TEST_SUITE_P(AboveLinkAddress, OversizeDeclared,
                         ::testing::Values(max_kernel_size + 1, 0xFFFFFFFFu));

TEST(OversizeDeclared, TheLargestSizeIsStillDecoded) {
    loader_image image = small_image();
    bytes size(4);
    // Ending with the data-error text, not the too-large one, puts the limit itself on the
    // accepted side.
    set_le32(size, 0, max_kernel_size);
    image.patch_stream(header_size_offset, size);
    const boot_report report = boot(image.file);
    // Decoding starts; this stream has far too little data for the size.
    EXPECT_EQ(report.wire, data_error_transcript());
}

// --- Properties split ----------------------------------------------------------

struct split_case {
    uint32_t properties, lc, lp, pb;
};

class PropertiesSplit : public ::testing::TestWithParam<split_case> {};

TEST_P(PropertiesSplit, StoredAndDecoded) {
    const split_case c = GetParam();
    const loader_image& image =
        image_of(test_kernel(), {"--test-properties", std::to_string(c.properties)});
    // Confirms that the option reached the stream; otherwise the boot would be judged against the
    // wrong row.
    ASSERT_EQ(image.stream[0], c.properties);
    bytes unpacked;
    boot_setup setup;
    setup.after = [&](board::board& b) {
        unpacked = b.read(kernel_load_address, image.kernel.size());
    };
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::kernel_entered) << report.wire;
    EXPECT_EQ(report.wire, handoff_transcript());
    EXPECT_EQ(report.state[word_lc], c.lc);
    EXPECT_EQ(report.state[word_lp], c.lp);
    EXPECT_EQ(report.state[word_pb], c.pb);
    EXPECT_EQ(unpacked, image.kernel);
}

// The rows sit at the carries of lc + 9 * (lp + 5 * pb): 8 is the last value with lp 0 and 9
// starts lp 1; 44 = 8 + 9 * 4 is the last with pb 0 and 45 = 9 * 5 starts pb 1. 224 = 8 + 9 * (4 +
// 5 * 4) has the three parts at their maximum.
INSTANTIATE_TEST_SUITE_P(Table, PropertiesSplit,
                         ::testing::Values(split_case{0, 0, 0, 0}, split_case{8, 8, 0, 0},
                                           split_case{9, 0, 1, 0}, split_case{44, 8, 4, 0},
                                           split_case{45, 0, 0, 1}, split_case{224, 8, 4, 4}));

// --- The kernel's cache range follows the declared size --------------------

struct size_case {
    const char* name;
    uint32_t kernel_size;
    uint32_t declared_low;  // header bytes 5..8 as patched, or kernel_size
    uint8_t upper;          // value for each of header bytes 9..12
    size_t lines;
    uint32_t last_line;
};

class DeclaredSize : public ::testing::TestWithParam<size_case> {};

TEST_P(DeclaredSize, MaintainsTheLinesOfTheDeclaredRange) {
    const size_case c = GetParam();
    // The size doubles as the seed. These bytes are not a runnable program, which is fine because
    // the boot ends on entry to the kernel.
    loader_image image = image_of(deterministic_bytes(c.kernel_size, c.kernel_size));
    // The eight bytes take the upper value first, then the low four are replaced. For
    // UpperHalfIgnored the field becomes 00 01 00 00 01 01 01 01.
    bytes size_field(8, c.upper);
    set_le32(size_field, 0, c.declared_low);
    image.patch_stream(header_size_offset, size_field);
    const boot_report report = boot(image.file);

    ASSERT_EQ(report.end, outcome::kernel_entered) << report.wire;
    EXPECT_EQ(report.wire, handoff_transcript());
    const cache_log log = split_cache_ops(report, image);
    expect_line_pairs(log.kernel_range, lines_of(kernel_load_address, c.declared_low));
    // The table's own count and last address also check lines_of, which the comparison above takes
    // on trust.
    EXPECT_EQ(log.kernel_range.size(), 2 * c.lines);
    if (c.lines > 0) {
        EXPECT_EQ(log.kernel_range.back().address, c.last_line);
    }
}

// Lines are 32 bytes long: 33 bytes from 0x80001000 reach 0x80001020 and need a second line, 4096
// bytes fill 4096 / 32 = 128 lines, the last at 0x80001FE0, and 256 bytes fill 8, the last at
// 0x800010E0.
INSTANTIATE_TEST_SUITE_P(
    Table, DeclaredSize,
    ::testing::Values(size_case{"One", 1, 1, 0, 1, 0x80001000},
                      size_case{"ThirtyTwo", 32, 32, 0, 1, 0x80001000},
                      size_case{"ThirtyThree", 33, 33, 0, 2, 0x80001020},
                      size_case{"FourKiB", 4096, 4096, 0, 128, 0x80001FE0},
                      // Success after the five start bytes, nothing written.
                      size_case{"Zero", 64, 0, 0, 0, 0},
                      // 2^32 * 0x01010101 + 256: only the low word counts.
                      size_case{"UpperHalfIgnored", 256, 256, 1, 8, 0x800010E0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Memory discipline ---------------------------------------------------------

TEST(MemoryDiscipline, AfterStartupNothingStoresIntoTheMovedCopyOrTheSaveArea) {
    const loader_image& image = small_image();
    boot_setup setup;
    setup.config.guard_memory = true;
    setup.before = [&](board::board& b) {
        board::guard_regions regions = b.default_guard_regions();
        const uint32_t workspace = 4 * probability_cells(1, 2);
        // Keep the UART's THR; replace the RAM ranges.
        std::vector<board::address_range> writes;
        for (const board::address_range& r : regions.writes)
            if (r.begin >= uart_base)
                writes.push_back(r);
        // Ends below the argument save area, so a store there is reported as a violation at an
        // address above state_area and fails the address check in the loop.
        writes.push_back({image.state_area, image.stack_top - argument_save_area_size});
        writes.push_back({image.stack_top, image.stack_top + workspace});
        writes.push_back({kernel_load_address,
                          static_cast<uint32_t>(kernel_load_address + image.kernel.size())});
        regions.writes = writes;
        b.set_guard_regions(regions);
    };
    const boot_report report = boot(image.file, setup);
    ASSERT_EQ(report.end, outcome::kernel_entered);

    // Only startup's copy stores into [link_address, state_area), and the
    // guard does see it.
    EXPECT_FALSE(report.violations.empty());
    for (const auto& v : report.violations) {
        EXPECT_TRUE(v.write) << std::hex << "read at " << v.address << " pc " << v.pc;
        EXPECT_GE(v.pc, image.startup_begin) << std::hex << v.address;
        EXPECT_LT(v.pc, image.startup_end) << std::hex << v.address;
        EXPECT_GE(v.address, link_address);
        EXPECT_LT(v.address, image.state_area);
    }
    ASSERT_NE(report.lowest_stack_write, 0u);
    // The stack grows down and the depth includes the save area: a lowest write at stack_top -
    // 0x100 gives 256.
    const uint32_t depth = image.stack_top - report.lowest_stack_write;
    EXPECT_LT(depth, 512u);
    RecordProperty("peak_stack_bytes", static_cast<int>(depth));
}

// --- A kernel of real size -------------------------------------------------------

TEST(LargeBoot, TwelveMegabyteKernelBootsBitExact) {
    const bytes kernel = padded_test_kernel(12 * 1024 * 1024);
    // Built directly, since image_of would hold the 12 MiB kernel and its image in the cache until
    // the test binary ends.
    const loader_image image = build_loader_image(kernel);
    bool same = false;
    boot_setup setup;
    setup.config.run_kernel = true;
    setup.args[1] = 0x1234;
    setup.after = [&](board::board& b) {
        // This runs after the kernel has halted, so the comparison also requires that the kernel
        // left its own image unchanged.
        same = b.read(kernel_load_address, kernel.size()) == kernel;
    };
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::kernel_halted) << report.wire;
    EXPECT_TRUE(same);
    const tkernel::kernel_report got = tkernel::parse_report(report.wire);
    EXPECT_EQ(got.a[1], 0x1234u);
    EXPECT_EQ(got.length, kernel.size());
    EXPECT_EQ(got.sum, tkernel::checksum(kernel));
    std::printf("12 MiB kernel: %llu instructions to the kernel, %.2f s on the board\n",
                static_cast<unsigned long long>(report.instructions_to_kernel), report.wall_seconds);
}

} // namespace
} // namespace boot_test
