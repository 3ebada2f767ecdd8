// Primary-cache maintenance by address: the cache instruction has no C++
// spelling.
#ifndef BRIMLET_LOADER_CACHE_H
#define BRIMLET_LOADER_CACHE_H

#include "boot/processor.h"

namespace brimlet {

inline void writeback_invalidate_data_line(uint32_t address) {
    asm volatile("cache %0, 0(%1)" : : "i"(CACHE_HIT_WRITEBACK_INV_D), "r"(address) : "memory");
}

inline void invalidate_instruction_line(uint32_t address) {
    asm volatile("cache %0, 0(%1)" : : "i"(CACHE_HIT_INVALIDATE_I), "r"(address) : "memory");
}

inline void sync_memory() {
    asm volatile("sync" : : : "memory");
}

} // namespace brimlet

#endif
