// The test kernel's checksum of its own bytes, shared by the kernel and the
// host so both sides compute it from the same definition.
//
// Little-endian 32-bit words from byte 0, each folded in as sum * 33 + word;
// a last partial word counts with its missing high bytes as zero.  The odd
// multiplier makes every change of a single word, and almost every swap or
// shift of words, change the result, at a few cheap instructions a word.
// The kernel walks its image with word loads, the host composes the words
// from file bytes; both fold them with these two routines.
#ifndef BRIMLET_TKERNEL_CHECKSUM_H
#define BRIMLET_TKERNEL_CHECKSUM_H

#include <stdint.h>

namespace brimlet::tkernel {

constexpr uint32_t checksum_multiplier = 33;

constexpr uint32_t checksum_step(uint32_t sum, uint32_t word) {
    return sum * checksum_multiplier + word;
}

// The little-endian word formed by count (0 to 4) bytes, missing high
// bytes zero: a whole word on the host, the last partial word on both sides.
inline uint32_t little_endian_word(const uint8_t* bytes, uint32_t count) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < count; ++i)
        word |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return word;
}

} // namespace brimlet::tkernel

#endif
