// Good boots of real images: the hand-off with the boot arguments, the
// stack and the kernel in place, the test kernel's own report, and the
// cache maintenance of start-up and of the kernel's range.
#include <gtest/gtest.h>

#include "boot/layout.h"
#include "boot/loader_state.h"
#include "host/loader_transcripts.h"
#include "loader/stream_header.h"
#include "tests/boot/boot_checks.h"
#include "tests/boot/boot_image.h"
#include "tkernel/report.h"

namespace boot_test {
namespace {

using namespace brimlet;
using host::handoff_transcript;

// Status as the board's boot monitor leaves it, and what startup makes of it.
constexpr uint32_t monitor_status = 0x00400004;
// Against monitor_status, bit 2 (ERL) is cleared and bit 28 (CU0) is set, while bit 22 (BEV) stays
// as the monitor left it.
constexpr uint32_t status_after_startup = 0x10400000;

// The array is wrapped in a struct because a bare array cannot be a test parameter, which has to
// be copyable.
struct kernel_args {
    uint32_t a[4];
};

class GoodBoot : public ::testing::TestWithParam<kernel_args> {};

TEST_P(GoodBoot, HandsOffWithArgumentsStackAndKernelInPlace) {
    const loader_image& image = small_image();
    boot_setup setup;
    std::copy(GetParam().a, GetParam().a + 4, setup.args);
    bytes unpacked;
    setup.before = plant_stale_state;
    setup.after = [&](board::board& b) {
        unpacked = b.read(kernel_load_address, image.kernel.size());
    };
    const boot_report report = boot(image.file, setup);

    // Without run_kernel the boot ends on reaching the kernel's first instruction, so the
    // registers below are those the kernel would start with.
    ASSERT_EQ(report.end, outcome::kernel_entered) << report.wire;
    EXPECT_EQ(report.wire, handoff_transcript());
    EXPECT_EQ(report.pc, kernel_load_address);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(report.a[i], GetParam().a[i]) << "a" << i;
    // Under the o32 calling convention a callee may store a0 to a3 just above its incoming sp. The
    // loader therefore hands over sp below that area and not stack_top itself.
    EXPECT_EQ(report.sp, image.stack_top - argument_save_area_size);
    EXPECT_EQ(report.status, status_after_startup);
    EXPECT_EQ(unpacked, image.kernel);

    const uint32_t* s = report.state;
    // Even after a complete decode these two words describe the whole data after the header: they
    // record where it starts and how long it is, not the progress through it.
    EXPECT_EQ(s[word_input_remaining], image.stream.size() - stream_header_size);
    EXPECT_EQ(s[word_input_cursor], image.stream_start + stream_header_size);
    EXPECT_EQ(s[word_lc], 1u);
    EXPECT_EQ(s[word_lp], 2u);
    EXPECT_EQ(s[word_pb], 2u);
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
    // The kernel now runs on to its own halt, so the end to expect is kernel_halted and the values
    // are checked from the receiving side.
    setup.config.run_kernel = true;
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::kernel_halted) << report.wire;
    // Loader and kernel print on the same wire. The loader's text must come first and complete;
    // what the kernel reports follows it.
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
    // Nothing may fall outside the two groups, or the pair checks below would miss it.
    EXPECT_TRUE(log.other.empty());
    expect_line_pairs(log.startup, lines_of(link_address, image.state_area - link_address));
    expect_line_pairs(log.kernel_range, lines_of(kernel_load_address, image.kernel.size()));
    // Start-up's loop is over before the kernel's range is touched.
    ASSERT_FALSE(log.kernel_range.empty());
    // The ends of the full log are compared with the ends of the two groups: the first operation
    // comes from start-up's loop and the last from the kernel's range. Both front() and back()
    // need entries to be there.
    EXPECT_EQ(report.cache_ops.back().pc, log.kernel_range.back().pc);
    EXPECT_EQ(report.cache_ops.front().pc, log.startup.front().pc);
}

} // namespace
} // namespace boot_test
