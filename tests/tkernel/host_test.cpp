// The test kernel's host side without the board: checksum, header, report
// parsing, padding and the pad tool.
#include <gtest/gtest.h>
#include <lzma.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "host/little_endian.h"
#include "host/run.h"
#include "image/lzma_encoder.h"
#include "tests/support/build_paths.h"
#include "tests/support/test_kernel.h"
#include "tkernel/layout.h"
#include "tkernel/pad.h"
#include "tkernel/report.h"

using namespace brimlet;
using namespace brimlet::tkernel;
using bytes = std::vector<uint8_t>;

namespace {

// ---------------------------------------------------------------- checksum

struct checksum_case {
    const char* name;
    bytes input;
    uint32_t expected;
};

class ChecksumValue : public testing::TestWithParam<checksum_case> {};

// Worked by hand from "little-endian words, sum * 33 + word, the last
// partial word zero-extended".
TEST_P(ChecksumValue, MatchesWorkedExample) {
    EXPECT_EQ(checksum(GetParam().input), GetParam().expected);
}

// The sum starts at 0, so the empty input gives 0. two_words is 1 * 33 + 2 = 35. A lone tail byte
// 5 counts as the word 0x00000005, giving 33 + 5 = 38, and the tail 5, 6, 7 counts as 0x00070605.
// For eight FF bytes both words are -1 modulo 2^32, so the sum is -33 - 1 = -34, or 0xFFFFFFDE.
INSTANTIATE_TEST_SUITE_P(
    Tkernel, ChecksumValue,
    testing::Values(checksum_case{"empty", {}, 0},
                    checksum_case{"one_word", {1, 0, 0, 0}, 1},
                    checksum_case{"word_order_is_little_endian", {0, 0, 0, 1}, 0x01000000},
                    checksum_case{"two_words", {1, 0, 0, 0, 2, 0, 0, 0}, 35},
                    checksum_case{"one_tail_byte", {1, 0, 0, 0, 5}, 38},
                    checksum_case{"three_tail_bytes", {1, 0, 0, 0, 5, 6, 7}, 33 + 0x070605},
                    checksum_case{"wraps_modulo_2_32", bytes(8, 0xFF), 0xFFFFFFDE}),
    [](const auto& info) { return std::string(info.param.name); });

// The faults a loader can make in the unpacked kernel's bytes all change
// the sum.  (Zero bytes gained or lost at the end change only the length,
// which the report carries beside it.)
TEST(TkernelChecksum, ChangesForEveryKindOfDamage) {
    const bytes& good = test_support::built_test_kernel();
    const uint32_t good_sum = checksum(good);
    const uint32_t code = tkernel_header_end; // first entry-code word

    // Flips bit 15 of the first code word; the next copy flips bit 31. A change to one word is
    // multiplied by a power of 33, which is odd, so it cannot vanish modulo 2^32.
    bytes flipped = good;
    flipped[code + 1] ^= 0x80;
    bytes high_bit = good;
    high_bit[code + 3] ^= 0x80;
    // Swaps the first two code words. For words x and y their part of the sum goes from 33x + y to
    // 33y + x, a difference of 32(x - y), so the two must differ within their low 27 bits for the
    // sum to change.
    bytes swapped = good;
    std::swap_ranges(swapped.begin() + code, swapped.begin() + code + 4, swapped.begin() + code + 4);
    // Drops the first byte and adds a zero at the end: the later bytes move down by one while the
    // length stays the same, so only the sum can show it.
    bytes shifted(good.begin() + 1, good.end());
    shifted.push_back(0);

    EXPECT_NE(checksum(flipped), good_sum);
    EXPECT_NE(checksum(high_bit), good_sum);
    EXPECT_NE(checksum(swapped), good_sum);
    EXPECT_NE(checksum(shifted), good_sum);
}

// ------------------------------------------------------------------ header

TEST(TkernelImage, HasTheShapeOfAKernel) {
    const bytes& kernel = test_support::built_test_kernel();
    // Stops here if the file is too short, since the checks below index into the header.
    ASSERT_GE(kernel.size(), tkernel_header_end);
    for (uint32_t i = 0; i < tkernel_entry_jump_offset; ++i)
        ASSERT_EQ(kernel[i], 0) << "byte " << i << " of the no-op lead";
    // j (opcode 2) to the entry code right behind the header.
    const uint32_t jump = host::le32_at(kernel, tkernel_entry_jump_offset);
    EXPECT_EQ(jump >> 26, 2u);
    // A MIPS j holds bits 2 to 27 of its target and takes the top four from the address of its
    // delay slot, here those of the load address. A target of 0x80001040, for example, is stored
    // as 0x410, and 0x410 << 2 | 0x80000000 gives it back.
    EXPECT_EQ((jump & 0x3FFFFFF) << 2 | (kernel_load_address & 0xF0000000),
              kernel_load_address + tkernel_header_end);
    EXPECT_EQ(host::le32_at(kernel, tkernel_entry_jump_offset + 4), 0u) << "delay slot";
    EXPECT_EQ(header_length(kernel), kernel.size());
    EXPECT_EQ(kernel.size() % 4, 0u);
}

struct bad_header_case {
    const char* name;
    void (*damage)(bytes&);
    const char* message_part;
};

class BadHeader : public testing::TestWithParam<bad_header_case> {};

// FAIL is reached only if the call did not throw. An exception of another type is not caught here
// and fails the test through googletest.
TEST_P(BadHeader, IsRefusedWithItsReason) {
    bytes kernel = test_support::built_test_kernel();
    GetParam().damage(kernel);
    try {
        header_length(kernel);
        FAIL() << "accepted";
    } catch (const host::error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos) << e.what();
    }
}

// The first case keeps just three bytes of the length word. In both length cases the file is one
// byte longer than the word says: once the word is lowered, once a byte is added.
INSTANTIATE_TEST_SUITE_P(
    Tkernel, BadHeader,
    testing::Values(
        bad_header_case{"shorter_than_header", [](bytes& k) { k.resize(tkernel_length_offset + 3); },
                        "shorter than its header"},
        bad_header_case{"no_magic", [](bytes& k) { k[tkernel_magic_offset] ^= 1; }, "no magic word"},
        bad_header_case{"length_word_too_small",
                        [](bytes& k) { host::set_le32_at(k, tkernel_length_offset, static_cast<uint32_t>(k.size() - 1)); },
                        "length word says"},
        bad_header_case{"file_longer_than_length_word", [](bytes& k) { k.push_back(0); },
                        "length word says"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TkernelFile, UnreadablePathIsNamed) {
    try {
        read_kernel_file("/nonexistent/kernel.bin");
        FAIL() << "read";
    } catch (const host::error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/kernel.bin"), std::string::npos);
    }
}

// ------------------------------------------------------------------ report

const char good_line[] = "tkernel a0=00000000 a1=ffffffff a2=80001000 a3=0badcafe sp=827c1ee0 "
                         "status=10400000 length=0000060c sum=9e3779b9\n";

// All eight values differ, so a field read from another's place would show.
TEST(TkernelReport, ParsesEveryFieldBehindTheLoadersOutput) {
    const std::string console =
        "\n\rBrimlet kernel loader\n\rStarting kernel at 80001000...\n\r\n\r" + std::string(good_line);
    const kernel_report r = parse_report(console);
    EXPECT_EQ(r.a[0], 0u);
    EXPECT_EQ(r.a[1], 0xFFFFFFFFu);
    EXPECT_EQ(r.a[2], 0x80001000u);
    EXPECT_EQ(r.a[3], 0x0BADCAFEu);
    EXPECT_EQ(r.sp, 0x827C1EE0u);
    EXPECT_EQ(r.status, 0x10400000u);
    EXPECT_EQ(r.length, 0x60Cu);
    EXPECT_EQ(r.sum, 0x9E3779B9u);
}

struct bad_report_case {
    const char* name;
    std::string console;
    const char* message_part;
};

// Replaces the first occurrence in a copy of the line. The text must occur in it: find would
// otherwise return npos and replace would throw std::out_of_range.
std::string with(std::string line, const std::string& from, const std::string& to) {
    return line.replace(line.find(from), from.size(), to);
}

class BadReport : public testing::TestWithParam<bad_report_case> {};

TEST_P(BadReport, IsRefusedWithItsReason) {
    try {
        parse_report(GetParam().console);
        FAIL() << "accepted";
    } catch (const host::error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos) << e.what();
    }
}

// The cut after 60 characters leaves "sp=8", since the word tkernel and its space take 8 and each
// of a0 to a3 takes 12: 8 + 4 * 12 + 4 = 60. Without the status field the parser meets " length="
// where " status=" belongs.
INSTANTIATE_TEST_SUITE_P(
    Tkernel, BadReport,
    testing::Values(
        bad_report_case{"no_output", "", "no test kernel report"},
        bad_report_case{"loader_output_only", "Starting kernel at 80001000...\n\r\n\r", "no test kernel report"},
        bad_report_case{"kernel_ran_twice", std::string(good_line) + good_line, "more than one"},
        bad_report_case{"upper_case_digit", with(good_line, "ffffffff", "FFFFFFFF"), "a1 is not eight"},
        bad_report_case{"seven_digits", with(good_line, "sp=827c1ee0", "sp=827c1ee"), "sp is not eight"},
        bad_report_case{"cut_short", std::string(good_line).substr(0, 60), "is not eight"},
        bad_report_case{"field_missing", with(good_line, " status=10400000", ""), "expected \" status=\""},
        bad_report_case{"no_line_feed", with(good_line, "\n", ""), "single line feed"},
        bad_report_case{"carriage_return", with(good_line, "\n", "\r\n"), "single line feed"},
        bad_report_case{"output_after_the_halt", std::string(good_line) + "x", "nothing after it"}),
    [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------- padding

struct pad_size_case {
    const char* name;
    uint32_t size;
    bool past_kernel; // size counts from the kernel's own length
};

class PaddedSize : public testing::TestWithParam<pad_size_case> {};

// Sizes from the kernel's own to the largest, ragged ends included.
TEST_P(PaddedSize, KeepsTheKernelAndRecordsTheNewLength) {
    const bytes& kernel = test_support::built_test_kernel();
    // With past_kernel set, a size of 3 means three bytes more than the built kernel, whatever its
    // length is.
    const uint32_t size = GetParam().size + (GetParam().past_kernel ? static_cast<uint32_t>(kernel.size()) : 0);
    const bytes padded = pad_kernel(kernel, size);
    ASSERT_EQ(padded.size(), size);
    EXPECT_EQ(header_length(padded), size);
    bytes prefix(padded.begin(), padded.begin() + kernel.size());
    // Padding rewrites the length word, so the old length is put back in the copy before the whole
    // original is compared.
    host::set_le32_at(prefix, tkernel_length_offset, static_cast<uint32_t>(kernel.size()));
    EXPECT_EQ(prefix, kernel) << "the kernel's own bytes changed beyond its length word";
}

INSTANTIATE_TEST_SUITE_P(Tkernel, PaddedSize,
                         testing::Values(pad_size_case{"unchanged", 0, true},
                                         pad_size_case{"one_byte_more", 1, true},
                                         pad_size_case{"three_bytes_more", 3, true},
                                         pad_size_case{"one_MiB", 1u << 20, false},
                                         pad_size_case{"one_MiB_ragged", (1u << 20) + 3, false},
                                         pad_size_case{"largest", max_kernel_size, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TkernelPad, SameSeedSameBytesOtherSeedOtherPadding) {
    const bytes& kernel = test_support::built_test_kernel();
    const bytes a = pad_kernel(kernel, 65536, 1);
    EXPECT_EQ(pad_kernel(kernel, 65536, 1), a);
    const bytes b = pad_kernel(kernel, 65536, 2);
    // Compared from behind the header, because the length word in it now holds 65536.
    EXPECT_TRUE(std::equal(kernel.begin() + tkernel_header_end, kernel.end(),
                           b.begin() + tkernel_header_end));
    EXPECT_NE(b, a);
}

TEST(TkernelPad, APaddedKernelPadsAgain) {
    // 100001 is 4 * 25000 + 1, so the second padding starts inside a word. It must keep the first
    // padding as if that were kernel code.
    const bytes once = pad_kernel(test_support::built_test_kernel(), 100001);
    const bytes twice = pad_kernel(once, 200000);
    // std::equal below is given no end for twice, so the size has to be settled first.
    ASSERT_EQ(twice.size(), 200000u);
    EXPECT_TRUE(std::equal(once.begin() + tkernel_header_end, once.end(), twice.begin() + tkernel_header_end));
}

// Stands in for kernel text only if an LZMA encoder with the image's
// settings finds it about as compressible as machine code.
TEST(TkernelPad, CompressesLikeKernelText) {
    const bytes padded = pad_kernel(test_support::built_test_kernel(), 1u << 20);
    lzma_options_lzma options;
    // lzma_lzma_preset returns true on failure. It fills in these fields itself, so the image's
    // own values are set after it.
    ASSERT_FALSE(lzma_lzma_preset(&options, 6));
    options.lc = 1;
    options.lp = 2;
    options.pb = 2;
    options.dict_size = image_dictionary_size;
    // The raw encoder writes no container header, so out_size counts the LZMA1 stream alone. The
    // LZMA_VLI_UNKNOWN entry ends the list.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Leaves 64 KiB of room beyond the input, so data that does not shrink still fits and shows up
    // as a ratio rather than an encoder error.
    bytes out(padded.size() + 65536);
    size_t out_size = 0;
    ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, padded.data(), padded.size(), out.data(),
                                     &out_size, out.size()),
              LZMA_OK);
    const double ratio = static_cast<double>(out_size) / padded.size();
    // For 1 MiB the two bounds allow about 314,573 to 681,574 bytes. Zero fill would fall far
    // below that range, and random bytes would come out near a ratio of 1, above it.
    EXPECT_GT(ratio, 0.3);
    EXPECT_LT(ratio, 0.65);
}

struct bad_pad_case {
    const char* name;
    uint64_t size; // 0: one byte less than the kernel
    const char* message_part;
};

class BadPadSize : public testing::TestWithParam<bad_pad_case> {};

TEST_P(BadPadSize, IsRefusedWithItsReason) {
    const bytes& kernel = test_support::built_test_kernel();
    const uint64_t size = GetParam().size == 0 ? kernel.size() - 1 : GetParam().size;
    try {
        pad_kernel(kernel, size);
        FAIL() << "padded to " << size;
    } catch (const host::error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos) << e.what();
    }
}

// The largest size plus one is formed in 64 bits. Cut to 32 bits, 1 << 32 would be 0 and be
// refused as smaller than the kernel, so its message shows that the full value was compared.
INSTANTIATE_TEST_SUITE_P(
    Tkernel, BadPadSize,
    testing::Values(bad_pad_case{"one_below_the_kernel", 0, "smaller than the kernel itself"},
                    bad_pad_case{"one_above_the_largest", max_kernel_size + 1ull, "exceeds the largest kernel"},
                    bad_pad_case{"beyond_32_bits", 1ull << 32, "exceeds the largest kernel"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the tool
// Its command line and bad inputs are in tests/cli with the other tools'.

TEST(TkernelPadTool, WritesWhatPadKernelMakes) {
    // By process: test runs of other checkouts on the machine share /tmp.
    const std::string out = testing::TempDir() + "tkernel_padded_" + std::to_string(::getpid()) + ".bin";
    host::run_request pad;
    // 0x100003 is 1 MiB plus 3, so the tool has to read a hexadecimal size and make a ragged end.
    // Size and seed must match the pad_kernel call below.
    pad.argv = {test_support::tkernel_pad_tool(), test_support::test_kernel_file(), out, "0x100003", "--seed", "9"};
    pad.standard_error = host::output::captured();
    const host::run_result r = host::run_program(pad);
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_kernel_file(out), pad_kernel(test_support::built_test_kernel(), 0x100003, 9));
    std::remove(out.c_str());
}

} // namespace
