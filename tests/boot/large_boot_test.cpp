// A kernel of real size: 12 MiB unpacked bit-exact and entered.
#include <gtest/gtest.h>

#include <cstdio>

#include "boot/layout.h"
#include "tests/boot/boot_image.h"
#include "tkernel/report.h"

namespace boot_test {
namespace {

using namespace brimlet;

TEST(LargeBoot, TwelveMegabyteKernelBootsBitExact) {
    const bytes kernel = padded_test_kernel(12 * 1024 * 1024);
    // Built directly and held by value, where the smaller boots go through image_of.
    const loader_image image = build_loader_image(kernel);
    bool same = false;
    boot_setup setup;
    setup.config.run_kernel = true;
    setup.args[1] = 0x1234;
    // The 12 MiB read back are compared inside the hook, so only the verdict outlives it.
    setup.after = [&](board::board& b) {
        same = b.read(kernel_load_address, kernel.size()) == kernel;
    };
    const boot_report report = boot(image.file, setup);

    ASSERT_EQ(report.end, outcome::kernel_halted) << report.wire;
    EXPECT_TRUE(same);
    const tkernel::kernel_report got = tkernel::parse_report(report.wire);
    EXPECT_EQ(got.a[1], 0x1234u);
    EXPECT_EQ(got.length, kernel.size());
    // The length and sum come from the kernel's own report and back up the comparison above, which
    // looks at the same bytes from the host's side.
    EXPECT_EQ(got.sum, tkernel::checksum(kernel));
    std::printf("12 MiB kernel: %llu instructions to the kernel, %.2f s on the board\n",
                static_cast<unsigned long long>(report.instructions_to_kernel), report.wall_seconds);
}

} // namespace
} // namespace boot_test
