// What several whole-boot tests look for in a boot's report: the cache
// operations by who issued them, and the pairs of them for each line; and
// stale loader_state planted before a boot.
#ifndef BRIMLET_TESTS_BOOT_BOOT_CHECKS_H
#define BRIMLET_TESTS_BOOT_BOOT_CHECKS_H

#include <cstdint>
#include <vector>

#include "tests/boot/boot_image.h"

namespace boot_test {

// The cache operations split by who issued them.
struct cache_log {
    std::vector<cache_op> startup, kernel_range, other;
};

cache_log split_cache_ops(const boot_report& report, const loader_image& image);

// Each line: write back and invalidate the D-line, then invalidate the I-line.
void expect_line_pairs(const std::vector<cache_op>& ops, const std::vector<uint32_t>& lines);

// Garbage in loader_state before the boot: startup must clear it.
void plant_stale_state(brimlet::board::board& b);

} // namespace boot_test

#endif
