// Number fields: digits least significant first, then sign and fill, then
// one in-place reverse puts the field into reading order.  No table and no
// second buffer, so the routine needs nothing but its caller's buffer.
#include "console/console.h"

namespace {

// Digit characters are computed, not looked up: any base up to 36 works.
char digit_character(uint32_t digit, int32_t upper_case) {
    if (digit < 10)
        return static_cast<char>('0' + digit);
    return static_cast<char>((upper_case ? 'A' : 'a') + digit - 10);
}

void fill(char* buffer, int32_t first, int32_t last, char fill_char) {
    for (int32_t i = first; i <= last; ++i)
        buffer[i] = fill_char;
}

void reverse(char* buffer, int32_t first, int32_t last) {
    while (first < last) {
        const char held = buffer[first];
        buffer[first] = buffer[last];
        buffer[last] = held;
        ++first;
        --last;
    }
}

} // namespace

extern "C" int32_t format_number(char* buffer, uint32_t value, uint32_t base, int32_t negative,
                                 int32_t width, int32_t left_justify, signed char pad_char,
                                 int32_t upper_case) {
    // No caller passes such a base; refusing it with an empty field beats a
    // division trap (base 0) or a loop that never ends (base 1).
    if (base < 2)
        return 0;

    int32_t content_length = 0;
    do {
        buffer[content_length++] = digit_character(value % base, upper_case);
        value /= base;
    } while (value != 0);
    if (negative)
        buffer[content_length++] = '-';

    // Signed compare: a width of 0 or below never cuts the content.
    const int32_t field_length = width < content_length ? content_length : width;

    if (left_justify) {
        // Spaces whatever pad_char is: zeros after the digits would change the number.
        fill(buffer, content_length, field_length - 1, ' ');
    } else if (negative && pad_char == '0') {
        // Zeros go between sign and digits: overwrite the '-' (still
        // reversed, it stands last) and put it back at the far end.
        fill(buffer, content_length - 1, field_length - 2, '0');
        buffer[field_length - 1] = '-';
    } else {
        fill(buffer, content_length, field_length - 1, pad_char);
    }
    // A left-justified field reverses its content only: the spaces stay behind it.
    reverse(buffer, 0, (left_justify ? content_length : field_length) - 1);
    return field_length;
}
