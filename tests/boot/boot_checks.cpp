/*
 * Sorts a finished boot's cache operations by the address of the issuing instruction, compares
 * such a group with the expected lines, and dirties loader_state before a boot.
 */
#include "tests/boot/boot_checks.h"

#include <gtest/gtest.h>

#include "boot/layout.h"
#include "boot/loader_state.h"
#include "boot/processor.h"

namespace boot_test {

using namespace brimlet;

cache_log split_cache_ops(const boot_report& report, const loader_image& image) {
    cache_log log;
    for (const cache_op& op : report.cache_ops) {
        // A startup entered at link_address issues its operations from inside the second range, so
        // they would be counted as kernel_range.
        if (op.pc >= image.startup_begin && op.pc < image.startup_end)
            log.startup.push_back(op);
        else if (op.pc >= link_address && op.pc < image.code_end)
            log.kernel_range.push_back(op);
        else
            log.other.push_back(op);
    }
    return log;
}

void expect_line_pairs(const std::vector<cache_op>& ops, const std::vector<uint32_t>& lines) {
    // Two operations per line; a mismatch ends this helper before the loop can index past ops.
    ASSERT_EQ(ops.size(), 2 * lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(ops[2 * i].op, cache_hit_writeback_inv_d) << "line " << i;
        EXPECT_EQ(ops[2 * i].address, lines[i]) << "line " << i;
        EXPECT_EQ(ops[2 * i + 1].op, cache_hit_invalidate_i) << "line " << i;
        EXPECT_EQ(ops[2 * i + 1].address, lines[i]) << "line " << i;
    }
}

void plant_stale_state(board::board& b) {
    for (uint32_t w = 0; w < loader_state_words; ++w)
        b.write_word(b.state_area() + 4 * w, 0xDEAD0000u + w);
}

} // namespace boot_test
