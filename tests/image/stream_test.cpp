// The LZMA stream the image carries, checked with decoders written
// elsewhere: liblzma (lzma_alone_decoder), xz and the SDK's lzma_alone.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <sstream>

#include "boot/layout.h"
#include "host/elf.h"
#include "host/little_endian.h"
#include "loader/stream_header.h"
#include "tests/support/harness.h"

namespace image_test {

using namespace test_support;
using brimlet::host::le32_at;
using brimlet::host::le64_at;

namespace {

// Like a kernel: a lead-in of zero words, repeated code-like words, noise.
bytes kernel_like(size_t size) {
    bytes k(size, 0);
    bytes noise = random_bytes(size, 7);
    for (size_t i = 1024; i < size; ++i)
        k[i] = (i / 512) % 3 == 0 ? noise[i] : static_cast<uint8_t>(0x24 + (i % 16) * (i % 7));
    return k;
}

struct decoded {
    lzma_ret result;
    bytes output;
    size_t input_left;
};

// Room for more than the kernel, so a decoder that would run on is seen.
decoded decode_with_liblzma(const bytes& stream, size_t expected_size) {
    lzma_stream s = LZMA_STREAM_INIT;
    decoded d{lzma_alone_decoder(&s, UINT64_MAX), bytes(expected_size + 64), 0};
    if (d.result != LZMA_OK)
        return d;
    s.next_in = stream.data();
    s.avail_in = stream.size();
    s.next_out = d.output.data();
    s.avail_out = d.output.size();
    do
        d.result = lzma_code(&s, LZMA_FINISH);
    while (d.result == LZMA_OK);
    d.output.resize(s.total_out);
    d.input_left = s.avail_in;
    lzma_end(&s);
    return d;
}

// The stream as it lies in the image file, found through the loader's link.
bytes stream_in_image(const built_image& built) {
    const auto loader = brimlet::host::elf_file::read(built.keep_dir + "/loader.elf", "loader.elf");
    uint32_t start = loader.symbol("stream_start") - brimlet::link_address;
    uint32_t end = loader.symbol("image_end") - brimlet::link_address;
    return bytes(built.image.begin() + 0x1000 + start, built.image.begin() + 0x1000 + end);
}

TEST(image_stream, decodes_to_exactly_the_kernel_with_no_input_left) {
    temp_dir dir;
    built_image built = build_image(dir, kernel_like(6000));
    ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
    bytes stream = stream_in_image(built);
    EXPECT_EQ(stream, read_file(built.keep_dir + "/stream.lzma"));

    // 6D, 2 MiB, the exact size in 64 bits, then the range coder's first
    // byte, which is always 0.
    ASSERT_GT(stream.size(), brimlet::stream_header_size);
    EXPECT_EQ(stream[0], 0x6D);
    EXPECT_EQ(le32_at(stream, 1), 0x200000u);
    EXPECT_EQ(le64_at(stream, 5), built.kernel.size());
    EXPECT_EQ(stream[13], 0);

    decoded d = decode_with_liblzma(stream, built.kernel.size());
    EXPECT_EQ(d.result, LZMA_STREAM_END);
    EXPECT_EQ(d.input_left, 0u);
    EXPECT_TRUE(d.output == built.kernel);

    std::string path = dir / "stream.lzma";
    write_file(path, stream);
    run_result xz = run({"xz", "--format=lzma", "--decompress", "--stdout", path});
    EXPECT_EQ(xz.exit_code, 0) << xz.err;
    EXPECT_TRUE(xz.out == std::string(built.kernel.begin(), built.kernel.end()));

    // No end marker: told that the size is unknown, a decoder must find one
    // and instead runs out of input after the kernel.
    bytes size_unknown = stream;
    std::fill(size_unknown.begin() + 5, size_unknown.begin() + 13, 0xFF);
    decoded run_on = decode_with_liblzma(size_unknown, built.kernel.size());
    EXPECT_NE(run_on.result, LZMA_STREAM_END);
    EXPECT_EQ(run_on.output.size(), built.kernel.size());

    // Complete flush, nothing trimmed: every byte is needed.
    bytes short_stream(stream.begin(), stream.end() - 1);
    EXPECT_NE(decode_with_liblzma(short_stream, built.kernel.size()).result, LZMA_STREAM_END);
}

// The compress tool on its own writes the stream the image carries.
TEST(image_stream, compress_tool_writes_the_same_stream) {
    temp_dir dir;
    built_image built = build_image(dir, kernel_like(5000));
    ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
    run_result r = run({compress_tool(), built.kernel_path, dir / "alone.lzma"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "alone.lzma"), stream_in_image(built));
}

// The test-only properties, through the whole image build; the SDK's own
// lzma_alone decodes every one (liblzma refuses lc + lp above 4).
class test_properties : public ::testing::TestWithParam<int> {};

TEST_P(test_properties, image_carries_a_stream_with_that_byte_that_decodes) {
    const int properties = GetParam();
    temp_dir dir;
    built_image built = build_image(dir, kernel_like(4000),
                                    {"--test-properties", std::to_string(properties)});
    ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
    bytes stream = stream_in_image(built);
    EXPECT_EQ(stream.at(0), properties);
    EXPECT_EQ(le32_at(stream, 1), 0x200000u);
    EXPECT_EQ(le64_at(stream, 5), built.kernel.size());

    std::string in = dir / "in.lzma", out = dir / "out.bin";
    write_file(in, stream);
    run_result r = run({"lzma_alone", "d", in, out});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(read_file(out) == built.kernel);
}

INSTANTIATE_TEST_SUITE_P(image_stream, test_properties, ::testing::Values(0, 8, 9, 44, 45, 224));

// Progress goes to stderr as one rewritten line, one update per new value.
TEST(image_stream, progress_into_a_log_is_a_line_per_tenth_ending_at_100) {
    temp_dir dir;
    write_file(dir / "kernel.bin", kernel_like(3 << 20));
    run_result r = run({compress_tool(), dir / "kernel.bin", dir / "kernel.lzma"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no terminal, so no line rewriting";
    std::istringstream updates(r.err);
    std::vector<int> shown;
    for (std::string update; std::getline(updates, update);) {
        ASSERT_EQ(update.rfind("Compressing: ", 0), 0u) << update;
        shown.push_back(std::stoi(update.substr(13)));
    }
    ASSERT_GE(shown.size(), 3u) << r.err;
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1], shown[i]);
    for (int percent : shown)
        EXPECT_EQ(percent % 10, 0);
    EXPECT_EQ(shown.back(), 100);
}

} // namespace
} // namespace image_test
