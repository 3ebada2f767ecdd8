// Where a whole boot stores, under the board's memory guard, and how deep
// its stack goes.
#include <gtest/gtest.h>

#include "boot/layout.h"
#include "console/uart.h"
#include "loader/lzma_binding.h"
#include "tests/boot/boot_image.h"

namespace boot_test {
namespace {

using namespace brimlet;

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
    const uint32_t depth = image.stack_top - report.lowest_stack_write;
    EXPECT_LT(depth, 512u);
    RecordProperty("peak_stack_bytes", static_cast<int>(depth));
}

} // namespace
} // namespace boot_test
