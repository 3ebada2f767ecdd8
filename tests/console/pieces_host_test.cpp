// Host run of lp_Print against a console_output that records each piece
// it is handed: where it starts, its count, and its bytes at that moment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "tests/console/console_cases.h"

using namespace console_cases;

namespace {

struct piece {
    const char* address;
    int32_t count;
    // Copied during the call, because the buffer behind a field may be written again before the
    // test looks at it.
    std::string bytes;
    uint32_t context;
};
// Global because console_output has a fixed C signature with no room for a recorder. The test
// clears it before each print.
std::vector<piece> pieces;
struct halted {};

} // namespace

extern "C" void console_output(uint32_t context, const char* characters, int32_t count) {
    // The guard matters for counts below zero, which would become a huge length when converted to
    // size_t. Such a piece is recorded with empty bytes.
    pieces.push_back({characters, count, count > 0 ? std::string(characters, count) : "", context});
}

extern "C" [[noreturn]] void halt_forever() {
    // A halt must not return to lp_Print, and throwing leaves it while letting the test go on.
    throw halted{};
}

namespace {

class pieces_of_a_print : public ::testing::TestWithParam<pieces_case> {};

TEST_P(pieces_of_a_print, are_handed_on_in_order) {
    const pieces_case& c = GetParam();
    pieces.clear();
    bool did_halt = false;
    try {
        lp_Print(c.format.c_str(), c.words.data());
    } catch (halted) {
        did_halt = true;
    }
    const bool expect_halt = c.pieces.back().source == piece_source::fatal_text;
    EXPECT_EQ(did_halt, expect_halt);
    // An assertion that ends the test, since the loop below indexes c.pieces by the number of
    // recorded pieces.
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        const piece& got = pieces[i];
        const expected_piece& want = c.pieces[i];
        SCOPED_TRACE("piece " + std::to_string(i));
        EXPECT_EQ(got.context, 0u);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.bytes, want.count > 0 ? want.bytes : "");
        const char* format = c.format.c_str();
        // The end is included so that the format's terminating NUL counts as part of it; an empty
        // last run points there.
        const bool in_format = got.address >= format && got.address <= format + c.format.size();
        switch (want.source) {
        case piece_source::format:
            EXPECT_EQ(got.address, format + want.format_offset);
            break;
        case piece_source::field:
            EXPECT_FALSE(in_format) << "a field is built in field_buffer, not taken from the format";
            break;
        case piece_source::marker:
            // Compares the address, not just the byte: a NUL found elsewhere, such as the format's
            // own terminator, would not do.
            EXPECT_EQ(got.address, end_of_print_marker);
            EXPECT_EQ(*got.address, '\0');
            break;
        case piece_source::fatal_text:
            EXPECT_FALSE(in_format);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(table, pieces_of_a_print, ::testing::ValuesIn(pieces_cases()));

} // namespace
