// The kernel's cache range follows the size the header declares.
#include <gtest/gtest.h>

#include "boot/layout.h"
#include "host/little_endian.h"
#include "host/loader_transcripts.h"
#include "loader/stream_header.h"
#include "tests/boot/boot_checks.h"
#include "tests/boot/boot_image.h"

namespace boot_test {
namespace {

using namespace brimlet;
using host::handoff_transcript;

// Each row builds a kernel of kernel_size bytes and then overwrites the size field in its header,
// so the length really packed and the length declared can differ. The expectations follow
// declared_low; last_line is not looked at when lines is 0.
struct size_case {
    const char* name;
    uint32_t kernel_size;
    uint32_t declared_low;  // header bytes 5..8 as patched, or kernel_size
    uint8_t upper;          // value for each of header bytes 9..12
    size_t lines;
    uint32_t last_line;
};

class DeclaredSize : public ::testing::TestWithParam<size_case> {};

TEST_P(DeclaredSize, MaintainsTheLinesOfTheDeclaredRange) {
    const size_case c = GetParam();
    loader_image image = image_of(deterministic_bytes(c.kernel_size, c.kernel_size));
    // All eight bytes start as c.upper and the low four are then overwritten: declared_low 256
    // with upper 1 gives 00 01 00 00 01 01 01 01.
    bytes size_field(8, c.upper);
    host::set_le32_at(size_field, 0, c.declared_low);
    image.patch_stream(header_size_offset, size_field);
    const boot_report report = boot(image.file);

    ASSERT_EQ(report.end, outcome::kernel_entered) << report.wire;
    EXPECT_EQ(report.wire, handoff_transcript());
    const cache_log log = split_cache_ops(report, image);
    expect_line_pairs(log.kernel_range, lines_of(kernel_load_address, c.declared_low));
    // Each line is maintained by a pair of operations. For 33 bytes from 0x80001000 the lines are
    // 0x80001000 and 0x80001020, so four entries are expected.
    EXPECT_EQ(log.kernel_range.size(), 2 * c.lines);
    // The Zero row leaves an empty log, and back() on an empty vector is undefined.
    if (c.lines > 0) {
        EXPECT_EQ(log.kernel_range.back().address, c.last_line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeclaredSize,
    ::testing::Values(size_case{"One", 1, 1, 0, 1, 0x80001000},
                      size_case{"ThirtyTwo", 32, 32, 0, 1, 0x80001000},
                      size_case{"ThirtyThree", 33, 33, 0, 2, 0x80001020},
                      size_case{"FourKiB", 4096, 4096, 0, 128, 0x80001FE0},
                      // Success after the five start bytes, nothing written.
                      size_case{"Zero", 64, 0, 0, 0, 0},
                      // 2^32 * 0x01010101 + 256: only the low word counts.
                      size_case{"UpperHalfIgnored", 256, 256, 1, 8, 0x800010E0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace boot_test
