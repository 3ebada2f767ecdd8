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

static_assert(is_mtc0(0x40806000), "mtc0 $zero, $12");
static_assert(is_mtc0(0x40886000), "mtc0 $t0, $12");
static_assert(!is_mtc0(0x40086000), "mfc0 is not a write");
static_assert(mtc0_rt(0x40886000) == 8 && mtc0_rd(0x40886000) == 12, "fields");
static_assert(is_cache(0xBD950000) && cache_op(0xBD950000) == 0x15 && cache_base(0xBD950000) == 12,
              "cache 0x15, 0($t4)");

} // namespace brimlet::board::mips

#endif
