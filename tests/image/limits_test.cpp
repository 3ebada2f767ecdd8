// The size limits at their edges: a kernel and a raw image of exactly
// 33,550,336 bytes are built, one byte more is refused.  These are the only
// image tests with large files.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <map>

#include "boot/layout.h"
#include "host/little_endian.h"
#include "tests/support/harness.h"

namespace image_test {

using namespace test_support;

namespace {

constexpr uint32_t limit = brimlet::max_raw_image_size;

TEST(image_limits, kernel_of_the_largest_size_is_built_and_decodes) {
    temp_dir dir;
    bytes kernel(brimlet::max_kernel_size, 0);
    kernel[0] = 1; // a kernel is not all zeros; this catches an offset slip
    kernel.back() = 2;
    built_image built = build_image(dir, kernel);
    ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
    bytes stream = read_file(built.keep_dir + "/stream.lzma");
    EXPECT_EQ(brimlet::host::le64_at(stream, 5), brimlet::max_kernel_size);

    lzma_stream s = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_alone_decoder(&s, UINT64_MAX), LZMA_OK);
    bytes out(kernel.size() + 64);
    s.next_in = stream.data();
    s.avail_in = stream.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    lzma_ret r;
    do
        r = lzma_code(&s, LZMA_FINISH);
    while (r == LZMA_OK);
    EXPECT_EQ(r, LZMA_STREAM_END);
    EXPECT_EQ(s.total_out, kernel.size());
    lzma_end(&s);
    out.resize(kernel.size());
    EXPECT_TRUE(out == kernel);
}

// Random kernels whose streams have each length modulo 4, since with the
// code and texts a multiple of 4 that sets L modulo 4.
std::map<uint32_t, bytes> kernels_by_stream_remainder(const temp_dir& dir) {
    std::map<uint32_t, bytes> found;
    for (uint32_t size = 2000; found.size() < 4 && size < 2032; ++size) {
        bytes kernel = random_bytes(size, size);
        write_file(dir / "k.bin", kernel);
        run_result r = run({compress_tool(), dir / "k.bin", dir / "k.lzma"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        found.emplace(read_file(dir / "k.lzma").size() % 4, kernel);
    }
    EXPECT_EQ(found.size(), 4u);
    return found;
}

// The padding that brings this kernel's raw image to `target` bytes: one
// trial build shows the length the padding is added to.
uint32_t padding_for(const bytes& kernel, uint32_t target) {
    temp_dir dir;
    const uint32_t trial_padding = 4;
    built_image built = build_image(dir, kernel, {}, padded_stub_loader(dir, trial_padding));
    EXPECT_EQ(built.result.exit_code, 0) << built.result.err;
    uint32_t trial_length = static_cast<uint32_t>(read_file(built.keep_dir + "/loader.bin").size());
    EXPECT_EQ((target - trial_length) % 4, 0u) << "texts grow in steps of 4";
    return trial_padding + (target - trial_length);
}

// The loader's link script has the same check as a last line of defence;
// `stream` linked by hand with the loader shows it.
run_result link_by_hand(const temp_dir& dir, const std::string& loader, const bytes& stream) {
    write_file(dir / "stream.lzma", stream);
    run_options in_dir;
    in_dir.directory = dir.path();
    run_result r = run({cross_prefix() + "objcopy", "-I", "binary", "-O", "elf32-tradlittlemips", "-B", "mips",
                        "--rename-section", ".data=.stream,alloc,load,readonly,data,contents", "stream.lzma",
                        "stream.o"},
                       in_dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return run({cross_prefix() + "ld", "-T", loader_script(), "--gc-sections", "-o", dir / "loader.elf", loader,
                dir / "stream.o"});
}

TEST(image_limits, raw_image_of_the_largest_size_is_built_one_byte_more_is_refused) {
    temp_dir scratch;
    std::map<uint32_t, bytes> kernels = kernels_by_stream_remainder(scratch);
    ASSERT_EQ(kernels.size(), 4u);
    static_assert(limit % 4 == 0, "the largest image needs a stream whose length is a multiple of 4");

    {
        temp_dir dir;
        const std::string loader = padded_stub_loader(dir, padding_for(kernels[0], limit));
        built_image built = build_image(dir, kernels[0], {}, loader);
        ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
        EXPECT_EQ(read_file(built.keep_dir + "/loader.bin").size(), limit);
        EXPECT_EQ(built.image.size(), 0x1000 + limit + 412);
    }
    {
        // Refused by the tool before the link, with the sizes.
        temp_dir dir;
        const std::string loader = padded_stub_loader(dir, padding_for(kernels[1], limit + 1));
        built_image built = build_image(dir, kernels[1], {}, loader);
        EXPECT_EQ(built.result.exit_code, 1);
        const uint64_t stream_size = read_file(built.keep_dir + "/stream.lzma").size();
        EXPECT_NE(built.result.err.find("raw image would be 33550337 bytes (loader " +
                                        std::to_string(limit + 1 - stream_size) + ", stream " +
                                        std::to_string(stream_size) + "); at most 33550336"),
                  std::string::npos)
            << built.result.err;
        EXPECT_EQ(built.result.err.find("too large to relocate"), std::string::npos) << "the link ran";
        EXPECT_FALSE(exists(built.image_path));

        const run_result by_script = link_by_hand(dir, loader, read_file(built.keep_dir + "/stream.lzma"));
        EXPECT_EQ(by_script.exit_code, 1);
        EXPECT_NE(by_script.err.find("raw image too large to relocate"), std::string::npos) << by_script.err;
    }
}

} // namespace
} // namespace image_test
