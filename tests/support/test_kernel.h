// The test kernel as the build made it, for tests that boot it or pad it.
#ifndef BRIMLET_TESTS_SUPPORT_TEST_KERNEL_H
#define BRIMLET_TESTS_SUPPORT_TEST_KERNEL_H

#include <cstdint>
#include <vector>

namespace test_support {

// Read once.
const std::vector<uint8_t>& built_test_kernel();

} // namespace test_support

#endif
