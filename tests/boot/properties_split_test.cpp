// The properties byte split into lc, lp and pb, across its whole range.
#include <gtest/gtest.h>

#include "boot/layout.h"
#include "boot/loader_state.h"
#include "host/loader_transcripts.h"
#include "tests/boot/boot_image.h"

namespace boot_test {
namespace {

using namespace brimlet;
using host::handoff_transcript;

// The byte is (pb * 5 + lp) * 9 + lc. So 44 = 4 * 9 + 8 gives lp 4 and lc 8, and 45 = 5 * 9 gives
// pb 1 with the other two at zero.
struct split_case {
    uint32_t properties, lc, lp, pb;
};

class PropertiesSplit : public ::testing::TestWithParam<split_case> {};

TEST_P(PropertiesSplit, StoredAndDecoded) {
    const split_case c = GetParam();
    const loader_image& image =
        image_of(test_kernel(), {"--test-properties", std::to_string(c.properties)});
    // Makes sure the option reached the stream; otherwise a row would only test the default byte.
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

// The rows sit where a digit carries: 8 to 9 wraps lc into lp, 44 to 45 wraps both into pb, and
// 224 has all three at their largest.
INSTANTIATE_TEST_SUITE_P(Table, PropertiesSplit,
                         ::testing::Values(split_case{0, 0, 0, 0}, split_case{8, 8, 0, 0},
                                           split_case{9, 0, 1, 0}, split_case{44, 8, 4, 0},
                                           split_case{45, 0, 0, 1}, split_case{224, 8, 4, 4}));

} // namespace
} // namespace boot_test
