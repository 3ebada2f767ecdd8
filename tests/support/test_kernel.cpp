/*
 * Reads the built test kernel on the first call and hands each caller the same bytes.
 */
#include "tests/support/test_kernel.h"

#include "tests/support/build_paths.h"
#include "tkernel/report.h"

namespace test_support {

const std::vector<uint8_t>& built_test_kernel() {
    static const std::vector<uint8_t> kernel = brimlet::tkernel::read_kernel_file(test_kernel_file());
    return kernel;
}

} // namespace test_support
