// The console's cases, shared by the host runs (same sources, host
// compiler) and the board runs (cross-compiled driver on the emulated
// board), so both builds answer to one table.
#ifndef BRIMLET_TESTS_CONSOLE_CONSOLE_CASES_H
#define BRIMLET_TESTS_CONSOLE_CONSOLE_CASES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace console_cases {

// Its 24 characters are counted by hand in the last rows of output_cases and pieces_cases, so new
// text needs both counts changed. It holds no newline, so the wire gets no added return after it.
inline const std::string fatal_message = "fatal error in lp_Print!";

inline std::string repeat(size_t n, char c) { return std::string(n, c); }

// --- format_number -------------------------------------------------------

struct number_case {
    uint32_t value;
    uint32_t base;
    int32_t negative;
    // The least number of characters, sign included: -123 in a width of 5 gets one pad. A field
    // that is already longer is not cut, and a negative width pads nothing.
    int32_t width;
    // Puts the filler after the digits. It is then spaces even when pad_char is '0', since zeros
    // there would change the number.
    int32_t left_justify;
    // A '0' goes between the sign and the digits, a space or '*' before the sign: a negative 123
    // in a width of 7 gives "-000123" with '0' but "***-123" with '*'.
    signed char pad_char;
    int32_t upper_case;
    // The bytes expected at the start of the buffer, with no terminating NUL: the byte after them
    // must still hold buffer_fill.
    std::string field;
    int32_t result;
};

inline std::ostream& operator<<(std::ostream& os, const number_case& c) {
    // std::hex stays set on the stream, so std::dec has to follow the value, or the base and width
    // would print in hex too.
    return os << "value 0x" << std::hex << c.value << std::dec << " base " << c.base
              << " negative " << c.negative << " width " << c.width << " left " << c.left_justify
              << " pad '" << static_cast<char>(c.pad_char) << "' upper " << c.upper_case;
}

inline std::vector<number_case> number_cases() {
    // INT32_MIN has no positive counterpart in int32_t, so it exercises any arithmetic that
    // negates the width. Its row expects the bare digits.
    const int32_t min_width = INT32_MIN;
    return {
        // Sign, width and the three layout cases.
        {123, 10, 1, 0, 0, ' ', 0, "-123", 4},
        {123, 10, 1, 3, 0, ' ', 0, "-123", 4},
        {123, 10, 1, 3, 1, '0', 0, "-123", 4},
        {123, 10, 1, 4, 0, '0', 0, "-123", 4},
        {123, 10, 1, 5, 0, '0', 0, "-0123", 5},
        {123, 10, 1, 5, 0, ' ', 0, " -123", 5},
        {123, 10, 1, 5, 1, ' ', 0, "-123 ", 5},
        {123, 10, 1, 5, 1, '0', 0, "-123 ", 5},
        {123, 10, 1, 7, 0, ' ', 0, "   -123", 7},
        {123, 10, 1, 7, 0, '0', 0, "-000123", 7},
        {123, 10, 1, 7, 1, '0', 0, "-123   ", 7},
        {123, 10, 1, 7, 0, '*', 0, "***-123", 7},
        {123, 10, 1, -1, 0, '0', 0, "-123", 4},
        {123, 10, 0, 7, 0, ' ', 0, "    123", 7},
        {123, 10, 0, 7, 0, '0', 0, "0000123", 7},
        {123, 10, 0, 7, 1, '0', 0, "123    ", 7},
        {12345, 10, 0, 3, 0, ' ', 0, "12345", 5},
        {123, 10, 0, min_width, 0, '0', 0, "123", 3},
        // Zero is one digit in every base.
        {0, 2, 0, 0, 0, ' ', 0, "0", 1},
        {0, 8, 0, 0, 0, ' ', 0, "0", 1},
        {0, 16, 0, 0, 0, ' ', 0, "0", 1},
        {0, 10, 0, 5, 0, '0', 0, "00000", 5},
        {0, 10, 1, 0, 0, ' ', 0, "-0", 2},
        // Widest values per base; letters follow the case flag only.
        {0xFFFFFFFF, 2, 0, 0, 0, ' ', 0, repeat(32, '1'), 32},
        {0xFFFFFFFF, 2, 0, 8, 0, '0', 0, repeat(32, '1'), 32},
        {0xFFFFFFFF, 8, 0, 0, 0, ' ', 0, "37777777777", 11},
        {0xFFFFFFFF, 10, 0, 0, 0, ' ', 0, "4294967295", 10},
        {0xFFFFFFFF, 16, 0, 0, 0, ' ', 0, "ffffffff", 8},
        {0xFFFFFFFF, 16, 0, 0, 0, ' ', 1, "FFFFFFFF", 8},
        {0x80000000, 10, 1, 0, 0, ' ', 0, "-2147483648", 11},
        {0x80000000, 10, 1, 12, 0, '0', 0, "-02147483648", 12},
        {0x80000000, 10, 0, 0, 0, ' ', 0, "2147483648", 10},
        {0xABC, 16, 0, 8, 0, ' ', 1, "     ABC", 8},
        {0xABC, 16, 0, 8, 1, ' ', 0, "abc     ", 8},
        {0x1234, 16, 0, 8, 0, '0', 0, "00001234", 8},
        {0x80001000, 16, 0, 8, 0, '0', 0, "80001000", 8},
        {5, 2, 0, 10, 0, '0', 0, "0000000101", 10},
        {8, 8, 0, 0, 0, ' ', 0, "10", 2},
        {255, 10, 0, 0, 0, ' ', 1, "255", 3},
        {255, 16, 1, 6, 0, '0', 1, "-000FF", 6},
        {7, 10, 1, 1, 0, '0', 0, "-7", 2},
        {7, 10, 1, 2, 0, '0', 0, "-7", 2},
        {7, 10, 1, 3, 0, '0', 0, "-07", 3},
        {35, 36, 0, 0, 0, ' ', 0, "z", 1},
        {35, 36, 0, 0, 0, ' ', 1, "Z", 1},
        // The widest field lp_Print asks for.
        {5, 10, 0, 256, 0, ' ', 0, repeat(255, ' ') + "5", 256},
        {5, 10, 1, 256, 0, '0', 0, "-" + repeat(254, '0') + "5", 256},
        {5, 10, 1, 256, 0, ' ', 0, repeat(254, ' ') + "-5", 256},
        // Any non-zero flag word counts as set.
        {123, 10, 2, 7, static_cast<int32_t>(0x80000000), '0', 0, "-123   ", 7},
        {0xABC, 16, 0, 0, 0, ' ', 0x100, "ABC", 3},
        // Bases below 2 are refused with an empty field, nothing written.
        {123, 1, 0, 5, 0, ' ', 0, "", 0},
        {123, 0, 0, 5, 0, ' ', 0, "", 0},
    };
}

// Bytes the buffer holds before each call: none of them may show in the
// field, and those past the field must survive.
constexpr uint8_t buffer_fill = 0xA5;
// The longest field in the table is 256 bytes, which leaves 44 bytes of fill behind it to check.
constexpr uint32_t number_buffer_size = 300;

// --- console_output --------------------------------------------------------

struct output_case {
    std::string run;
    int32_t count;
    uint32_t context;
    // A return is sent after each newline, whatever stands before it: "\r\n" goes out as "\r\n\r".
    std::string wire;
};

inline std::ostream& operator<<(std::ostream& os, const output_case& c) {
    os << "run";
    // Read as unsigned char because a signed one would turn 0xE9 into a negative int and print it
    // as ffffffe9.
    for (unsigned char b : c.run)
        os << ' ' << std::hex << static_cast<int>(b) << std::dec;
    return os << " count " << c.count << " context 0x" << std::hex << c.context << std::dec;
}

// A run that is one NUL with count 1 sends nothing, while NULs in a longer run do go out. lp_Print
// relies on this: it ends a print with such a one-byte piece, which must stay off the wire, yet a
// %2c given 0 still sends its space and its NUL.
inline std::vector<output_case> output_cases() {
    using namespace std::string_literals;
    // Runs that hold a NUL need the s suffix: a plain "A\0" would be read as a C string, end at
    // the NUL and lose its second byte.
    return {
        {"\0"s, 1, 0, ""},
        {"\0"s, 1, 0xFFFFFFFF, ""},
        {"x", 1, 0, "x"},
        {"\n", 1, 0, "\n\r"},
        {"a\nb", 3, 0, "a\n\rb"},
        {"a\nb", 3, 0xDEADBEEF, "a\n\rb"},
        {"done!\n", 6, 0, "done!\n\r"},
        {"\r\n", 2, 0, "\r\n\r"},
        {"\n\n", 2, 0, "\n\r\n\r"},
        {"\0\0"s, 2, 0, "\0\0"s},
        {"A\0"s, 2, 0, "A\0"s},
        {"\0A"s, 2, 0, "\0A"s},
        {"abc", 2, 0, "ab"},
        {"\xE9", 1, 0, "\xE9"},
        {"\x8A", 1, 0, "\x8A"},
        {"\x80\xFF\x7F", 3, 0, "\x80\xFF\x7F"},
        {fatal_message, 24, 0, fatal_message},
    };
}

// Counts that must not read the run at all (it is handed an unreadable address).
inline std::vector<int32_t> empty_counts() { return {0, -1, INT32_MIN}; }

// --- lp_Print ----------------------------------------------------------------

// One argument word, or a string the runner plants and passes by address.
struct print_arg {
    uint32_t word;
    bool is_text;
    std::string text;
};
// A negative int wraps to its two's complement word: w(-5) holds 0xFFFFFFFB, which %d prints as -5
// again.
inline print_arg w(uint32_t word) { return {word, false, {}}; }
inline print_arg s(std::string text) { return {0, true, std::move(text)}; }

struct print_case {
    std::string format;
    // In the order the format takes them. A specification that is not recognised takes none, so in
    // the row that starts with "[%+d]" the one word goes to the final %d.
    std::vector<print_arg> args;
    std::string wire;  // what reaches the UART (before the fatal message, if fatal)
    // Set when lp_Print must send the fatal message and halt. Text ahead of the refused piece has
    // gone out by then, as "xyz" has for "xyz%257u".
    bool fatal;
};

inline std::ostream& operator<<(std::ostream& os, const print_case& c) {
    if (c.format.size() > 40)
        return os << "format of " << c.format.size() << " bytes '" << c.format.substr(0, 20)
                  << "...'";
    return os << "format '" << c.format << "'";
}

// The wire a case must produce, the fatal message included.
inline std::string expected_wire(const print_case& c) {
    return c.fatal ? c.wire + fatal_message : c.wire;
}

// The '-' flag must come before '0': "%-05d" works, but "%0-5d" is not recognised. Such a
// specification loses what was read so far and prints on from the character that did not fit, here
// "-5d"; "%-5q" likewise prints "q". A precision is read and ignored, so "%5.2s" prints all of
// "abcdef". The width 4294967297 is 2^32 + 1 and must halt the print, where a wrapped one would
// pass as 1.
inline std::vector<print_case> print_cases() {
    using namespace std::string_literals;
    // Together with the "x" between them these make 401 bytes, which is allowed because the limit
    // of 256 applies to each piece and neither run exceeds it.
    const std::string a200 = repeat(200, 'A'), b200 = repeat(200, 'B');
    return {
        {"[%5d][%-5d][%05d][%-05d]", {w(-5), w(-5), w(-5), w(-5)}, "[   -5][-5   ][-0005][-5   ]", false},
        {"[%5d][%-5d][%05d][%-05d]", {w(42), w(42), w(42), w(42)}, "[   42][42   ][00042][42   ]", false},
        {"[%x][%X][%08x][%8X][%-8x]", {w(0xDEADBEEF), w(0xDEADBEEF), w(0x1234), w(0xABC), w(0xABC)},
         "[deadbeef][DEADBEEF][00001234][     ABC][abc     ]", false},
        {"[%o][%O][%b][%010b]", {w(8), w(64), w(5), w(5)}, "[10][100][101][0000000101]", false},
        {"[%d][%D][%u][%U]", {w(0x80000000), w(0xFFFFFFFF), w(0xFFFFFFFF), w(7)},
         "[-2147483648][-1][4294967295][7]", false},
        {"[%b][%o][%X]", {w(0xFFFFFFFF), w(0xFFFFFFFF), w(0xFFFFFFFF)},
         "[" + repeat(32, '1') + "][37777777777][FFFFFFFF]", false},
        {"[%c][%3c][%-3c][%03c][%0c]", {w('A'), w('B'), w('C'), w('D'), w('E')}, "[A][  B][C  ][  D][E]", false},
        {"[%c]", {w(0x41424344)}, "[D]", false},
        {"[%s][%8s][%-8s][%08s][%2s]", {s("abcdef"), s("abcdef"), s("abcdef"), s("abcdef"), s("abcdef")},
         "[abcdef][  abcdef][abcdef  ][  abcdef][abcdef]", false},
        {"[%s][%3s][%-3s]", {s(""), s(""), s("")}, "[][   ][   ]", false},
        {"[%5.2s][%.3d][%5.d]", {s("abcdef"), w(12345), w(3)}, "[abcdef][12345][    3]", false},
        // '%08lx' takes no word, so '%l5d' prints the third word.
        {"[%ld][%lx][%08lx][%l5d]", {w(1), w(0xFF), w(0xFF), w(7)}, "[1][ff][lx][  255]", false},
        {"[%%][%y][%-5q][%B][%i]", {}, "[%][y][q][B][i]", false},
        {"[%+d][% d][%#x][%*d][%n][%d]", {w(5)}, "[+d][ d][#x][*d][n][5]", false},
        {"[%0-5d][%--5d][%00005d]", {w(9)}, "[-5d][-5d][00009]", false},
        {"[%lld][%-ld][%l-5d]", {w(3)}, "[ld][ld][3    ]", false},
        {"[%01d][%02d][%03d]", {w(-7), w(-7), w(-7)}, "[-7][-7][-07]", false},
        // A format ending inside a specification ends the print there.
        {"abc%", {}, "abc", false},
        {"abc%5", {}, "abc", false},
        {"abc%l", {}, "abc", false},
        {"abc%-0.", {}, "abc", false},
        {"a\nb\n", {}, "a\n\rb\n\r", false},
        {"Starting kernel at %08x...\n\n", {w(0x80001000)}, "Starting kernel at 80001000...\n\r\n\r", false},
        // A NUL character: dropped alone, sent inside a wider field.
        {"[%c]", {w(0)}, "[]", false},
        {"[%2c]", {w(0)}, "[ \0]"s, false},
        {"[%-2c]", {w(0)}, "[\0 ]"s, false},
        // print_piece_limit, per piece.
        {repeat(256, 'A'), {}, repeat(256, 'A'), false},
        {repeat(257, 'A'), {}, "", true},
        {"%256d", {w(5)}, repeat(255, ' ') + "5", false},
        {"%-256c", {w(0x41)}, "A" + repeat(255, ' '), false},
        {"%256s", {s("abcdef")}, repeat(250, ' ') + "abcdef", false},
        {"%257d", {w(5)}, "", true},
        {"%257c", {w(0x41)}, "", true},
        {"%257s", {s("abcdef")}, "", true},
        {"%-257s", {s("")}, "", true},
        {"%s", {s(repeat(256, 'B'))}, repeat(256, 'B'), false},
        {"%s", {s(repeat(257, 'B'))}, "", true},
        {"xyz%257u", {w(5)}, "xyz", true},
        {a200 + "%c" + b200, {w(0x78)}, a200 + "x" + b200, false},
        {"[%300y]", {}, "[y]", false},
        // Widths never wrap, however many digits.
        {"%0000000300d", {w(1)}, "", true},
        {"%4294967297d", {w(1)}, "", true},
        {"%18446744073709551873d", {w(1)}, "", true},
        {"%0256d", {w(static_cast<uint32_t>(-5))}, "-" + repeat(254, '0') + "5", false},
        {"\xE9%\xE9", {}, "\xE9\xE9", false},
        {"", {}, "", false},
    };
}

// --- the pieces console_output receives ---------------------------------------

enum class piece_source { format, field, marker, fatal_text };

struct expected_piece {
    piece_source source;
    int32_t format_offset; // for pieces taken from the format
    int32_t count;
    std::string bytes;
};

struct pieces_case {
    std::string format;
    std::vector<uint32_t> words;
    // In the order they are handed on, ending in the marker or, for a print that halts, in the
    // fatal text. The runner looks at the last entry to decide whether to expect a halt, so the
    // list must not be empty.
    std::vector<expected_piece> pieces;
};

inline std::ostream& operator<<(std::ostream& os, const pieces_case& c) {
    return os << "format '" << c.format << "'";
}

// Runs of plain text are handed on even when empty. "%d" with 7 gives an empty run at offset 0,
// the field "7", an empty run at offset 2 where the format ends, then the marker. In "%%" the
// second percent is itself a piece taken from offset 1 of the format. A refused width ends the
// list with the fatal text, and no marker follows.
inline std::vector<pieces_case> pieces_cases() {
    // Built with a length and a character because std::string("\0") would be empty and not match
    // the count of 1.
    const expected_piece marker = {piece_source::marker, 0, 1, std::string(1, '\0')};
    auto run = [](int32_t offset, std::string bytes) {
        return expected_piece{piece_source::format, offset, static_cast<int32_t>(bytes.size()),
                              bytes};
    };
    auto field = [](std::string bytes) {
        return expected_piece{piece_source::field, 0, static_cast<int32_t>(bytes.size()), bytes};
    };
    return {
        {"abc", {}, {run(0, "abc"), marker}},
        {"", {}, {run(0, ""), marker}},
        {"%d", {7}, {run(0, ""), field("7"), run(2, ""), marker}},
        {"%%", {}, {run(0, ""), run(1, "%"), run(2, ""), marker}},
        {"abc%", {}, {run(0, "abc"), run(4, ""), marker}},
        {"x%257d", {1}, {run(0, "x"), {piece_source::fatal_text, 0, 24, fatal_message}}},
    };
}

} // namespace console_cases

#endif
