// Status as the boot monitor may leave it, and as start-up's write leaves
// it: CU0 set, the low five bits (IE, EXL, ERL, KSU) cleared, the rest
// kept.  The board tests run it through the mini loader, the boot tests
// through the real start-up.
#ifndef BRIMLET_TESTS_SUPPORT_STARTUP_STATUS_H
#define BRIMLET_TESTS_SUPPORT_STARTUP_STATUS_H

#include <cstdint>

namespace test_support {

struct status_case {
    uint32_t at_entry;
    uint32_t after_startup;
};

inline constexpr status_case startup_status_cases[] = {
    {0x0040FF07, 0x1040FF00},
    {0x00000000, 0x10000000},
    {0xFFFFFFFF, 0xFFFFFFE0},
    {0x10400004, 0x10400000},
};

} // namespace test_support

#endif
