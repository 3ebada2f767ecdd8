// The size limits at their edges: a kernel and a raw image of exactly
// 33,550,336 bytes are built, one byte more is refused.  These are the only
// image tests with large files.
#include <gtest/gtest.h>
#include <lzma.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "boot/layout.h"
#include "tests/image/harness.h"

namespace image_test {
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
    EXPECT_EQ(le64(stream, 5), brimlet::max_kernel_size);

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

// A raw image of a chosen length: the stub loader with a texts block grown
// by `padding` zero bytes, linked in as texts_padding.
class padded_loader {
public:
    padded_loader(const temp_dir& dir, uint32_t padding) : path(dir / "padded_loader.o") {
        std::string pad = dir / "padding.bin";
        { std::ofstream(pad, std::ios::binary); }
        EXPECT_EQ(::truncate(pad.c_str(), padding), 0);
        run_options in_dir;
        in_dir.directory = dir.path();
        run_result r = run({cross_prefix() + "objcopy", "-I", "binary", "-O", "elf32-tradlittlemips",
                            "-B", "mips", "--rename-section",
                            ".data=.rodata.texts_padding,alloc,load,readonly,data,contents",
                            "--redefine-sym", "_binary_padding_bin_start=texts_padding",
                            "padding.bin", "padding.o"},
                           in_dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        r = run({cross_prefix() + "ld", "-r", "-o", path, stub_loader(), dir / "padding.o"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    const std::string path;
};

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
    padded_loader trial(dir, trial_padding);
    built_image built = build_image(dir, kernel, {}, trial.path);
    EXPECT_EQ(built.result.exit_code, 0) << built.result.err;
    uint32_t trial_length = static_cast<uint32_t>(read_file(built.keep_dir + "/loader.bin").size());
    EXPECT_EQ((target - trial_length) % 4, 0u) << "texts grow in steps of 4";
    return trial_padding + (target - trial_length);
}

// The loader's link script refuses such an image itself; a copy without
// that check shows the tool's own refusal.
std::string loader_script_without_size_check(const temp_dir& dir) {
    std::ifstream in(loader_script());
    std::string path = dir / "loader-unchecked.ld", line, text;
    bool removed = false;
    while (std::getline(in, line)) {
        if (line.find("raw image too large") != std::string::npos) {
            removed = true;
            continue;
        }
        text += line + "\n";
    }
    EXPECT_TRUE(removed) << "the loader's link script no longer has the size check";
    write_file(path, bytes(text.begin(), text.end()));
    return path;
}

TEST(image_limits, raw_image_of_the_largest_size_is_built_one_byte_more_is_refused) {
    temp_dir scratch;
    std::map<uint32_t, bytes> kernels = kernels_by_stream_remainder(scratch);
    ASSERT_EQ(kernels.size(), 4u);
    static_assert(limit % 4 == 0, "the largest image needs a stream whose length is a multiple of 4");

    {
        temp_dir dir;
        padded_loader loader(dir, padding_for(kernels[0], limit));
        built_image built = build_image(dir, kernels[0], {}, loader.path);
        ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
        EXPECT_EQ(read_file(built.keep_dir + "/loader.bin").size(), limit);
        EXPECT_EQ(built.image.size(), 0x1000 + limit + 412);
    }
    {
        temp_dir dir;
        padded_loader loader(dir, padding_for(kernels[1], limit + 1));
        built_image by_script = build_image(dir, kernels[1], {}, loader.path);
        EXPECT_EQ(by_script.result.exit_code, 1);
        EXPECT_NE(by_script.result.err.find("raw image too large to relocate"), std::string::npos)
            << by_script.result.err;
        EXPECT_FALSE(exists(by_script.image_path));

        built_image by_tool = build_image(
            dir, kernels[1], {"--loader-script", loader_script_without_size_check(dir)}, loader.path);
        EXPECT_EQ(by_tool.result.exit_code, 1);
        EXPECT_NE(by_tool.result.err.find("raw image is 33550337 bytes; at most 33550336"),
                  std::string::npos)
            << by_tool.result.err;
        EXPECT_FALSE(exists(by_tool.image_path));
    }
}

} // namespace
} // namespace image_test
