// Damaged streams and noise, decoded here and by the LZMA SDK's own decoder:
// the same outcome, and wherever the SDK writes a byte, the binding must
// have written the same one.  The SDK stops short of the binding only near
// the end of the window (it refuses a symbol it cannot see whole), so its
// output is compared as far as it goes.  liblzma, the other reference,
// refuses such streams, so only this one can judge what the decoder makes
// of them.
#include <gtest/gtest.h>

#include "host/files.h"
#include "loader/stream_header.h"
#include "tests/lzma/decode_harness.h"
#include "tests/lzma/sdk_reference.h"
#include "tests/support/build_paths.h"

namespace lzma_test {
namespace {

using bytes = std::vector<uint8_t>;

void expect_same_as_sdk(const bytes& stream, const std::string& what) {
    const binding_run ours = run_binding_on_stream(stream, false);
    EXPECT_EQ(disagreement(ours, run_sdk_on_stream(stream)), "") << what;
    EXPECT_TRUE(ours.output_guards_intact && ours.workspace_guards_intact) << what;
}

struct damage_case {
    const char* sample;
    const char* variant;
    int rounds; // fewer where a run costs more
};

class Damaged : public testing::TestWithParam<damage_case> {};

// One to three bytes of the range-coded data changed, at spots and to values
// from a fixed sequence.  The first start byte stays 0: the SDK refuses any
// other, which the binding does not test.
TEST_P(Damaged, WritesWhatTheSdkWrites) {
    const damage_case& c = GetParam();
    const std::string samples = test_support::built("tests/lzma/samples/") + c.sample;
    const bytes plain = brimlet::host::read_whole_file(samples + ".bin", "sample");
    const bytes stream = with_declared_size(
        brimlet::host::read_whole_file(samples + "." + c.variant + ".lzma", "stream"), plain.size());
    const size_t data = stream.size() - brimlet::stream_header_size;
    ASSERT_GT(data, 16u);
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < c.rounds; ++round) {
        bytes damaged = stream;
        for (uint32_t changes = 1 + next() % 3; changes != 0; --changes)
            damaged[brimlet::stream_header_size + 1 + next() % (data - 1)] ^= uint8_t(1 + next() % 255);
        expect_same_as_sdk(damaged, "round " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Damaged,
                         testing::Values(damage_case{"mixed", "sdk", 60}, damage_case{"text", "sdk", 200},
                                         damage_case{"mixed", "sdk-lc0lp0pb0", 60},
                                         damage_case{"text", "sdk-lc8lp4pb4", 20},
                                         damage_case{"mixed", "xz", 60}),
                         [](const testing::TestParamInfo<damage_case>& info) {
                             std::string name = std::string(info.param.sample) + "_" + info.param.variant;
                             for (char& ch : name)
                                 if (!std::isalnum(uint8_t(ch)))
                                     ch = '_';
                             return name;
                         });

// Windows of nothing but noise, under properties of every pb and a few lc
// and lp (larger ones only cost time: their coders are used the same way).
TEST(Noise, WritesWhatTheSdkWrites) {
    uint32_t seed = 777;
    for (int round = 0; round < 2000; ++round) {
        seed = seed * 1103515245u + 12345u;
        const stream_properties split{(seed >> 8) % 4, (seed >> 12) % 3, (seed >> 16) % 5};
        const uint8_t properties = split.byte();
        bytes window(5 + (seed >> 4) % 600);
        for (uint8_t& b : window) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        window[0] = 0;
        expect_same_as_sdk(with_header(properties, 1 << 16, 4000, window),
                           "round " + std::to_string(round));
    }
}

} // namespace
} // namespace lzma_test
