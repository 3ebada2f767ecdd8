// A decoder-shaped program for the bench's naming of addresses: a literal
// routine inlined into the dispatch loop together with the bit decoder it
// inlines itself, and a match copy kept out of line.  Built for the target
// like the loader, linked alone; it never runs.
#include <stdint.h>

namespace fixture {
namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

struct range_decoder {
    uint32_t range, code;
    ALWAYS_INLINE uint32_t decode_bit(volatile uint32_t* cell) {
        const uint32_t bound = (range >> 11) * *cell;
        if (code < bound) {
            range = bound;
            *cell += (2048 - *cell) >> 5;
            return 0;
        }
        range -= bound;
        code -= bound;
        *cell -= *cell >> 5;
        return 1;
    }
};

ALWAYS_INLINE uint32_t decode_literal(range_decoder& rc, volatile uint32_t* cells) {
    uint32_t symbol = 1;
    while (symbol < 0x100)
        symbol = symbol * 2 + rc.decode_bit(cells + symbol);
    return symbol & 0xFF;
}

} // namespace

__attribute__((noinline)) void copy_match(volatile uint8_t* out, uint32_t distance, uint32_t length) {
    while (length-- != 0) {
        *out = *(out - distance);
        ++out;
    }
}

} // namespace fixture

extern "C" void decode_symbols(volatile uint8_t* out, volatile uint32_t* cells, uint32_t count) {
    fixture::range_decoder rc{~0u, count};
    while (count-- != 0) {
        if (rc.decode_bit(cells))
            fixture::copy_match(out, rc.code & 0xFF, rc.range & 0x1F);
        else
            *out++ = static_cast<uint8_t>(fixture::decode_literal(rc, cells + 1));
    }
}
