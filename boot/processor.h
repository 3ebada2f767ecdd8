/*
 * The processor values that startup and the loader's cache maintenance
 * take as instruction operands: the Status bits startup sets and clears,
 * and the cache instruction's operations.  Read by the C preprocessor for
 * the start-up assembly as well as by C++ (the loader, the board's tests).
 */
#ifndef BRIMLET_BOOT_PROCESSOR_H
#define BRIMLET_BOOT_PROCESSOR_H

/* Status bits that startup sets and clears. */
#define STATUS_CU0 0x10000000
#define STATUS_LOW_FIVE 0x1F

/* cache instruction operations (primary caches, hit, by address). */
#define CACHE_HIT_WRITEBACK_INV_D 0x15
#define CACHE_HIT_INVALIDATE_I 0x10

#if !defined(__ASSEMBLER__) && !defined(LINKER_SCRIPT)

#include <stdint.h>

namespace brimlet {

enum cache_operation : uint32_t {
    cache_hit_writeback_inv_d = CACHE_HIT_WRITEBACK_INV_D,
    cache_hit_invalidate_i = CACHE_HIT_INVALIDATE_I,
};

} // namespace brimlet

#endif
#endif
