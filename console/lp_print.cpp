// The printer.  lp_Print walks a format and hands each piece (a literal run
// of the format, or one converted field) to console_output the moment it is
// complete; console_printf, at the end, is its front end.  Nothing is
// gathered beyond one piece, so messages of any length print as long as no
// single piece exceeds print_piece_limit.
//
// All working state lives in this call's frame: the loader has no writable
// static data, and the 256-byte field_buffer dominates its stack use.
#include "console/console.h"

using brimlet::print_piece_limit;

// Texts start on a 4-byte boundary of the texts block like every other text.
extern "C" {
extern const char __attribute__((aligned(4))) lp_print_fatal_text[] = "fatal error in lp_Print!";
// Its NUL is the one-byte run console_output drops: it ends every print.
extern const char __attribute__((aligned(4))) end_of_print_marker[] = "";
}

namespace {

constexpr int32_t fatal_text_length = sizeof(lp_print_fatal_text) - 1;
static_assert(fatal_text_length == 24, "the fatal message goes out as exactly 24 characters");

// Widths saturate one past the limit, so no run of digits can wrap the
// width back into range ('%4294967297d' stays fatal).
constexpr uint32_t saturated_width = print_piece_limit + 1;

// Inlined so the fatal message goes out from lp_Print's own frame: the
// fatal path is then no deeper on the stack than a normal print.
[[noreturn]] inline __attribute__((always_inline)) void fail_piece_too_long() {
    console_output(0, lp_print_fatal_text, fatal_text_length);
    halt_forever();
}

inline __attribute__((always_inline)) void check_piece_length(uint32_t length) {
    if (length > static_cast<uint32_t>(print_piece_limit))
        fail_piece_too_long();
}

bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// What follows a '%', recognised in this fixed order only.
struct specification {
    int32_t left_justify;
    signed char pad_char;
    uint32_t width;
    const char* conversion; // where the conversion character stands
};

specification parse_specification(const char* cursor) {
    specification spec = {0, ' ', 0, nullptr};
    if (*cursor == 'l')
        ++cursor;
    if (*cursor == '-') {
        spec.left_justify = 1;
        ++cursor;
    }
    if (*cursor == '0') {
        spec.pad_char = '0';
        ++cursor;
    }
    for (; is_decimal_digit(*cursor); ++cursor) {
        if (spec.width < saturated_width)
            spec.width = spec.width * 10 + static_cast<uint32_t>(*cursor - '0');
        if (spec.width > saturated_width)
            spec.width = saturated_width;
    }
    if (*cursor == '.') {
        ++cursor;
        while (is_decimal_digit(*cursor))
            ++cursor;
    }
    spec.conversion = cursor;
    return spec;
}

// How a number conversion builds its field.
struct number_layout {
    uint32_t base;
    bool is_signed;
    int32_t upper_case;
};

bool number_layout_for(char conversion, number_layout& layout) {
    switch (conversion) {
    case 'b': layout = {2, false, 0}; return true;
    case 'd': case 'D': layout = {10, true, 0}; return true;
    case 'o': case 'O': layout = {8, false, 0}; return true;
    case 'u': case 'U': layout = {10, false, 0}; return true;
    case 'x': layout = {16, false, 0}; return true;
    case 'X': layout = {16, false, 1}; return true;
    default: return false;
    }
}

void print_number(char* field_buffer, const specification& spec, uint32_t word,
                  const number_layout& layout) {
    check_piece_length(spec.width);
    int32_t negative = 0;
    if (layout.is_signed && static_cast<int32_t>(word) < 0) {
        negative = 1;
        word = 0u - word;
    }
    const int32_t length = format_number(field_buffer, word, layout.base, negative,
                                         static_cast<int32_t>(spec.width), spec.left_justify,
                                         spec.pad_char, layout.upper_case);
    console_output(0, field_buffer, length);
}

// Lays out 'text' (n bytes) in a field of 'length', always filled with
// spaces: pad_char only means something to numbers.
void print_padded(char* field_buffer, int32_t left_justify, const char* text, uint32_t n,
                  uint32_t length) {
    const uint32_t fill_length = length - n;
    uint32_t at = 0;
    if (!left_justify)
        for (uint32_t i = 0; i < fill_length; ++i)
            field_buffer[at++] = ' ';
    for (uint32_t i = 0; i < n; ++i)
        field_buffer[at++] = text[i];
    if (left_justify)
        for (uint32_t i = 0; i < fill_length; ++i)
            field_buffer[at++] = ' ';
    console_output(0, field_buffer, static_cast<int32_t>(length));
}

void print_character(char* field_buffer, const specification& spec, uint32_t word) {
    const uint32_t length = spec.width == 0 ? 1 : spec.width;
    check_piece_length(length);
    const char character = static_cast<char>(word);
    print_padded(field_buffer, spec.left_justify, &character, 1, length);
}

// Measures no further than one past the limit: that already decides the
// field is fatal, and a runaway string is not read to its end.
uint32_t bounded_string_length(const char* string) {
    uint32_t n = 0;
    while (n <= static_cast<uint32_t>(print_piece_limit) && string[n] != '\0')
        ++n;
    return n;
}

void print_string(char* field_buffer, const specification& spec, uint32_t word) {
    const char* string = reinterpret_cast<const char*>(static_cast<uintptr_t>(word));
    const uint32_t n = bounded_string_length(string);
    const uint32_t length = spec.width > n ? spec.width : n;
    check_piece_length(length);
    print_padded(field_buffer, spec.left_justify, string, n, length);
}

uint32_t take_word(const uint32_t*& argument_cursor) {
    return *argument_cursor++;
}

// Carries out one conversion; the argument cursor moves only for the
// conversions that take a word.  One call site per field kind keeps
// format_number's argument area in this frame instead of a frame of its own.
void convert(char* field_buffer, const specification& spec, const uint32_t*& argument_cursor) {
    const char conversion = *spec.conversion;
    number_layout layout;
    if (conversion == 'c') {
        print_character(field_buffer, spec, take_word(argument_cursor));
    } else if (conversion == 's') {
        print_string(field_buffer, spec, take_word(argument_cursor));
    } else if (number_layout_for(conversion, layout)) {
        print_number(field_buffer, spec, take_word(argument_cursor), layout);
    } else {
        // Not a conversion ('%%' included): the byte prints as itself, from
        // its place in the format, whatever flags and width came before it.
        console_output(0, spec.conversion, 1);
    }
}

} // namespace

extern "C" void lp_Print(const char* format, const uint32_t* argument_cursor) {
    char field_buffer[print_piece_limit];
    const char* run_start = format;
    for (;;) {
        const char* run_end = run_start;
        while (*run_end != '%' && *run_end != '\0')
            ++run_end;
        // Measured whole before any of it is sent.
        const uint32_t run_length = static_cast<uint32_t>(run_end - run_start);
        check_piece_length(run_length);
        console_output(0, run_start, static_cast<int32_t>(run_length));
        if (*run_end == '\0')
            break;

        const specification spec = parse_specification(run_end + 1);
        if (*spec.conversion == '\0') {
            // The format ended inside a conversion: the next (empty)
            // run starts at that NUL and ends the print.
            run_start = spec.conversion;
            continue;
        }
        convert(field_buffer, spec, argument_cursor);
        run_start = spec.conversion + 1;
    }
    console_output(0, end_of_print_marker, 1);
}

// console_printf, the front end.  On o32 the variable words are already
// consecutive once a1..a3 sit in the caller's argument area, so the engine
// reads them where they lie: GCC's va_start does exactly that spill, and
// its va_list is a plain pointer to the word reserved for a1.  Host builds
// of the printer (the console's tests) drive lp_Print directly.
#if defined(__mips__)

#if !defined(_MIPS_SIM) || _MIPS_SIM != _ABIO32
#error "console_printf relies on the o32 argument layout"
#endif

namespace {

template <typename T> struct is_plain_pointer { static constexpr bool value = false; };
template <typename T> struct is_plain_pointer<T*> { static constexpr bool value = true; };

static_assert(is_plain_pointer<__builtin_va_list>::value,
              "o32 va_list must be a pointer into the argument words");
static_assert(sizeof(__builtin_va_list) == sizeof(uint32_t), "one word per va_list");
static_assert(sizeof(long) == 4 && sizeof(void*) == 4, "every argument is one 32-bit word");

} // namespace

extern "C" void console_printf(const char* format, ...) {
    __builtin_va_list words;
    __builtin_va_start(words, format);
    lp_Print(format, reinterpret_cast<const uint32_t*>(words));
    __builtin_va_end(words);
}

#endif
