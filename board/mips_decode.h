// The few MIPS32 encodings the board recognises in loaded code.
#ifndef BRIMLET_BOARD_MIPS_DECODE_H
#define BRIMLET_BOARD_MIPS_DECODE_H

#include <cstdint>

namespace brimlet::board::mips {

// b . (beq $zero, $zero, -1): how halt_forever and test kernels stop.
constexpr uint32_t branch_to_self = 0x1000FFFF;

// mtc0 rt, rd, sel: COP0 MT with the bits between rd and sel zero.
constexpr bool is_mtc0(uint32_t word) { return (word & 0xFFE007F8u) == 0x40800000u; }
constexpr uint32_t mtc0_rt(uint32_t word) { return (word >> 16) & 31; }
constexpr uint32_t mtc0_rd(uint32_t word) { return (word >> 11) & 31; }
constexpr uint32_t mtc0_sel(uint32_t word) { return word & 7; }

// cache op, offset(base)
constexpr bool is_cache(uint32_t word) { return (word >> 26) == 0x2F; }
constexpr uint32_t cache_base(uint32_t word) { return (word >> 21) & 31; }
constexpr uint32_t cache_op(uint32_t word) { return (word >> 16) & 31; }
constexpr int32_t cache_offset(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }

// How a load or store instruction reaches memory in Unicorn: one access,
// or, for the unaligned-word pairs, a byte access at the address then the
// whole aligned word (lwl/lwr), or one byte store per byte it changes
// (swl/swr), the first at the address (swl goes on downwards, swr upwards).
enum class memory_access { none, one, load_pair, store_bytes };

constexpr memory_access memory_access_of(uint32_t word) {
    switch (word >> 26) {
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25: case 0x30: // lb lh lw lbu lhu ll
    case 0x28: case 0x29: case 0x2B: case 0x38:                       // sb sh sw sc
    case 0x31: case 0x32: case 0x35: case 0x36:                       // lwc1 lwc2 ldc1 ldc2
    case 0x39: case 0x3A: case 0x3D: case 0x3E:                       // swc1 swc2 sdc1 sdc2
        return memory_access::one;
    case 0x22: case 0x26: // lwl lwr
        return memory_access::load_pair;
    case 0x2A: case 0x2E: // swl swr
        return memory_access::store_bytes;
    default:
        return memory_access::none;
    }
}

// lwl/lwr and swl/swr reach part of an aligned word.  Little-endian: the
// left form (lwl, swl) from the word's first byte up to the address, the
// right form (lwr, swr) from the address to the word's last byte.
enum class partial_word { none, left, right };

constexpr partial_word partial_word_of(uint32_t word) {
    switch (word >> 26) {
    case 0x22: case 0x2A: return partial_word::left;  // lwl swl
    case 0x26: case 0x2E: return partial_word::right; // lwr swr
    default: return partial_word::none;
    }
}
constexpr uint32_t partial_word_begin(partial_word part, uint32_t address) {
    return part == partial_word::left ? address & ~3u : address;
}
constexpr uint32_t partial_word_size(partial_word part, uint32_t address) {
    return part == partial_word::left ? (address & 3u) + 1 : 4 - (address & 3u);
}

static_assert(is_mtc0(0x40806000), "mtc0 $zero, $12");
static_assert(is_mtc0(0x40886000), "mtc0 $t0, $12");
static_assert(!is_mtc0(0x40086000), "mfc0 is not a write");
static_assert(mtc0_rt(0x40886000) == 8 && mtc0_rd(0x40886000) == 12, "fields");
static_assert(is_cache(0xBD950000) && cache_op(0xBD950000) == 0x15 && cache_base(0xBD950000) == 12,
              "cache 0x15, 0($t4)");
static_assert(memory_access_of(0xAD000000) == memory_access::one, "sw $zero, 0($t0)");
static_assert(memory_access_of(0x81090000) == memory_access::one, "lb $t1, 0($t0)");
static_assert(memory_access_of(0xBD950000) == memory_access::none, "cache reaches no memory");
static_assert(partial_word_of(0x89090005) == partial_word::left, "lwl $t1, 5($t0)");
static_assert(partial_word_of(0xB9090012) == partial_word::right, "swr $t1, 0x12($t0)");
static_assert(partial_word_begin(partial_word::left, 0x2005) == 0x2004 &&
                  partial_word_size(partial_word::left, 0x2005) == 2, "lwl at 5 takes bytes 4 and 5");
static_assert(partial_word_begin(partial_word::right, 0x2005) == 0x2005 &&
                  partial_word_size(partial_word::right, 0x2005) == 3, "lwr at 5 takes bytes 5 to 7");

} // namespace brimlet::board::mips

#endif
