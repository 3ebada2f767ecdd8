// Streams written by encoders no one here wrote, made at build time from
// deterministic inputs: the SDK's lzma_alone (the image's settings, other
// properties, with an end marker) and xz-utils' LZMA-alone writer (its
// default and other properties).  Each must decode to its input exactly,
// and both references, liblzma and the SDK's decoder, must agree.
#include <gtest/gtest.h>

#include "host/files.h"
#include "loader/stream_header.h"
#include "tests/lzma/decode_harness.h"
#include "tests/lzma/sdk_reference.h"
#include "tests/support/build_paths.h"

namespace lzma_test {
namespace {

using bytes = std::vector<uint8_t>;

const char* const sample_names[] = {"empty", "one-byte", "text", "mixed"};

// Streams whose header carries the exact size.
const char* const sized_variants[] = {"sdk", "sdk-lc0lp0pb0", "sdk-lc2lp1pb3", "sdk-lc8lp4pb4"};
// Streams whose header says "size unknown" and that end with a marker.
const char* const marked_variants[] = {"sdk-eos", "xz", "xz-lc0lp2pb0", "xz-lc4lp0pb4"};

std::string sample_path(const std::string& file) { return test_support::built("tests/lzma/samples/" + file); }
bytes sample(const std::string& name) { return brimlet::host::read_whole_file(sample_path(name + ".bin"), "sample"); }
bytes stream(const std::string& name, const std::string& variant) {
    return brimlet::host::read_whole_file(sample_path(name + "." + variant + ".lzma"), "stream");
}

void expect_liblzma_agrees(const bytes& s, const binding_run& run) {
    const reference_run strict = run_liblzma(s);
    EXPECT_EQ(strict.success, run.result == decode_success);
    EXPECT_TRUE(strict.output == run.output) << "liblzma's output differs";
}

void expect_sdk_agrees(const bytes& s, const binding_run& run) {
    EXPECT_EQ(disagreement(run, run_sdk_on_stream(s)), "");
}

using sample_case = std::tuple<const char*, const char*>;
std::string case_name(const testing::TestParamInfo<sample_case>& info) {
    std::string name = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
    for (char& c : name)
        if (!std::isalnum(uint8_t(c)))
            c = '_';
    return name;
}

class SizedStreams : public testing::TestWithParam<sample_case> {};

TEST_P(SizedStreams, DecodeToTheInput) {
    const auto [name, variant] = GetParam();
    const bytes plain = sample(name);
    const bytes s = stream(name, variant);
    ASSERT_EQ(declared_size(s), plain.size());

    const binding_run run = run_binding_on_stream(s);
    EXPECT_EQ(run.result, decode_success);
    EXPECT_TRUE(run.output == plain) << "output differs from the input";
    EXPECT_TRUE(run.output_guards_intact && run.workspace_guards_intact);
    // liblzma does not take .lzma files with lc + lp above 4 for its format.
    const uint32_t properties = s.at(brimlet::header_properties_offset);
    if (properties % 9 + properties / 9 % 5 <= 4)
        expect_liblzma_agrees(s, run);
    expect_sdk_agrees(s, run);
}

INSTANTIATE_TEST_SUITE_P(Samples, SizedStreams,
                         testing::Combine(testing::ValuesIn(sample_names), testing::ValuesIn(sized_variants)),
                         case_name);

class MarkedStreams : public testing::TestWithParam<sample_case> {};

TEST_P(MarkedStreams, ExactSizeStopsBeforeTheMarker) {
    const auto [name, variant] = GetParam();
    const bytes plain = sample(name);
    const bytes original = stream(name, variant);
    ASSERT_EQ(declared_size(original), ~uint64_t(0)) << "expected the size-unknown header";

    const bytes exact = with_declared_size(original, plain.size());
    const binding_run run = run_binding_on_stream(exact);
    EXPECT_EQ(run.result, decode_success);
    EXPECT_TRUE(run.output == plain) << "output differs from the input";
    EXPECT_TRUE(run.output_guards_intact && run.workspace_guards_intact);
    expect_liblzma_agrees(exact, run);
    expect_sdk_agrees(exact, run);

    // liblzma also reads the stream as written, to its marker.
    const reference_run strict = run_liblzma(original);
    EXPECT_TRUE(strict.success);
    EXPECT_TRUE(strict.output == plain);
}

TEST_P(MarkedStreams, LargerSizeEndsAtTheMarker) {
    const auto [name, variant] = GetParam();
    const bytes plain = sample(name);
    const uint32_t room = 1000;
    const bytes larger = with_declared_size(stream(name, variant), plain.size() + room);
    const binding_run run = run_binding_on_stream(larger);
    EXPECT_EQ(run.result, decode_success);
    bytes expected = plain;
    expected.resize(plain.size() + room, output_fill);
    EXPECT_TRUE(run.output == expected) << "the data, then the rest of the window untouched";
    EXPECT_TRUE(run.output_guards_intact && run.workspace_guards_intact);
    expect_sdk_agrees(larger, run);
}

INSTANTIATE_TEST_SUITE_P(Samples, MarkedStreams,
                         testing::Combine(testing::ValuesIn(sample_names), testing::ValuesIn(marked_variants)),
                         case_name);

// The image's own setting, with the first range-coder byte changed.
TEST(SdkStream, FirstRangeCoderByteIsNotLookedAt) {
    const bytes plain = sample("mixed");
    for (uint8_t first : {0x01, 0x80, 0xFF}) {
        bytes s = stream("mixed", "sdk");
        ASSERT_EQ(s.at(brimlet::stream_header_size), 0x00);
        s[brimlet::stream_header_size] = first;
        const binding_run run = run_binding_on_stream(s);
        EXPECT_EQ(run.result, decode_success) << "first byte " << int(first);
        EXPECT_TRUE(run.output == plain) << "first byte " << int(first);
        expect_sdk_agrees(s, run);
    }
}

} // namespace
} // namespace lzma_test
