// Start-up on the emulated board: the CP0 writes, the copy to link_address
// with the RAM behind the image, and an entry at link_address itself.
#include <gtest/gtest.h>

#include "boot/layout.h"
#include "host/little_endian.h"
#include "host/loader_transcripts.h"
#include "tests/boot/boot_checks.h"
#include "tests/boot/boot_image.h"
#include "tests/support/startup_status.h"

namespace boot_test {
namespace {

using namespace brimlet;
using host::handoff_transcript;

using test_support::status_case;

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
    const expected_write expected[] = {{18, 0}, {19, 0}, {13, 0},
                                       {12, GetParam().after_startup}, {9, 0}, {11, 0}};
    ASSERT_EQ(report.cp0_writes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(report.cp0_writes[i].reg, expected[i].reg) << "write " << i;
        EXPECT_EQ(report.cp0_writes[i].select, 0u) << "write " << i;
        EXPECT_EQ(report.cp0_writes[i].value, expected[i].value) << "write " << i;
        EXPECT_GE(report.cp0_writes[i].pc, small_image().startup_begin);
        EXPECT_LT(report.cp0_writes[i].pc, small_image().startup_end);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StartupStatus, ::testing::ValuesIn(test_support::startup_status_cases));

TEST(Startup, CopiesImageAndTheRamBehindItUpToStateArea) {
    const loader_image& image = small_image();
    const uint32_t copy_length = image.state_area - link_address;
    const uint32_t raw_length = image.raw.size();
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
    host::set_le32_at(file, 24, link_address); // e_entry
    host::set_le32_at(file, 52 + 8, link_address); // p_vaddr
    host::set_le32_at(file, 52 + 12, link_address); // p_paddr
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
    EXPECT_EQ(report.cache_ops.size(), 2 * lines_of(kernel_load_address, image.kernel.size()).size());
}

} // namespace
} // namespace boot_test
